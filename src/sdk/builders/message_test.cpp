/*
 * Tests the channel event builders: tag order with every option set, the single reply marker when
 * the parent is the root, the size and count limits and the order in which they are checked,
 * mentions that are not validated, each remaining kind's tags, content and self-tag flag, and what
 * signing keeps.
 */
#include "sdk/builders/message.h"

#include "sdk/builders/test_support.h"

namespace sorn::sdk {
namespace {

using namespace sorn::sdk::testing;

const EventId kRoot = event_id(0x11);
const EventId kParent = event_id(0x22);

// The mentions hold one key in two cases around a second key. The upper-case copy gives the first
// p tag, and the later lower-case copy is dropped as a duplicate.
TEST(MessageBuilder, TagOrderWithEverything) {
  std::vector<std::string> mentions = {kKeyUpper, kOtherKey, kKeyLower};
  std::vector<Tag> attachments = {{"imeta", "url https://x/a.png", "m image/png"},
                                  {"imeta", "url https://x/b"}};
  auto ev = build_message(channel(), "hello", ThreadRef{kRoot, kParent}, mentions, true, attachments);
  ASSERT_TRUE(ev) << error_text(ev);
  EXPECT_EQ(ev->kind, 9);
  EXPECT_EQ(ev->content, "hello");
  EXPECT_TRUE(ev->allow_self_tag);
  EXPECT_EQ(ev->tags, (Tags{{"h", kChannel},
                            {"e", id_hex(kRoot), "", "root"},
                            {"e", id_hex(kParent), "", "reply"},
                            {"p", kKeyLower},
                            {"p", kOtherKey},
                            {"broadcast", "1"},
                            {"imeta", "url https://x/a.png", "m image/png"},
                            {"imeta", "url https://x/b"}}));
}

TEST(MessageBuilder, ReplyToRootHasOneReplyTag) {
  auto ev = build_message(channel(), "", ThreadRef{kRoot, kRoot}, {}, false, {});
  ASSERT_TRUE(ev);
  EXPECT_EQ(ev->tags, (Tags{{"h", kChannel}, {"e", id_hex(kRoot), "", "reply"}}));
  EXPECT_EQ(ev->content, "");
}

TEST(MessageBuilder, PlainMessageOnlyCarriesChannel) {
  // The braced, upper-case UUID form still produces the same channel tag as the default fixture.
  auto ev = build_message(uuid("{0E5C1F4A-7B3D-4C2E-9F10-1A2B3C4D5E6F}"), "x", std::nullopt, {}, false, {});
  ASSERT_TRUE(ev);
  EXPECT_EQ(ev->tags, (Tags{{"h", kChannel}}));
}

TEST(MessageBuilder, Errors) {
  // Fifty mentions is exactly the limit and passes, while fifty-one fails even though every entry
  // is the same key.
  std::vector<std::string> fifty(50, kKeyLower), fifty_one(51, kKeyLower);
  // Only the second attachment is empty, so the error comes after the first attachment has been
  // accepted.
  std::vector<Tag> empty_attachment = {{"imeta", "url x"}, {}};
  // 65536 bytes is the largest content accepted, and one byte more fails.
  std::string max(65536, 'a'), over(65537, 'a');
  struct Case {
    const char* name;
    SdkResult<UnsignedEvent> result;
    std::string error;  // "" for success
  } cases[] = {
      {"content at limit", build_message(channel(), max, std::nullopt, {}, false, {}), ""},
      {"content over limit", build_message(channel(), over, std::nullopt, {}, false, {}),
       "content exceeds maximum size of 65536 bytes (got 65537)"},
      {"50 mentions", build_message(channel(), "x", std::nullopt, fifty, false, {}), ""},
      {"51 mentions of one key", build_message(channel(), "x", std::nullopt, fifty_one, false, {}),
       "too many mentions (max 50)"},
      {"empty attachment", build_message(channel(), "x", std::nullopt, {}, false, empty_attachment),
       "invalid tag: Empty tag"},
      // Content is checked before the mentions.
      {"content before mentions", build_message(channel(), over, std::nullopt, fifty_one, false, {}),
       "content exceeds maximum size of 65536 bytes (got 65537)"},
      {"mentions before attachments",
       build_message(channel(), "x", std::nullopt, fifty_one, false, empty_attachment),
       "too many mentions (max 50)"},
      {"forum post over limit", build_forum_post(channel(), over, {}, {}),
       "content exceeds maximum size of 65536 bytes (got 65537)"},
      {"forum post mentions", build_forum_post(channel(), "x", fifty_one, {}), "too many mentions (max 50)"},
      {"forum post attachment", build_forum_post(channel(), "x", {}, empty_attachment),
       "invalid tag: Empty tag"},
      {"forum comment over limit", build_forum_comment(channel(), over, ThreadRef{kRoot, kParent}, {}, {}),
       "content exceeds maximum size of 65536 bytes (got 65537)"},
      {"forum comment mentions",
       build_forum_comment(channel(), "x", ThreadRef{kRoot, kParent}, fifty_one, {}),
       "too many mentions (max 50)"},
      {"forum comment attachment",
       build_forum_comment(channel(), "x", ThreadRef{kRoot, kParent}, {}, empty_attachment),
       "invalid tag: Empty tag"},
      {"edit over limit", build_edit(channel(), kRoot, over),
       "content exceeds maximum size of 65536 bytes (got 65537)"},
      {"edit at limit", build_edit(channel(), kRoot, max), ""},
  };
  // Only the error text is compared here. A row expecting "" passes only if the build succeeded.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(error_text(c.result), c.error);
  }
  // Fifty identical mentions collapse to a single p tag.
  auto mentions50 = build_message(channel(), "x", std::nullopt, fifty, false, {});
  ASSERT_TRUE(mentions50);
  EXPECT_EQ(mentions50->tags, (Tags{{"h", kChannel}, {"p", kKeyLower}}));
}

TEST(MessageBuilder, MentionsAreNotValidated) {
  // The first two differ only in ASCII case and merge into one tag. The third contains non-ASCII
  // bytes that are kept as they are.
  std::vector<std::string> mentions = {"Not-A-Key", "NOT-a-key", "\xc3\x89t\xc3\xa9"};
  auto ev = build_message(channel(), "x", std::nullopt, mentions, false, {});
  ASSERT_TRUE(ev);
  EXPECT_EQ(ev->tags, (Tags{{"h", kChannel}, {"p", "not-a-key"}, {"p", "\xc3\x89t\xc3\xa9"}}));
}

TEST(MessageBuilder, OtherKindsAndTags) {
  std::vector<std::string> mentions = {kKeyLower};
  std::vector<Tag> attachments = {{"imeta", "url u"}};
  struct Case {
    const char* name;
    SdkResult<UnsignedEvent> result;
    std::uint16_t kind;
    Tags tags;
    std::string content;
    bool allow_self_tag;
  } cases[] = {
      {"edit",
       build_edit(channel(), kParent, "new"),
       40003,
       {{"h", kChannel}, {"e", id_hex(kParent)}},
       "new",
       false},
      {"vote up",
       build_vote(channel(), kParent, VoteDirection::Up),
       45002,
       {{"h", kChannel}, {"e", id_hex(kParent)}},
       "+",
       false},
      {"vote down",
       build_vote(channel(), kParent, VoteDirection::Down),
       45002,
       {{"h", kChannel}, {"e", id_hex(kParent)}},
       "-",
       false},
      {"forum post",
       build_forum_post(channel(), "post", mentions, attachments),
       45001,
       {{"h", kChannel}, {"p", kKeyLower}, {"imeta", "url u"}},
       "post",
       true},
      {"forum comment",
       build_forum_comment(channel(), "c", ThreadRef{kRoot, kParent}, mentions, attachments),
       45003,
       {{"h", kChannel},
        {"e", id_hex(kRoot), "", "root"},
        {"e", id_hex(kParent), "", "reply"},
        {"p", kKeyLower},
        {"imeta", "url u"}},
       "c",
       true},
      {"delete without options",
       build_delete_message_with_options(channel(), kParent, {}),
       9005,
       {{"h", kChannel}, {"e", id_hex(kParent)}},
       "",
       false},
      {"delete with options",
       build_delete_message_with_options(
           channel(), kParent,
           DeletionOptions{uuid("urn:uuid:AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE"), "spam\t", " public "}),
       9005,
       {{"h", kChannel},
        {"e", id_hex(kParent)},
        {"action_id", "aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee"},
        {"reason_code", "spam\t"},
        {"public_reason", " public "}},
       "",
       false},
      {"delete with public reason only",
       build_delete_message_with_options(channel(), kParent,
                                         DeletionOptions{std::nullopt, std::nullopt, "why"}),
       9005,
       {{"h", kChannel}, {"e", id_hex(kParent)}, {"public_reason", "why"}},
       "",
       false},
  };
  // ASSERT stops at the first failed build, because the checks after it would dereference the
  // result.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(c.result) << error_text(c.result);
    EXPECT_EQ(c.result->kind, c.kind);
    EXPECT_EQ(c.result->tags, c.tags);
    EXPECT_EQ(c.result->content, c.content);
    EXPECT_EQ(c.result->allow_self_tag, c.allow_self_tag);
  }
}

// A message sets the self-tag flag, so signing keeps the signer's own p tag. An edit never has p
// tags at all.
TEST(MessageBuilder, SignedMessageKeepsSelfMentionButEditHasNoPTags) {
  auto key = nostr::SecretKey::parse("0000000000000000000000000000000000000000000000000000000000000003");
  ASSERT_TRUE(key);
  std::vector<std::string> self = {key->public_key().hex()};
  auto msg = build_message(channel(), "hi me", std::nullopt, self, false, {});
  ASSERT_TRUE(msg);
  auto signed_msg = sign_unsigned(*msg, *key, 1);
  EXPECT_EQ(signed_msg.tags, (Tags{{"h", kChannel}, {"p", self[0]}}));
  auto edit = build_edit(channel(), kRoot, "x");
  ASSERT_TRUE(edit);
  // Every tag of the signed edit is checked, so any p tag added to edits would fail here.
  for (const auto& t : sign_unsigned(*edit, *key, 1).tags) EXPECT_NE(t[0], "p");
}

}  // namespace
}  // namespace sorn::sdk
