/*
 * Checks SdkError's display texts, the tag helper, the content-size limit, the hex validators, and
 * the self-tag rule both on its own and inside sign_unsigned. Failure cases assert the exact kind
 * and text, so any change to a message shows up here.
 */
#include "sdk/unsigned_event.h"

#include <gtest/gtest.h>

#include <string>

namespace sorn::sdk {
namespace {

TEST(SdkError, DisplayTexts) {
  struct Case {
    SdkError err;
    const char* text;
  } cases[] = {
      {SdkError::content_too_large(65536, 65537), "content exceeds maximum size of 65536 bytes (got 65537)"},
      {SdkError::invalid_tag("Empty tag"), "invalid tag: Empty tag"},
      {SdkError::emoji_too_long(), "emoji exceeds maximum length of 64 characters"},
      {SdkError::too_many_mentions(), "too many mentions (max 50)"},
      {SdkError::invalid_diff_metadata("x"), "invalid diff metadata: x"},
      {SdkError::invalid_input("y"), "invalid input: y"},
  };
  // Also fixes the literal limits inside the two messages that carry no payload.
  for (const auto& c : cases) EXPECT_EQ(c.err.display(), c.text);
}

TEST(Tag, CopiesValuesAndRefusesEmpty) {
  // Empty strings inside a tag survive unchanged.
  auto t = tag({"e", "abc", "", "reply"});
  ASSERT_TRUE(t);
  EXPECT_EQ(*t, (Tag{"e", "abc", "", "reply"}));
  auto empty = tag({});
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().kind, SdkError::Kind::InvalidTag);
  EXPECT_EQ(empty.error().display(), "invalid tag: Empty tag");
}

TEST(ContentSize, DefaultLimitIsInclusive) {
  // The limit is inclusive: 65536 bytes passes, while 65537 fails with both numbers stored in the
  // error.
  EXPECT_TRUE(check_content_size(std::string(65536, 'a')));
  auto over = check_content_size(std::string(65537, 'a'));
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().kind, SdkError::Kind::ContentTooLarge);
  EXPECT_EQ(over.error().max, 65536u);
  EXPECT_EQ(over.error().got, 65537u);
  EXPECT_EQ(over.error().display(), "content exceeds maximum size of 65536 bytes (got 65537)");
  // Bytes, not characters: 32,769 two-byte characters are 65,538 bytes.
  std::string wide;
  for (int i = 0; i < 32769; ++i) wide += "\xc3\xa9";
  EXPECT_FALSE(check_content_size(wide));
  // An explicit maximum replaces the default one.
  EXPECT_TRUE(check_content_size("abcd", 4));
  EXPECT_FALSE(check_content_size("abcde", 4));
}

const std::string kLower = "3bf0c63fcb93463407af97a5e5ee64fa883d107ef9e558472c4eb9aaaefa459d";
const std::string kUpper = "3BF0C63FCB93463407AF97A5E5EE64FA883D107EF9E558472C4EB9AAAEFA459D";

// Both validators accept exactly the same inputs. Length is counted in bytes, so a two-byte
// character can fail on length or on content, depending on the total.
TEST(HexValidators, ExactAndPubkey) {
  struct Case {
    std::string value;
    bool ok;
  } cases[] = {
      {kLower, true},
      {kUpper, true},
      {kLower.substr(0, 63), false},
      {kLower + "0", false},
      {kLower.substr(0, 63) + "g", false},
      {kLower.substr(0, 63) + "\xc3\xa9", false},  // 65 bytes: fails on length
      {kLower.substr(0, 62) + "\xc3\xa9", false},  // 64 bytes, not hex
      {"", false},
      {std::string(64, ' '), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    auto exact = check_hex_exact(c.value, "report_event_id");
    auto pub = check_pubkey_hex(c.value, "pubkey");
    ASSERT_EQ(bool(exact), c.ok);
    ASSERT_EQ(bool(pub), c.ok);
    if (c.ok) {
      // Upper-case input comes back lower-cased.
      EXPECT_EQ(*exact, kLower);
      EXPECT_EQ(*pub, kLower);
    } else {
      EXPECT_EQ(exact.error().kind, SdkError::Kind::InvalidInput);
      // Unlike check_hex_len, these messages do not quote the rejected value.
      EXPECT_EQ(exact.error().text, "report_event_id must be a 64-character hex string");
      EXPECT_EQ(pub.error().kind, SdkError::Kind::InvalidInput);
      EXPECT_EQ(pub.error().text, "pubkey must be a 64-character hex pubkey");
    }
  }
}

TEST(HexValidators, MinimumLength) {
  EXPECT_TRUE(check_hex_len(kLower, 64, "target_pubkey"));
  // Input longer than the minimum passes, and so does mixed case.
  EXPECT_TRUE(check_hex_len(kUpper + "aB", 64, "target_pubkey"));
  struct Case {
    std::string value;
    std::string display;
  } cases[] = {
      {"xyz", "invalid diff metadata: target_pubkey must be at least 64 hex characters (got \"xyz\")"},
      {kLower.substr(0, 63),
       "invalid diff metadata: target_pubkey must be at least 64 hex characters (got \"" +
           kLower.substr(0, 63) + "\")"},
      {kLower + "g", ""},
      {"a\"b\\c\n\t\r",
       "invalid diff metadata: target_pubkey must be at least 64 hex characters "
       "(got \"a\\\"b\\\\c\\n\\t\\r\")"},
      {std::string("\x01\0\xc3\xa9\u200b", 7),
       "invalid diff metadata: target_pubkey must be at least 64 hex characters "
       "(got \"\\u{1}\\0\xc3\xa9\\u{200b}\")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    auto r = check_hex_len(c.value, 64, "target_pubkey");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, SdkError::Kind::InvalidDiffMetadata);
    if (!c.display.empty()) {
      EXPECT_EQ(r.error().display(), c.display);
    }
  }
}

TEST(SelfTagRule, StripsOnlyExactSelfPTags) {
  const std::string me = kLower;
  const std::string other(64, 'b');
  // Covers each near miss: self p-tags with and without extra values, a lone "p", an upper-case
  // "P", an "e" tag holding the same key, and a p-tag with the key in upper case.
  Tags tags = {{"h", "chan"}, {"p", me}, {"p", other}, {"p", me, "wss://r", "pet"},
               {"p"},         {"P", me}, {"e", me},    {"p", kUpper}};
  Tags kept = tags;
  // With the rule allowed, the list is left untouched.
  apply_self_tag_rule(kept, true, me);
  EXPECT_EQ(kept, tags);
  // Only the two exact self p-tags are removed, and the remaining tags keep their order.
  apply_self_tag_rule(tags, false, me);
  EXPECT_EQ(tags, (Tags{{"h", "chan"}, {"p", other}, {"p"}, {"P", me}, {"e", me}, {"p", kUpper}}));
}

TEST(SelfTagRule, AppliedWhenSigning) {
  auto key = nostr::SecretKey::parse("0000000000000000000000000000000000000000000000000000000000000003");
  ASSERT_TRUE(key);
  const std::string me = key->public_key().hex();
  const std::string other(64, 'c');

  // With allow_self_tag true, the signed tags equal the input, including the self p-tag.
  UnsignedEvent message{9, {{"h", "c"}, {"p", me}, {"p", other}}, "hi", true};
  auto signed_message = sign_unsigned(message, *key, 1700000000);
  EXPECT_EQ(signed_message.tags, message.tags);
  EXPECT_EQ(signed_message.kind, 9);
  EXPECT_EQ(signed_message.created_at, 1700000000);
  EXPECT_EQ(signed_message.pubkey, me);
  EXPECT_TRUE(nostr::verify_event(signed_message));

  // With false, the self p-tag is dropped before signing, so the signature covers the reduced tags
  // and still verifies.
  UnsignedEvent add{9000, {{"h", "c"}, {"p", me}, {"role", "admin"}}, "", false};
  auto signed_add = sign_unsigned(add, *key, 1700000000);
  EXPECT_EQ(signed_add.tags, (Tags{{"h", "c"}, {"role", "admin"}}));
  EXPECT_TRUE(nostr::verify_event(signed_add));
}

}  // namespace
}  // namespace sorn::sdk
