/*
 * Tests the git provenance tags and the reading of write replies, mostly through tables of cases.
 * The tag cases fill one shared map behind fake_getenv, so each case sees only its own variables.
 * The reply cases build a client::SubmitReply from a raw body and compare either the error's kind
 * and text or the normalised output. Two further tests cover the replies that our own event
 * explains, where a relay duplicate counts as success.
 */
#include "cli/commands/provenance.h"

#include <gtest/gtest.h>

#include <map>

#include "cli/commands/replies.h"
#include "client/sorn_client.h"

namespace sorn::cli::commands {
namespace {

// A function-local static map shared by fake_getenv and the test loops; each case assigns it
// whole, so no variable carries over from the case before.
std::map<std::string, std::string>& env() {
  static std::map<std::string, std::string> e;
  return e;
}
// Returns a pointer into the map's string, which stays valid until the map is next assigned; an
// unknown name gives nullptr, which read_var treats as unset.
const char* fake_getenv(const char* name) {
  auto it = env().find(name);
  return it == env().end() ? nullptr : it->second.c_str();
}

// A fixed event with one "a" tag, so the tags a case expects are this list plus at most one
// appended tag.
sdk::UnsignedEvent event() {
  sdk::UnsignedEvent ev;
  ev.kind = 1621;
  ev.tags = {{"a", "30617:x:r"}};
  ev.content = "body";
  return ev;
}

TEST(Provenance, Tags) {
  const std::string uuid = "0f8fad5b-d9cb-469f-a165-70867728950e";
  struct Case {
    std::map<std::string, std::string> vars;
    std::optional<nostr::Tag> added;  // nullopt: unchanged
    std::string error;
  };
  // 256 bytes is the longest agent name accepted; the case with one more byte must be refused.
  const std::string name256(256, 'n');
  // An empty channel ID is present rather than unset, so it fails instead of falling back to the
  // agent name; a channel ID that is not valid UTF-8 counts as unset, so the agent name is used;
  // "\xC2\x85" is U+0085, inside the refused range 0x7F to 0x9F.
  const std::vector<Case> cases = {
      {{}, std::nullopt, ""},
      {{{"SORN_GIT_ORIGIN_CHANNEL_ID", uuid}}, nostr::Tag{"h", uuid}, ""},
      {{{"SORN_GIT_ORIGIN_CHANNEL_ID", " \t" + uuid + "\n"}}, nostr::Tag{"h", uuid}, ""},
      // Ids go out as the relay stores them (hyphenated, lower case).
      {{{"SORN_GIT_ORIGIN_CHANNEL_ID", "{0F8FAD5B-D9CB-469F-A165-70867728950E}"}}, nostr::Tag{"h", uuid}, ""},
      {{{"SORN_GIT_ORIGIN_CHANNEL_ID", uuid}, {"SORN_GIT_ORIGIN_AGENT_NAME", "bot"}},
       nostr::Tag{"h", uuid},
       ""},
      {{{"SORN_GIT_ORIGIN_CHANNEL_ID", "nope"}, {"SORN_GIT_ORIGIN_AGENT_NAME", "bot"}},
       std::nullopt,
       "invalid git origin channel ID"},
      {{{"SORN_GIT_ORIGIN_CHANNEL_ID", ""}, {"SORN_GIT_ORIGIN_AGENT_NAME", "bot"}},
       std::nullopt,
       "invalid git origin channel ID"},
      {{{"SORN_GIT_ORIGIN_AGENT_NAME", "  Agent Smith "}},
       nostr::Tag{"sorn-origin-agent", "Agent Smith"},
       ""},
      {{{"SORN_GIT_ORIGIN_AGENT_NAME", "J\xC3\xBCrgen"}},
       nostr::Tag{"sorn-origin-agent", "J\xC3\xBCrgen"},
       ""},
      {{{"SORN_GIT_ORIGIN_AGENT_NAME", name256}}, nostr::Tag{"sorn-origin-agent", name256}, ""},
      {{{"SORN_GIT_ORIGIN_AGENT_NAME", name256 + "n"}},
       std::nullopt,
       "invalid private-conversation agent name"},
      {{{"SORN_GIT_ORIGIN_AGENT_NAME", "   "}}, std::nullopt, "invalid private-conversation agent name"},
      {{{"SORN_GIT_ORIGIN_AGENT_NAME", "a\tb"}}, std::nullopt, "invalid private-conversation agent name"},
      {{{"SORN_GIT_ORIGIN_AGENT_NAME", "a\nb"}}, std::nullopt, "invalid private-conversation agent name"},
      {{{"SORN_GIT_ORIGIN_AGENT_NAME",
         "a\xC2\x85"
         "b"}},
       std::nullopt,
       "invalid private-conversation agent name"},
      // Not valid UTF-8: counts as unset.
      {{{"SORN_GIT_ORIGIN_CHANNEL_ID", "\xFF"}, {"SORN_GIT_ORIGIN_AGENT_NAME", "bot"}},
       nostr::Tag{"sorn-origin-agent", "bot"},
       ""},
  };
  for (const auto& c : cases) {
    env() = c.vars;
    auto r = with_git_provenance(event(), fake_getenv);
    // A case with error text expects a failure, and every such failure is of kind Other.
    if (!c.error.empty()) {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error().kind, CliError::Kind::Other);
      EXPECT_EQ(r.error().text(), c.error);
      continue;
    }
    ASSERT_TRUE(r.has_value()) << r.error().text();
    // The expected tags are the base event's tags, with the added tag last, as push_back leaves
    // them.
    auto want = event().tags;
    if (c.added) want.push_back(*c.added);
    EXPECT_EQ(r->tags, want);
    EXPECT_EQ(r->content, "body");
  }
}

// The bodies check that only an exact "duplicate" or a "duplicate:" prefix marks a duplicate
// ("Duplicate" and "duplicated" succeed), that accepted must be the JSON true (the string "true"
// is a refusal), and that a non-string message still succeeds.
TEST(Provenance, WriteReplies) {
  struct Case {
    std::string body;
    std::string ok;  // normalised reply; "" when an error is expected
    CliError::Kind kind;
    std::string error;
  };
  const std::vector<Case> cases = {
      {R"({"accepted":true,"message":"duplicate: have it","event_id":"e"})", "", CliError::Kind::Conflict,
       "conflict: repo changed"},
      {R"({"accepted":true,"message":"duplicate"})", "", CliError::Kind::Conflict, "conflict: repo changed"},
      {R"({"accepted":true,"message":"Duplicate","event_id":"e"})", "x", CliError::Kind::Other, ""},
      {R"({"accepted":true,"message":"duplicated","event_id":"e"})", "x", CliError::Kind::Other, ""},
      {R"({"accepted":"true","message":"x"})", "", CliError::Kind::Other, "relay rejected event: x"},
      {R"({"accepted":false,"message":"blocked: no"})", "", CliError::Kind::Other,
       "relay rejected event: blocked: no"},
      {R"([1,2])", "", CliError::Kind::Other, "relay rejected event: "},
      {R"({"message":"hi"})", "", CliError::Kind::Other, "relay rejected event: hi"},
      {R"({"accepted":true,"message":7})", "x", CliError::Kind::Other, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    // Built with false where the own-duplicate test passes true, so these accepted duplicates are
    // not explained by an earlier attempt and must become conflicts.
    auto reply = client::SubmitReply::of(c.body, false, "e");
    auto r = parse_write_response(reply, "repo changed");
    if (c.ok.empty()) {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error().kind, c.kind);
      EXPECT_EQ(r.error().text(), c.error);
    } else {
      ASSERT_TRUE(r.has_value()) << r.error().text();
      // A success must equal the plain normalised reply, so parse_write_response adds nothing to a
      // write that is not a duplicate.
      EXPECT_EQ(*r, normalize_write_response(client::read_write_reply(c.body, "e")));
    }
  }
  // Text that is not JSON fails in accepted_reply, whose message carries the parser's position and
  // the body.
  auto not_json = client::SubmitReply::of("plain text", false, "e");
  auto r = parse_write_response(not_json, "c");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().text(), "relay response is not JSON: expected value at line 1 column 1 (plain text)");
}

TEST(Provenance, OwnEarlierAttemptMakesADuplicateASuccess) {
  auto reply = client::SubmitReply::of(
      R"({"accepted":true,"message":"duplicate: already have this event","event_id":"e"})", true, "e");
  ASSERT_TRUE(reply.is_own_duplicate());
  auto r = parse_write_response(reply, "changed");
  ASSERT_TRUE(r.has_value()) << r.error().text();
  // Clearing the flag leaves the same accepted duplicate unexplained, so the second call must
  // report a conflict.
  reply.earlier_attempt_ambiguous = false;
  auto c = parse_write_response(reply, "changed");
  ASSERT_FALSE(c.has_value());
  EXPECT_EQ(c.error().kind, CliError::Kind::Conflict);
}

// Whatever the relay's flag, our own duplicate prints as an accepted write, with our event id where the
// relay left it out.
TEST(Provenance, OwnDuplicatePrintsAsAccepted) {
  struct Case {
    const char* body;
    const char* printed;
  };
  // The first body says accepted false and still prints as accepted; the second and third have no
  // usable event_id and print the id passed to SubmitReply::of.
  const Case cases[] = {
      {R"({"accepted":false,"message":"duplicate: have it","event_id":"OURS"})",
       R"({"accepted":true,"event_id":"OURS","message":"duplicate: have it"})"},
      {R"({"accepted":true,"message":"duplicate"})",
       R"({"accepted":true,"event_id":"ours","message":"duplicate"})"},
      {R"({"message":"duplicate:","event_id":""})",
       R"({"accepted":true,"event_id":"ours","message":"duplicate:"})"},
  };
  for (const auto& c : cases) {
    auto reply = client::SubmitReply::of(c.body, true, "ours");
    auto r = parse_write_response(reply, "changed");
    ASSERT_TRUE(r.has_value()) << c.body;
    EXPECT_EQ(*r, c.printed);
  }
}

}  // namespace
}  // namespace sorn::cli::commands
