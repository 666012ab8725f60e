/*
 * Tests the trigger content and token hash helpers, and checks that `workflows get` prints exactly
 * the row `workflows list` prints for the same signed definition event.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/commands/workflows/internal.h"
#include "cli/output.h"
#include "client/scripted_transport.h"
#include "nostr/event.h"

namespace sorn::cli::commands {
namespace {

TEST(WorkflowsTrigger, InputsContent) {
  struct Case {
    const char* input;
    const char* want;  // content, or the error message
    bool ok;
  };
  // The second case keeps the later "a" object, keeps k=2 inside the array, and sorts keys at each
  // level, so "x" comes before "y".
  const Case cases[] = {
      {"{\"b\":1,\"a\":2}", "{\"a\":2,\"b\":1}", true},
      {"{\"a\":1,\"a\":{\"y\":[{\"k\":1,\"k\":2}],\"x\":0}}", "{\"a\":{\"x\":0,\"y\":[{\"k\":2}]}}", true},
      {" {} ", "{}", true},
      {"[]", "--inputs must be a JSON object", false},
      {"\"s\"", "--inputs must be a JSON object", false},
  };
  for (const auto& c : cases) {
    auto r = workflows::trigger_content(c.input);
    if (c.ok) {
      ASSERT_TRUE(r.has_value()) << c.input;
      EXPECT_EQ(*r, c.want);
    } else {
      ASSERT_FALSE(r.has_value()) << c.input;
      EXPECT_EQ(r.error().message, c.want);
    }
  }
  // Only the prefix is pinned; the parser's own message follows it.
  EXPECT_EQ(workflows::trigger_content("{").error().message.rfind("--inputs is not valid JSON: ", 0), 0u);
  // A known SHA-256 digest of "abc", checked as lower-case hex.
  EXPECT_EQ(workflows::token_hash("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// `workflows get` prints the picked definition as `workflows list` prints the same event, whatever its
// strings hold that JSON.parse reads: an unpaired surrogate (held in its three-byte form) is written back
// as its escape.
TEST(WorkflowsGet, RowIsTheListRow) {
  constexpr const char* kWorkflow = "0f8e2a4c-1b3d-4e5f-8a9b-0c1d2e3f4a5b";
  constexpr const char* kLone = "\xED\xA0\x80";  // "\ud800" as a reply's string holds it
  struct Case {
    const char* name;
    nostr::Tags tags;
    std::string content;
    std::int64_t created_at = 1765001000;
  };
  const std::vector<Case> cases = {
      {"plain", {{"d", kWorkflow}, {"h", "c"}}, "name: plain"},
      {"content", {{"d", kWorkflow}}, std::string("name: a ") + kLone + " b"},
      {"tag value", {{"d", kWorkflow}, {"h", std::string("c") + kLone}}, "name: x"},
      {"tag name", {{std::string("t") + kLone, "v"}, {"d", kWorkflow}}, "name: y"},
      {"before the epoch", {{"d", kWorkflow}}, "name: z", -5},
  };
  // One fixed secret key signs every case's event, so the expected pubkey is read back from the
  // signed event.
  auto key = nostr::SecretKey::parse("3b73029e517b142a775860bcdefc8e9781ed15c202ba9fe4fe3a4b6a52d7cb43");
  ASSERT_TRUE(key.has_value());
  for (const auto& c : cases) {
    const nostr::Event ev = nostr::sign_event(*key, c.created_at, 30620, c.tags, c.content);
    const std::string reply = "[" + json::dump(nostr::to_json(ev), json::KeyOrder::Insertion) + "]";
    client::testing::ClientFixture f;
    // Two identical replies are queued on the query endpoint, one for each command run below.
    f.http->on("POST", "http://relay.test/query", client::testing::status(200, reply));
    f.http->on("POST", "http://relay.test/query", client::testing::status(200, reply));
    auto client = f.make();
    CapturedOutput output;
    ASSERT_TRUE(workflows::cmd_get_workflow(client, {kWorkflow})) << c.name;
    const std::string got = output.take_stdout();
    // The channel is arbitrary: the scripted reply answers any POST to the query URL.
    ASSERT_TRUE(workflows::cmd_list_workflows(client, {"7b1c2d3e-4f50-4a6b-8c7d-9e0f1a2b3c4d"})) << c.name;
    // Get's line without its line feed, wrapped in brackets, must be the whole of list's output.
    EXPECT_EQ("[" + got.substr(0, got.size() - 1) + "]\n", output.take_stdout()) << c.name;
    // Only the "content" case puts the lone surrogate in the content; there it must come back as
    // the six-character escape.
    const std::string content = c.content.find(kLone) == std::string::npos ? c.content : "name: a \\ud800 b";
    // The "before the epoch" case, dated -5, expects created_at 0.
    EXPECT_EQ(got, "{\"content\":\"" + content +
                       "\",\"created_at\":" + std::to_string(c.created_at < 0 ? 0 : c.created_at) +
                       ",\"pubkey\":\"" + ev.pubkey + "\",\"workflow_id\":\"" + kWorkflow + "\"}\n")
        << c.name;
  }
}

}  // namespace
}  // namespace sorn::cli::commands
