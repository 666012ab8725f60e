/*
 * Tests the link helpers: the builders insert values without escaping, d tags follow the length
 * and character rules, every accepted spelling of a message link yields the same canonical
 * channel, id and thread, and each rejection is a usage error with its exact message. The three
 * constants are valid inputs reused across cases.
 */
#include "cli/links.h"

#include <gtest/gtest.h>

namespace sorn::cli {
namespace {

const std::string kUuid = "0f8fad5b-d9cb-469f-a165-70867728950e";
const std::string kId = "5c83da77af1dec6d7289834998ad7aafbd9e2191396d75ec3cc27f5a77226f36";
const std::string kThread = "a1b2c3d4e5f60718293a4b5c6d7e8f90a1b2c3d4e5f60718293a4b5c6d7e8f90";

// Casts to unsigned char first, since std::toupper on a negative char value is undefined.
std::string upper(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

TEST(Links, Builders) {
  EXPECT_EQ(repo_link("abc", "r1"), "sorn://repo?owner=abc&d=r1");
  // The space and the '&' of the d value appear verbatim.
  EXPECT_EQ(project_link("abc", "p 1&x"), "sorn://project?owner=abc&d=p 1&x");
  EXPECT_EQ(issue_link("e", "o", "d"), "sorn://issue?id=e&owner=o&d=d");
  EXPECT_EQ(pull_request_link("e", "o", "d"), "sorn://pr?id=e&owner=o&d=d");
}

TEST(Links, LinkableDtag) {
  // 64 characters is the longest accepted d tag; 65 is refused below.
  for (const std::string& yes : std::vector<std::string>{"my-repo_1.0", "a", std::string(64, 'z')})
    EXPECT_TRUE(is_linkable_dtag(yes)) << yes;
  for (const std::string& no :
       std::vector<std::string>{"", std::string(65, 'z'), ".x", "a..b", "a/b", "a b", "caf\xC3\xA9"}) {
    EXPECT_FALSE(is_linkable_dtag(no)) << no;
  }
}

TEST(Links, ParsesMessageLinks) {
  struct Case {
    std::string link;
    std::optional<std::string> thread;
  };
  const std::string base = "sorn://message?channel=" + kUuid + "&id=" + kId;
  // Accepted variants: an upper-case id and thread (returned lower-cased), a braced or
  // unhyphenated channel UUID, surrounding whitespace, an upper-case scheme, a '/' path, reordered
  // parameters, a percent-encoded name and empty '&' segments.
  const std::vector<Case> cases = {
      {base, std::nullopt},
      {base + "&thread=" + kThread, kThread},
      {"sorn://message?channel=" + upper(kUuid) + "&id=" + upper(kId) + "&thread=" + upper(kThread), kThread},
      {"sorn://message?channel={" + kUuid + "}&id=" + kId, std::nullopt},
      {"sorn://message?channel=" + std::string("0f8fad5bd9cb469fa16570867728950e") + "&id=" + kId,
       std::nullopt},
      {"  \n" + base + "\n\t ", std::nullopt},
      {"SORN://message?channel=" + kUuid + "&id=" + kId, std::nullopt},
      {"sorn://message/?channel=" + kUuid + "&id=" + kId, std::nullopt},
      {"sorn://message?id=" + kId + "&channel=" + kUuid, std::nullopt},
      {"sorn://message?channel=" + kUuid + "&%69d=" + kId, std::nullopt},
      {"sorn://message?&channel=" + kUuid + "&&id=" + kId + "&", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.link);
    auto r = parse_message_link(c.link);
    // ASSERT returns from the test at the first refused link, before the value would be read, and
    // prints its error text.
    ASSERT_TRUE(r.has_value()) << r.error().text();
    EXPECT_EQ(r->channel, kUuid);
    EXPECT_EQ(r->id, kId);
    EXPECT_EQ(r->thread, c.thread);
  }
}

TEST(Links, RefusesBadMessageLinks) {
  const std::string q = "?channel=" + kUuid + "&id=" + kId;
  const std::string wrong_shape = "expected a sorn://message link without credentials or a fragment";
  // The order of checks shows in the messages: a foreign parameter is reported even before channel
  // is seen, an empty fragment is still refused, and a bare '&thread' counts as an empty thread.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "invalid Sorn message link"},
      {"not a url", "invalid Sorn message link"},
      {"sorn://Message" + q, wrong_shape},
      {"sorn://message/x" + q, wrong_shape},
      {"sorn://user@message" + q, wrong_shape},
      {"sorn://user:pw@message" + q, wrong_shape},
      {"sorn://:pw@message" + q, wrong_shape},
      {"sorn://message" + q + "#", wrong_shape},
      {"sorn://message" + q + "#frag", wrong_shape},
      {"https://message" + q, wrong_shape},
      {"sorn:message" + q, wrong_shape},
      {"sorn://message", "Sorn message link is missing channel"},
      {"sorn://message?channel=&id=" + kId, "Sorn message link is missing channel"},
      {"sorn://message?channel=" + kUuid, "Sorn message link is missing id"},
      {"sorn://message?channel=" + kUuid + "&id=", "Sorn message link is missing id"},
      {"sorn://message" + q + "&thread", "Sorn message link contains an empty thread parameter"},
      {"sorn://message" + q + "&thread=", "Sorn message link contains an empty thread parameter"},
      {"sorn://message" + q + "&id=" + kId, "Sorn message link contains more than one id parameter"},
      {"sorn://message" + q + "&channel=" + kUuid,
       "Sorn message link contains more than one channel parameter"},
      {"sorn://message" + q + "&foo=1", "Sorn message link contains an unsupported query parameter"},
      {"sorn://message?foo=1" + std::string("&channel=") + kUuid,
       "Sorn message link contains an unsupported query parameter"},
      {"sorn://message?channel=nope&id=" + kId, "Sorn message link contains an invalid channel UUID"},
      {"sorn://message?channel=" + kUuid + "&id=" + kId.substr(1),
       "Sorn message link contains an invalid id event ID"},
      {"sorn://message?channel=" + kUuid + "&id=note1abc",
       "Sorn message link contains an invalid id event ID"},
      {"sorn://message" + q + "&thread=xyz", "Sorn message link contains an invalid thread event ID"},
  };
  for (const auto& [link, msg] : cases) {
    SCOPED_TRACE(link);
    auto r = parse_message_link(link);
    ASSERT_FALSE(r.has_value());
    // Beyond the message text, every refusal must be of the Usage kind.
    EXPECT_EQ(r.error().kind, CliError::Kind::Usage);
    EXPECT_EQ(r.error().text(), msg);
  }
}

}  // namespace
}  // namespace sorn::cli
