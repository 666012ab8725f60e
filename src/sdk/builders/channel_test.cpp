/*
 * Tests the channel event builders by building each event and comparing its kind, tags and content
 * with tables of expected values, then checking the error kind and display text of each rejected
 * input. Success cases go through check, which stops a case at its first failed result so the
 * later field checks never read an error. Further tests cover how signing drops a p tag naming the
 * signer, the round trip of member role wire names, and the channel-name and content-shape rules
 * the builders depend on.
 */
#include "sdk/builders/channel.h"

#include <cctype>

#include "sdk/builders/test_support.h"

namespace sorn::sdk {
namespace {

using namespace sorn::sdk::testing;

// One expected success case. The builder result is computed when the table is built, and kind,
// tags and content are what that event must carry.
struct Expect {
  const char* name;
  SdkResult<UnsignedEvent> result;
  std::uint16_t kind;
  Tags tags;
  std::string content;
};

// ASSERT_TRUE returns from check when the build failed, so the case reports its error text and
// skips the comparisons that would dereference an error.
void check(const Expect& c) {
  SCOPED_TRACE(c.name);
  ASSERT_TRUE(c.result) << error_text(c.result);
  EXPECT_EQ(c.result->kind, c.kind);
  EXPECT_EQ(c.result->tags, c.tags);
  EXPECT_EQ(c.result->content, c.content);
  // No channel builder in the table sets allow_self_tag; the signing test below shows what that
  // means for a p tag naming the signer.
  EXPECT_FALSE(c.result->allow_self_tag);
}

TEST(ChannelBuilders, Events) {
  // Three mebibytes of content, which set_canvas must accept and carry unchanged into content.
  const std::string canvas(3 * 1024 * 1024, 'c');
  // Names are canonicalised: surrounding white space and leading # are removed and a trailing # is
  // kept. About, topic and purpose keep their spaces, ttl is written in decimal even when
  // negative, and add and remove member lower-case keys and also accept 66 hex digits.
  Expect cases[] = {
      {"create with every option",
       build_create_channel(channel(), " ## general  ", ChannelVisibility::Private, ChannelType::Forum,
                            std::string("About"), 3600),
       9007,
       {{"h", kChannel},
        {"name", "general"},
        {"visibility", "private"},
        {"channel_type", "forum"},
        {"about", "About"},
        {"ttl", "3600"}},
       ""},
      {"create with no option",
       build_create_channel(channel(), "ops", std::nullopt, std::nullopt, std::nullopt, std::nullopt),
       9007,
       {{"h", kChannel}, {"name", "ops"}},
       ""},
      {"create keeps a trailing #, empty about, negative ttl",
       build_create_channel(channel(), "#general#", ChannelVisibility::Open, ChannelType::Stream,
                            std::string(), -5),
       9007,
       {{"h", kChannel},
        {"name", "general#"},
        {"visibility", "open"},
        {"channel_type", "stream"},
        {"about", ""},
        {"ttl", "-5"}},
       ""},
      {"create dm and workflow types",
       build_create_channel(channel(), "d", std::nullopt, ChannelType::Dm, std::nullopt, std::nullopt),
       9007,
       {{"h", kChannel}, {"name", "d"}, {"channel_type", "dm"}},
       ""},
      {"create workflow type",
       build_create_channel(channel(), "w", std::nullopt, ChannelType::Workflow, std::nullopt, std::nullopt),
       9007,
       {{"h", kChannel}, {"name", "w"}, {"channel_type", "workflow"}},
       ""},
      {"update everything",
       build_update_channel(channel(), std::string("  #new "), std::string(" desc "), std::string("open"),
                            TtlChange::set(60)),
       9002,
       {{"h", kChannel}, {"name", "new"}, {"about", " desc "}, {"visibility", "open"}, {"ttl", "60"}},
       ""},
      {"update clearing ttl",
       build_update_channel(channel(), std::nullopt, std::nullopt, std::nullopt, TtlChange::clear()),
       9002,
       {{"h", kChannel}, {"ttl", ""}},
       ""},
      {"update visibility private",
       build_update_channel(channel(), std::nullopt, std::nullopt, std::string("private"),
                            TtlChange::absent()),
       9002,
       {{"h", kChannel}, {"visibility", "private"}},
       ""},
      {"update empty about",
       build_update_channel(channel(), std::nullopt, std::string(), std::nullopt, {}),
       9002,
       {{"h", kChannel}, {"about", ""}},
       ""},
      {"join", build_join(channel()), 9021, {{"h", kChannel}}, ""},
      {"leave", build_leave(channel()), 9022, {{"h", kChannel}}, ""},
      {"delete", build_delete_channel(channel()), 9008, {{"h", kChannel}}, ""},
      {"topic", build_set_topic(channel(), " t "), 9002, {{"h", kChannel}, {"topic", " t "}}, ""},
      {"purpose", build_set_purpose(channel(), "p"), 9002, {{"h", kChannel}, {"purpose", "p"}}, ""},
      {"archive", build_archive(channel()), 9002, {{"h", kChannel}, {"archived", "true"}}, ""},
      {"unarchive", build_unarchive(channel()), 9002, {{"h", kChannel}, {"archived", "false"}}, ""},
      {"add member upper case with role",
       build_add_member(channel(), kKeyUpper, MemberRole::Admin),
       9000,
       {{"h", kChannel}, {"p", kKeyLower}, {"role", "admin"}},
       ""},
      {"add member 66 hex",
       build_add_member(channel(), kKeyUpper + "AB", std::nullopt),
       9000,
       {{"h", kChannel}, {"p", kKeyLower + "ab"}},
       ""},
      {"add member bot",
       build_add_member(channel(), kKeyLower, MemberRole::Bot),
       9000,
       {{"h", kChannel}, {"p", kKeyLower}, {"role", "bot"}},
       ""},
      {"remove member",
       build_remove_member(channel(), kKeyUpper),
       9001,
       {{"h", kChannel}, {"p", kKeyLower}},
       ""},
      {"canvas of megabytes", build_set_canvas(channel(), canvas), 40100, {{"h", kChannel}}, canvas},
      {"dm add member",
       build_dm_add_member(channel(), kKeyUpper),
       41011,
       {{"h", kChannel}, {"p", kKeyLower}},
       ""},
  };
  for (const auto& c : cases) check(c);
}

TEST(ChannelBuilders, Errors) {
  // Sixty-three valid hex digits plus g gives the right length of 64, so the key fails on the hex
  // check rather than on its length.
  const std::string bad_key = kKeyLower.substr(0, 63) + "g";
  // Each case holds the failed result, the expected error kind and the exact display text, which
  // begins with that kind's prefix.
  struct Case {
    const char* name;
    SdkResult<UnsignedEvent> result;
    SdkError::Kind kind;
    std::string display;
  } cases[] = {
      {"create with white space name",
       build_create_channel(channel(), " \t\u3000 ", std::nullopt, std::nullopt, std::nullopt, std::nullopt),
       SdkError::Kind::InvalidTag, "invalid tag: channel name is required"},
      {"create with only # and spaces",
       build_create_channel(channel(), "  #  ", std::nullopt, std::nullopt, std::nullopt, std::nullopt),
       SdkError::Kind::InvalidTag, "invalid tag: channel name is required"},
      {"update with nothing", build_update_channel(channel(), std::nullopt, std::nullopt, std::nullopt, {}),
       SdkError::Kind::InvalidTag,
       "invalid tag: at least one of name, about, visibility, or ttl must be provided"},
      {"update with Open",
       build_update_channel(channel(), std::nullopt, std::nullopt, std::string("Open"), {}),
       SdkError::Kind::InvalidTag, "invalid tag: visibility must be \"open\" or \"private\""},
      {"visibility before name",
       build_update_channel(channel(), std::string("  "), std::nullopt, std::string("public"), {}),
       SdkError::Kind::InvalidTag, "invalid tag: visibility must be \"open\" or \"private\""},
      {"update with white space name",
       build_update_channel(channel(), std::string(" # "), std::nullopt, std::nullopt, {}),
       SdkError::Kind::InvalidTag, "invalid tag: channel name is required"},
      {"add member short", build_add_member(channel(), "abc", MemberRole::Owner),
       SdkError::Kind::InvalidDiffMetadata,
       "invalid diff metadata: target_pubkey must be at least 64 hex characters (got \"abc\")"},
      {"add member not hex", build_add_member(channel(), bad_key, std::nullopt),
       SdkError::Kind::InvalidDiffMetadata,
       "invalid diff metadata: target_pubkey must be at least 64 hex characters (got \"" + bad_key + "\")"},
      {"remove member short", build_remove_member(channel(), "x\"y"), SdkError::Kind::InvalidDiffMetadata,
       "invalid diff metadata: target_pubkey must be at least 64 hex characters (got \"x\\\"y\")"},
      {"dm add member 66 hex", build_dm_add_member(channel(), kKeyLower + "ab"), SdkError::Kind::InvalidInput,
       "invalid input: pubkey must be a 64-character hex pubkey"},
      {"dm add member not hex", build_dm_add_member(channel(), bad_key), SdkError::Kind::InvalidInput,
       "invalid input: pubkey must be a 64-character hex pubkey"},
  };
  // For an update, visibility is checked before the name, so a blank name with a bad visibility
  // reports the visibility. Dm add member wants exactly 64 digits where add member takes 66, and a
  // quote in a rejected key is escaped in the message.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.result);
    EXPECT_EQ(c.result.error().kind, c.kind);
    EXPECT_EQ(c.result.error().display(), c.display);
  }
}

TEST(ChannelBuilders, AddMemberNamingTheSignerLosesItsPTagAtSigning) {
  // A fixed secret key parsed from hex; its public key is the signer whose own p tag is under
  // test.
  auto key = nostr::SecretKey::parse("0000000000000000000000000000000000000000000000000000000000000003");
  ASSERT_TRUE(key);
  const std::string me = key->public_key().hex();
  // Typed in upper case: the builder lower-cases it, so signing still recognises the signer.
  std::string typed = me;
  // Upper-cases each character through unsigned char, because std::toupper on a negative char
  // value is undefined.
  for (char& c : typed) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  auto ev = build_add_member(channel(), typed, MemberRole::Member);
  ASSERT_TRUE(ev);
  // Signing uses a fixed timestamp, so only the tag handling varies.
  auto signed_ev = sign_unsigned(*ev, *key, 1700000000);
  EXPECT_EQ(signed_ev.kind, 9000);
  // Only the p tag naming the signer is gone; kind, h and role survive in their original order.
  EXPECT_EQ(signed_ev.tags, (Tags{{"h", kChannel}, {"role", "member"}}));
}

// Every role must round-trip: wire_name gives its text, and from_str parses that text back to the
// same role.
TEST(MemberRole, WireNames) {
  const std::pair<MemberRole, const char*> roles[] = {{MemberRole::Owner, "owner"},
                                                      {MemberRole::Admin, "admin"},
                                                      {MemberRole::Member, "member"},
                                                      {MemberRole::Guest, "guest"},
                                                      {MemberRole::Bot, "bot"}};
  for (const auto& [role, name] : roles) {
    EXPECT_EQ(role.wire_name(), name);
    auto parsed = MemberRole::from_str(name);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(*parsed, role);
  }
  // from_str matches exactly: wrong case, empty text and a trailing newline all fail, and the
  // message shows the input escaped inside quotes.
  const std::pair<const char*, const char*> bad[] = {{"Owner", "unknown member role: \"Owner\""},
                                                     {"", "unknown member role: \"\""},
                                                     {"bot\n", "unknown member role: \"bot\\n\""}};
  for (const auto& [text, message] : bad) {
    auto parsed = MemberRole::from_str(text);
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.error(), message);
  }
}

// Leading white space (Unicode as well as ASCII) and any run of leading # are stripped, even with
// spaces between them. Only white space is stripped from the back, so "# # a b #" keeps its inner
// space and its trailing #. Input with nothing else left becomes empty.
TEST(ChannelRules, CanonicalNameAndNip44Shape) {
  const std::pair<const char*, const char*> names[] = {
      {" ## general  ", "general"}, {"#general#", "general#"}, {"  #  ", ""},      {"", ""},
      {"# # a b #", "a b #"},       {"\u00a0#x\u2003", "x"},   {"plain", "plain"}, {"#\t\n#ops\r\n", "ops"},
  };
  for (const auto& [in, out] : names) EXPECT_EQ(canonical_channel_name(in), out) << in;
  // The canonical name is a view into the input, never a new text.
  std::string input = "  #abc ";
  std::string_view view = canonical_channel_name(input);
  // Three bytes in: the two spaces and the #.
  EXPECT_EQ(view.data(), input.data() + 3);

  // Texts of 132 through 87472 of these characters count as the shape; one character fewer or one
  // more does not.
  EXPECT_FALSE(content_looks_like_nip44(std::string(131, 'A')));
  EXPECT_TRUE(content_looks_like_nip44(std::string(132, 'A')));
  EXPECT_TRUE(content_looks_like_nip44(std::string(87472, 'A')));
  EXPECT_FALSE(content_looks_like_nip44(std::string(87473, 'A')));
}

}  // namespace
}  // namespace sorn::sdk
