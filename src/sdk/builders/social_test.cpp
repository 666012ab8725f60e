/*
 * Checks the social builders. The cases cover shortcode normalisation and URL rules with their
 * exact error texts, the kind, tags and content each builder produces, the error kind and display
 * for each failing input, and the JSON text of profiles. Several cases fix the order of checks,
 * such as length before characters, URL before duplicate, and the contact cap before entry
 * validation.
 */
#include "sdk/builders/social.h"

#include "sdk/builders/test_support.h"

namespace sorn::sdk {
namespace {

using namespace sorn::sdk::testing;

// The target id reused by every reaction, deletion and reply case.
const EventId kTarget = event_id(0x5a);
const std::string kUrl = "https://example.com/wave.png";

TEST(CustomEmoji, ShortcodeNormalisation) {
  // Passing inputs: surrounding white space, including a no-break space, and colons are removed,
  // and letters are lower-cased. 64 letters sit exactly at the byte cap.
  const std::pair<std::string, std::string> ok[] = {
      {" :Party_Parrot: ", "party_parrot"},
      {"::wave::", "wave"},
      {"\u00a0:ok-1:\t", "ok-1"},
      {std::string(64, 'A'), std::string(64, 'a')},
  };
  for (const auto& [in, out] : ok) {
    auto r = normalize_custom_emoji_shortcode(in);
    ASSERT_TRUE(r) << in << ": " << error_text(r);
    EXPECT_EQ(*r, out);
  }
  // Failing inputs: colons only or white space only leave nothing, and 65 letters exceed the cap.
  // 33 letters plus 16 lone 0xC3 bytes make 49 bytes, under the cap, so that input fails on
  // characters; an inner space fails on characters too.
  const std::pair<std::string, std::string> bad[] = {
      {"::", "emoji shortcode must not be empty"},
      {"  ", "emoji shortcode must not be empty"},
      {"", "emoji shortcode must not be empty"},
      {std::string(65, 'a'), "emoji shortcode exceeds 64 bytes (got 65)"},
      {std::string(33, 'a') + std::string(16, '\xc3'),
       "emoji shortcode may only contain ASCII letters, digits, "
       "hyphens, and underscores"},
      {"party.parrot", "emoji shortcode may only contain ASCII letters, digits, hyphens, and underscores"},
      {"caf\xc3\xa9", "emoji shortcode may only contain ASCII letters, digits, hyphens, and underscores"},
      {": a :", "emoji shortcode may only contain ASCII letters, digits, hyphens, and underscores"},
      // Length before characters: 33 two-byte letters are 66 bytes.
      {[] {
         // Builds 33 copies of a two-byte UTF-8 letter.
         std::string s;
         for (int i = 0; i < 33; ++i) s += "\xc3\xa9";
         return s;
       }(),
       "emoji shortcode exceeds 64 bytes (got 66)"},
  };
  // Both the error kind and the raw text are checked, without the display prefix.
  for (const auto& [in, message] : bad) {
    auto r = normalize_custom_emoji_shortcode(in);
    ASSERT_FALSE(r) << in;
    EXPECT_EQ(r.error().kind, SdkError::Kind::InvalidInput);
    EXPECT_EQ(r.error().text, message);
  }
}

TEST(CustomEmoji, UrlCheck) {
  const std::string max_url = "https://e/" + std::string(2048 - 10, 'x');
  EXPECT_TRUE(check_custom_emoji_url(max_url));
  EXPECT_TRUE(check_custom_emoji_url("http://e"));
  const std::pair<std::string, std::string> bad[] = {
      {"", "emoji image URL must not be empty"},
      {max_url + "x", "emoji image URL exceeds 2048 bytes (got 2049)"},
      {"HTTPS://example.com/a.png", "emoji image URL must start with http:// or https://"},
      {"ftp://example.com/a.png", "emoji image URL must start with http:// or https://"},
      {" https://x", "emoji image URL must start with http:// or https://"},  // not trimmed
  };
  // Every bad input must fail with exactly its expected text.
  for (const auto& [in, message] : bad) {
    auto r = check_custom_emoji_url(in);
    ASSERT_FALSE(r) << in;
    EXPECT_EQ(r.error().text, message);
  }
}

TEST(SocialBuilders, Events) {
  // "Wave" and ":ok:" should come out as "wave" and "ok", in input order.
  std::vector<CustomEmoji> set = {{"Wave", kUrl}, {":ok:", "http://x/ok.gif"}};
  // The upper-case key comes first, so its relay and petname survive. The lower-case copy in third
  // place is dropped as a duplicate, leaving two p tags.
  std::vector<Contact> contacts = {{kKeyUpper, "wss://relay", "alice"},
                                   {kOtherKey, std::nullopt, std::nullopt},
                                   {kKeyLower, "wss://other", "bob"}};
  // Sits exactly at the reaction limit.
  std::string reaction64;
  for (int i = 0; i < 64; ++i) reaction64 += "\xf0\x9f\x91\x8d";  // 64 code points, 256 bytes
  struct Case {
    const char* name;
    SdkResult<UnsignedEvent> result;
    std::uint16_t kind;
    Tags tags;
    std::string content;
  } cases[] = {
      {"reaction", build_reaction(kTarget, " +"), 7, {{"e", id_hex(kTarget)}}, " +"},
      {"empty reaction", build_reaction(kTarget, ""), 7, {{"e", id_hex(kTarget)}}, ""},
      {"reaction of 64 characters",
       build_reaction(kTarget, reaction64),
       7,
       {{"e", id_hex(kTarget)}},
       reaction64},
      {"custom emoji reaction",
       build_custom_emoji_reaction(kTarget, "Wave", kUrl),
       7,
       {{"e", id_hex(kTarget)}, {"emoji", "wave", kUrl}},
       ":wave:"},
      {"remove reaction", build_remove_reaction(kTarget), 5, {{"e", id_hex(kTarget)}}, ""},
      {"emoji set",
       build_custom_emoji_set(set),
       30030,
       {{"d", "sorn:custom-emoji"}, {"emoji", "wave", kUrl}, {"emoji", "ok", "http://x/ok.gif"}},
       ""},
      {"empty emoji set", build_custom_emoji_set({}), 30030, {{"d", "sorn:custom-emoji"}}, ""},
      {"note", build_note("hello", std::nullopt), 1, {}, "hello"},
      {"note reply", build_note("re", kTarget), 1, {{"e", id_hex(kTarget), "", "reply"}}, "re"},
      {"contact list",
       build_contact_list(contacts),
       3,
       {{"p", kKeyLower, "wss://relay", "alice"}, {"p", kOtherKey, "", ""}},
       ""},
      {"empty contact list", build_contact_list({}), 3, {}, ""},
      {"status trimmed",
       build_user_status("  busy \n", std::string(" \xf0\x9f\x93\x85 ")),
       30315,
       {{"d", "general"}, {"emoji", "\xf0\x9f\x93\x85"}},
       "busy"},
      {"status of white space, blank emoji",
       build_user_status(" \t ", std::string("  ")),
       30315,
       {{"d", "general"}},
       ""},
      {"presence away", build_presence_update("away"), 20001, {{"status", "away"}}, "away"},
      {"presence online", build_presence_update("online"), 20001, {{"status", "online"}}, "online"},
      {"presence offline", build_presence_update("offline"), 20001, {{"status", "offline"}}, "offline"},
  };
  // Each case must succeed and match its kind, tags and content exactly.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(c.result) << error_text(c.result);
    EXPECT_EQ(c.result->kind, c.kind);
    EXPECT_EQ(c.result->tags, c.tags);
    EXPECT_EQ(c.result->content, c.content);
    // None of these builders sets allow_self_tag.
    EXPECT_FALSE(c.result->allow_self_tag);
  }
}

// Each case pairs an input with its error kind and full display text. Reaction-length and
// content-size errors have their own kinds, and their displays lack the "invalid input: " prefix.
TEST(SocialBuilders, Errors) {
  std::string reaction65;
  for (int i = 0; i < 65; ++i) reaction65 += "a";
  std::vector<CustomEmoji> dup = {{"Wave", kUrl}, {"wave", kUrl}};
  // The second entry repeats the shortcode and has a bad URL; the URL error is reported because
  // URLs are checked before duplicates.
  std::vector<CustomEmoji> bad_url_then_dup = {{"wave", kUrl}, {"wave", "ftp://x"}};
  // 10,001 entries with invalid keys still report the count cap, since the cap is checked first.
  std::vector<Contact> too_many(10001, Contact{"not even a key", std::nullopt, std::nullopt});
  // The first entry is valid, so the error comes from the second key, 63 characters long.
  std::vector<Contact> short_key = {{kKeyLower, std::nullopt, std::nullopt},
                                    {kKeyLower.substr(0, 63), {}, {}}};
  // Right length but containing a 'z', so the message reports len=64.
  std::vector<Contact> nonhex_key = {{kKeyLower.substr(0, 63) + "z", std::nullopt, std::nullopt}};
  std::vector<Contact> long_relay = {{kKeyLower, std::string(2049, 'r'), std::nullopt}};
  // The relay sits exactly at 2,048 bytes and passes, so only the petname fails.
  std::vector<Contact> long_petname = {{kKeyLower, std::string(2048, 'r'), std::string(257, 'n')}};
  // One byte over the 65,536-byte content limit.
  std::string over(65537, 'a');
  std::string padded_over = "  ";
  // The padding is trimmed away before the size check, which still fails at 65,537.
  padded_over.append(over).append("  ");
  struct Case {
    const char* name;
    SdkResult<UnsignedEvent> result;
    SdkError::Kind kind;
    std::string display;
  } cases[] = {
      {"reaction of 65 characters", build_reaction(kTarget, reaction65), SdkError::Kind::EmojiTooLong,
       "emoji exceeds maximum length of 64 characters"},
      {"custom reaction bad shortcode", build_custom_emoji_reaction(kTarget, "a.b", "ftp://x"),
       SdkError::Kind::InvalidInput,
       "invalid input: emoji shortcode may only contain ASCII letters, digits, hyphens, and underscores"},
      {"custom reaction bad url", build_custom_emoji_reaction(kTarget, "ok", "ftp://x"),
       SdkError::Kind::InvalidInput, "invalid input: emoji image URL must start with http:// or https://"},
      {"duplicate shortcode", build_custom_emoji_set(dup), SdkError::Kind::InvalidInput,
       "invalid input: duplicate emoji shortcode: wave"},
      {"url before duplicate", build_custom_emoji_set(bad_url_then_dup), SdkError::Kind::InvalidInput,
       "invalid input: emoji image URL must start with http:// or https://"},
      {"note over limit", build_note(over, std::nullopt), SdkError::Kind::ContentTooLarge,
       "content exceeds maximum size of 65536 bytes (got 65537)"},
      {"contacts over the maximum", build_contact_list(too_many), SdkError::Kind::InvalidInput,
       "invalid input: contact list exceeds maximum of 10000 contacts (got 10001)"},
      {"contact key of 63", build_contact_list(short_key), SdkError::Kind::InvalidInput,
       "invalid input: contact pubkey must be exactly 64 hex chars, got len=63"},
      {"contact key not hex", build_contact_list(nonhex_key), SdkError::Kind::InvalidInput,
       "invalid input: contact pubkey must be exactly 64 hex chars, got len=64"},
      {"relay url too long", build_contact_list(long_relay), SdkError::Kind::InvalidInput,
       "invalid input: relay_url exceeds 2048 bytes (got 2049)"},
      {"petname too long", build_contact_list(long_petname), SdkError::Kind::InvalidInput,
       "invalid input: petname exceeds 256 bytes (got 257)"},
      {"status over limit after trimming", build_user_status(padded_over, std::nullopt),
       SdkError::Kind::ContentTooLarge, "content exceeds maximum size of 65536 bytes (got 65537)"},
      {"presence Online", build_presence_update("Online"), SdkError::Kind::InvalidInput,
       "invalid input: status must be online, away, or offline (got: Online)"},
      {"presence empty", build_presence_update(""), SdkError::Kind::InvalidInput,
       "invalid input: status must be online, away, or offline (got: )"},
  };
  // Every case must fail, with both the kind and the display matching.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.result);
    EXPECT_EQ(c.result.error().kind, c.kind);
    EXPECT_EQ(c.result.error().display(), c.display);
  }
  // A trimmed status of exactly the limit passes.
  std::string padded_max = " ";
  // The padded input is 65,538 bytes, over the limit before trimming.
  padded_max.append(65536, 's').append(" ");
  EXPECT_TRUE(build_user_status(padded_max, std::nullopt));
}

// Content must be the exact JSON text: keys in ascending byte order, no white space, empty strings
// kept and unset fields omitted.
TEST(SocialBuilders, ProfileJson) {
  struct Case {
    ProfileFields fields;
    std::string content;
  } cases[] = {
      {{}, "{}"},
      {{std::nullopt, "Ada", std::nullopt, std::nullopt, std::nullopt}, "{\"name\":\"Ada\"}"},
      {{"D", "n", "https://p", "a", "n@x"},
       "{\"about\":\"a\",\"display_name\":\"D\",\"name\":\"n\",\"nip05\":\"n@x\",\"picture\":\"https://p\"}"},
      {{std::nullopt, "", std::nullopt, "", std::nullopt}, "{\"about\":\"\",\"name\":\"\"}"},
      {{std::nullopt, std::nullopt, std::nullopt, "q\"b\\\n\t\r\b\f\x01\x1f\x7f caf\xc3\xa9 \xf0\x9f\x98\x80",
        std::nullopt},
       "{\"about\":\"q\\\"b\\\\\\n\\t\\r\\b\\f\\u0001\\u001f\x7f caf\xc3\xa9 \xf0\x9f\x98\x80\"}"},
  };
  for (const auto& c : cases) {
    auto ev = build_profile(c.fields);
    ASSERT_TRUE(ev);
    EXPECT_EQ(ev->kind, 0);
    EXPECT_TRUE(ev->tags.empty());
    EXPECT_EQ(ev->content, c.content);
  }
}

}  // namespace
}  // namespace sorn::sdk
