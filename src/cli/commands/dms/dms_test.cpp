/*
 * Unit tests for the dms commands. They check the list limit clamp, how list_output turns relay
 * conversation events into rows, and how open_output reports the conversation id. They also check
 * that the write commands (open, add member, hide) send canonical keys and ids, turn refusals into
 * errors and send nothing on usage errors. Write tests drive a ClientFixture whose scripted HTTP
 * transport answers POSTs to the relay's events endpoint with queued replies, and capture standard
 * output to check what was printed.
 */
#include <gtest/gtest.h>

#include <string>

#include "cli/commands/common.h"
#include "cli/commands/dms/internal.h"
#include "cli/output.h"
#include "client/scripted_transport.h"

namespace sorn::cli::commands::dms {
namespace {

// Parses JSON text, recording a test failure on bad input and returning a default Value so the
// test can keep going.
json::Value parse(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v.has_value()) << text;
  return v ? *v : json::Value();
}

// The same key in lower and upper case; the upper-case form checks that open sends keys
// lower-cased.
constexpr const char* kKeyLower = "a1b2c3d4e5f60718293a4b5c6d7e8f90a1b2c3d4e5f60718293a4b5c6d7e8f90";
constexpr const char* kKeyUpper = "A1B2C3D4E5F60718293A4B5C6D7E8F90A1B2C3D4E5F60718293A4B5C6D7E8F90";

// An unset limit gives kDefaultLimit (50), anything above kMaxLimit is clamped to 200, and zero is
// passed through as zero rather than replaced by the default.
TEST(DmsList, EffectiveLimit) {
  EXPECT_EQ(effective_limit(std::nullopt), 50u);
  EXPECT_EQ(effective_limit(500u), 200u);
  EXPECT_EQ(effective_limit(0u), 0u);
  EXPECT_EQ(effective_limit(7u), 7u);
}

// Each event becomes one row: the "d" tag gives dm_id and every "p" tag with a string value is a
// participant, in tag order with duplicates kept. A negative or non-integer created_at becomes 0,
// tags with a missing or non-string value or another name ("P") are skipped, and a non-object
// event gives an empty row.
TEST(DmsList, Rows) {
  struct Case {
    const char* event;
    const char* row;
  };
  const Case cases[] = {
      {R"({"created_at":5,"tags":[["d","c1"],["p","k1"],["p","k2"],["p","k1"]]})",
       R"({"created_at":5,"dm_id":"c1","participants":["k1","k2","k1"]})"},
      {R"({"created_at":-5,"tags":[["p"],["p",5],["P","k"],["d",7]]})",
       R"({"created_at":0,"dm_id":"","participants":[]})"},
      {R"({"created_at":1.5,"tags":"x"})", R"({"created_at":0,"dm_id":"","participants":[]})"},
      {R"("not an object")", R"({"created_at":0,"dm_id":"","participants":[]})"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(*list_output("[" + std::string(c.event) + "]"), "[" + std::string(c.row) + "]") << c.event;
  EXPECT_EQ(*list_output(R"([{"tags":[["p","k\u00e9"]]},3])"),
            "[{\"created_at\":0,\"dm_id\":\"\",\"participants\":[\"k\xC3\xA9\"]},"
            "{\"created_at\":0,\"dm_id\":\"\",\"participants\":[]}]");
  EXPECT_EQ(*list_output("[]"), "[]");
}

// dm_id comes from the channel_id in a lower-case "response:" message that holds JSON; a
// capitalised "Response:" or non-JSON text falls back to "local", and a dm_id the relay sent is
// overwritten. Missing event_id and message become empty strings, and other members appear with
// object keys sorted. The ambiguous duplicate is reported as accepted with the locally known event
// id "e".
TEST(DmsOpen, ReportedId) {
  struct Case {
    const char* body;
    bool ambiguous;
    const char* out;
  };
  const Case cases[] = {
      {R"({"accepted":true,"event_id":"e","message":"response:{\"channel_id\":\"relay-id\"}"})", false,
       R"({"accepted":true,"dm_id":"relay-id","event_id":"e","message":"response:{\"channel_id\":\"relay-id\"}"})"},
      {R"({"accepted":true,"message":"Response:{\"channel_id\":\"x\"}"})", false,
       R"({"accepted":true,"dm_id":"local","event_id":"","message":"Response:{\"channel_id\":\"x\"}"})"},
      // The relay's other members are printed as it sent them, beside the conversation id.
      {R"({"accepted":true,"message":"response:not json","dm_id":"old","z":{"b":1,"a":[2]}})", false,
       R"({"accepted":true,"dm_id":"local","event_id":"","message":"response:not json","z":{"a":[2],"b":1}})"},
      {R"({"accepted":true})", false, R"({"accepted":true,"dm_id":"local","event_id":"","message":""})"},
      // A retried open that the relay already stored.
      {R"({"accepted":false,"message":"duplicate: already have this event"})", true,
       R"({"accepted":true,"dm_id":"local","event_id":"e","message":"duplicate: already have this event"})"},
  };
  for (const auto& c : cases) {
    auto reply = client::SubmitReply::of(c.body, c.ambiguous, "e");
    ASSERT_TRUE(accepted_reply(reply)) << c.body;
    EXPECT_EQ(open_output(reply, "local"), c.out) << c.body;
  }
}

// A command's result together with what it printed to standard output.
struct Run {
  CliResult<void> result;
  std::string out;
};

// Runs f while CapturedOutput holds standard output, then pairs the result with the captured text.
template <class F>
Run capture(F&& f) {
  CapturedOutput output;
  auto r = f();
  return {std::move(r), output.take_stdout()};
}

// Refusals, replies without "accepted" and non-JSON replies are errors with nothing on standard output.
TEST(DmsWrites, RefusalsAreErrors) {
  struct Case {
    const char* body;
    const char* error_prefix;
  };
  const Case cases[] = {
      {R"({"accepted":false,"message":"blocked: not allowed"})",
       "relay rejected event: blocked: not allowed"},
      {R"({"message":"hmm"})", "relay rejected event: hmm"},
      {"<html>oops</html>", "relay response is not JSON: "},
  };
  // Each body is tried against all three write commands (which 0, 1, 2), each with a fresh fixture
  // so its single scripted reply is used once.
  for (const auto& c : cases) {
    for (int which = 0; which < 3; ++which) {
      client::testing::ClientFixture f;
      f.http->on("POST", "http://relay.test/events", client::testing::status(200, c.body));
      auto client = f.make();
      auto run = capture([&] {
        if (which == 0) return cmd_open_dm(client, {{kKeyLower}});
        if (which == 1) return cmd_add_member(client, {"0f8e2a4c-1b3d-4e5f-8a9b-0c1d2e3f4a5b", kKeyLower});
        return cmd_hide(client, {"0f8e2a4c-1b3d-4e5f-8a9b-0c1d2e3f4a5b"});
      });
      ASSERT_FALSE(run.result) << c.body << " " << which;
      EXPECT_EQ(run.result.error().kind, CliError::Kind::Other);
      // rfind(prefix, 0) == 0 tests that the message starts with the expected prefix.
      EXPECT_EQ(run.result.error().message.rfind(c.error_prefix, 0), 0u) << run.result.error().message;
      EXPECT_EQ(run.out, "");
    }
  }
}

// Two identical replies are queued, one for each of the two POSTs below.
TEST(DmsWrites, CanonicalKeysAndIds) {
  client::testing::ClientFixture f;
  f.http->on("POST", "http://relay.test/events",
             client::testing::status(200, R"({"accepted":true})"));
  f.http->on("POST", "http://relay.test/events",
             client::testing::status(200, R"({"accepted":true})"));
  auto client = f.make();
  // An upper-case key plus the user's own key: both are sent, the first lower-cased.
  auto open = capture([&] { return cmd_open_dm(client, {{kKeyUpper, client.public_key_hex()}}); });
  ASSERT_TRUE(open.result);
  // A braced upper-case UUID, expected in the "h" tag as a bare lower-case UUID.
  auto hide = capture([&] { return cmd_hide(client, {"{0F8E2A4C-1B3D-4E5F-8A9B-0C1D2E3F4A5B}"}); });
  ASSERT_TRUE(hide.result);
  ASSERT_EQ(f.http->requests.size(), 2u);
  const auto opened = parse(f.http->requests[0].body ? *f.http->requests[0].body : "");
  const auto& tags = opened.find("tags")->as_array();
  // Three tags: the two "p" tags in argument order, then a "d" tag whose value is not checked
  // here.
  ASSERT_EQ(tags.size(), 3u);
  EXPECT_EQ(json::dump(tags[0]), std::string(R"(["p",")") + kKeyLower + "\"]");
  EXPECT_EQ(json::dump(tags[1]), R"(["p",")" + client.public_key_hex() + "\"]")
      << "the user's own key is kept";
  EXPECT_EQ(tags[2].as_array()[0].as_string(), "d");
  const auto hidden = parse(f.http->requests[1].body ? *f.http->requests[1].body : "");
  EXPECT_EQ(json::dump(*hidden.find("tags")), R"([["h","0f8e2a4c-1b3d-4e5f-8a9b-0c1d2e3f4a5b"]])");
}

// No HTTP reply is scripted; the final check that no request was recorded shows that validation
// runs before anything is sent.
TEST(DmsWrites, UsageErrorsSendNothing) {
  client::testing::ClientFixture f;
  auto client = f.make();
  const std::vector<std::string> nine(9, kKeyLower);
  // Zero keys and nine keys both fall outside the 1-8 range.
  EXPECT_EQ(cmd_open_dm(client, {{}}).error().message, "--pubkey: must provide 1-8 pubkeys");
  EXPECT_EQ(cmd_open_dm(client, {nine}).error().message, "--pubkey: must provide 1-8 pubkeys");
  const std::string short_key(63, 'a');
  EXPECT_EQ(cmd_open_dm(client, {{kKeyLower, short_key}}).error().message,
            "must be a 64-character hex string: " + short_key);
  // With both arguments invalid only the kind and the "invalid UUID: " prefix are checked.
  auto both_bad = cmd_add_member(client, {"nope", "nope"});
  EXPECT_EQ(both_bad.error().kind, CliError::Kind::Usage);
  EXPECT_EQ(both_bad.error().message.rfind("invalid UUID: ", 0), 0u);
  EXPECT_TRUE(f.http->requests.empty());
}

}  // namespace
}  // namespace sorn::cli::commands::dms
