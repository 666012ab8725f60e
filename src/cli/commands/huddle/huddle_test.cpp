/*
 * Tests of the huddle control and status helpers. Control tests queue relay replies on a scripted
 * transport, run cmd_control, then parse the captured request bodies to check the event's kind,
 * tags and content. Status tests compare status_output with the expected normalised line.
 */
#include <gtest/gtest.h>

#include <string>

#include "cli/commands/huddle/internal.h"
#include "cli/output.h"
#include "client/scripted_transport.h"

namespace sorn::cli::commands::huddle {
namespace {

constexpr const char* kChannel = "0f8e2a4c-1b3d-4e5f-8a9b-0c1d2e3f4a5b";
constexpr const char* kRoom = "11111111-1111-4111-8111-111111111111";

// A parse failure is recorded as a test failure, and a null Value is returned so that the lookups
// after it still run.
json::Value parse(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v.has_value()) << text;
  return v ? *v : json::Value();
}

TEST(HuddleControl, ContentOrder) {
  // With now at 1000, expires_at is 1000 plus the 60-second lifetime, which is 1060.
  EXPECT_EQ(control_content("join", 1000, kRoom),
            std::string(R"({"action":"join","expires_at":1060,"protocol":3,"room":")") + kRoom + "\"}");
}

TEST(HuddleStatus, Replies) {
  EXPECT_EQ(*status_output("[]"), "[]");
  // Only the six fields shown are kept: sig and unknown members are dropped, and absent fields
  // take empty defaults.
  EXPECT_EQ(*status_output(R"([{"id":"x","kind":48100,"sig":"s","extra":1}])"),
            R"([{"content":"","created_at":0,"id":"x","kind":48100,"pubkey":"","tags":[]}])");
  auto bad = status_output("nope");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind, CliError::Kind::Other);
  // The error must not echo the reply's text.
  EXPECT_EQ(bad.error().message.find("nope"), std::string::npos);
  EXPECT_FALSE(status_output("{}"));
}

// leave without --agent names the signer: the "p" tag must survive signing, and no attestation is added
// even when the client has one; ids go out canonical.
TEST(HuddleControl, SignedDirectlyWithBothTags) {
  client::testing::ClientFixture f;
  // The two replies are used in order: the first answers the leave, the second the join.
  f.http->on("POST", "http://relay.test/events",
             client::testing::status(200, R"({"accepted":true})"));
  f.http->on("POST", "http://relay.test/events",
             client::testing::status(200, R"({"accepted":false,"message":"blocked: no"})"));
  auto client = f.make(nostr::Tag{"auth", std::string(64, 'a'), "", std::string(128, 'b')});
  CapturedOutput output;
  // The uppercase and braced ids must go out in the lowercase forms checked below.
  ASSERT_TRUE(cmd_control(client, "leave", "0F8E2A4C-1B3D-4E5F-8A9B-0C1D2E3F4A5B",
                          "{11111111-1111-4111-8111-111111111111}", client.public_key_hex()));
  auto refused = cmd_control(client, "join", kChannel, kRoom, std::string(64, 'D'));
  const std::string out = output.take_stdout();
  EXPECT_EQ(out, "{\"accepted\":true,\"event_id\":\"\",\"message\":\"\"}\n");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "relay rejected event: blocked: no");

  const auto ev = parse(*f.http->requests[0].body);
  EXPECT_EQ(json::dump(*ev.find("tags")),
            std::string(R"([["h",")") + kChannel + R"("],["p",")" + client.public_key_hex() + "\"]]");
  EXPECT_EQ(ev.find("kind")->as_int(), 48107);
  const auto content = parse(ev.find("content")->as_string());
  EXPECT_EQ(content.find("room")->as_string(), kRoom);
  const auto second = parse(*f.http->requests[1].body);
  // The agent key of 64 uppercase D characters goes out lowercased.
  EXPECT_EQ(second.find("tags")->as_array()[1].as_array()[1].as_string(), std::string(64, 'd'));
}

TEST(HuddleControl, ValidationOrderSendsNothing) {
  client::testing::ClientFixture f;
  auto client = f.make();
  // Channel, room and agent are checked in that order, so each call fails on the first bad id.
  EXPECT_EQ(cmd_control(client, "join", "bad", "bad", "bad").error().message, "invalid UUID: bad");
  EXPECT_EQ(cmd_control(client, "join", kChannel, "room?", "bad").error().message, "invalid UUID: room?");
  const std::string npub = "npub1qqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqq";
  EXPECT_EQ(cmd_control(client, "join", kChannel, kRoom, npub).error().message,
            "must be a 64-character hex string: " + npub);
  EXPECT_TRUE(f.http->requests.empty());
}

}  // namespace
}  // namespace sorn::cli::commands::huddle
