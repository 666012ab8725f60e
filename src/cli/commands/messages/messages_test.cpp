/*
 * Checks two things: how the `messages` subcommands parse from a full command line, and the
 * helpers that fetch an event and derive its channel and thread position. Command-line tests run
 * parse_command_line with environment lookups disabled, and parsed<T> pulls out one MessagesCmd
 * alternative. Lookup tests feed fetch_event scripted relay replies, including tampered, re-signed
 * and deeply nested events. They then check channel_id_from_event, thread_ref_from_event and
 * resolve_thread_target against hand-written tag lists.
 */
#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "cli/args.h"
#include "cli/cli.h"
#include "cli/commands/messages/internal.h"
#include "cli/commands/messages/lookup.h"
#include "client/scripted_transport.h"
#include "nostr/event.h"
#include "util/hex.h"

namespace sorn::cli::commands::messages {
namespace {

// Prepends the program and family names so the cases list only the subcommand and its options.
// Because getenv always returns nullptr, no environment variable can supply an option value.
ParseOutcome parse(std::vector<std::string> args) {
  args.insert(args.begin(), {"sorn", "messages"});
  args::ParseOptions opts;
  opts.getenv = [](const char*) -> const char* { return nullptr; };
  return parse_command_line(args, opts);
}

// Returns a default T after any failure so the calling test continues past the recorded error.
// std::get cannot throw here, since holds_alternative has already been checked.
template <class T>
T parsed(std::vector<std::string> args) {
  auto r = parse(std::move(args));
  EXPECT_EQ(r.kind, ParseOutcome::Kind::Run) << r.text;
  if (r.kind != ParseOutcome::Kind::Run) return T{};
  const auto* cmd = std::get_if<MessagesCmd>(&r.cli->cmd);
  if (!cmd || !std::holds_alternative<T>(*cmd)) {
    ADD_FAILURE() << "wrong action";
    return T{};
  }
  return std::get<T>(*cmd);
}

// --file and --mention are interleaved to show that each keeps its own command-line order. "-"
// stays literal content at parse time.
TEST(MessagesCommandLine, SendKeepsRepeatedValuesInOrder) {
  auto p = parsed<SendMessageParams>({"send", "--channel", "C", "--content", "-", "--file", "a.png",
                                      "--mention", "m1", "--file", "b.pdf", "--mention", "m2", "--kind",
                                      "45001", "--reply-to", "R", "--broadcast"});
  EXPECT_EQ(p.channel, "C");
  EXPECT_EQ(p.content, "-");
  EXPECT_EQ(p.files, (std::vector<std::string>{"a.png", "b.pdf"}));
  EXPECT_EQ(p.mentions, (std::vector<std::string>{"m1", "m2"}));
  EXPECT_EQ(p.kind, 45001);
  EXPECT_EQ(p.reply_to, "R");
  EXPECT_TRUE(p.broadcast);

  // Empty content is accepted; unset optionals stay empty and --broadcast defaults to false.
  auto q = parsed<SendMessageParams>({"send", "--channel", "C", "--content", ""});
  EXPECT_TRUE(q.files.empty());
  EXPECT_TRUE(q.mentions.empty());
  EXPECT_FALSE(q.kind);
  EXPECT_FALSE(q.broadcast);
  EXPECT_EQ(parsed<SendMessageParams>({"send", "--channel", "C", "--content", "x", "--kind", "1"}).kind, 1);
}

TEST(MessagesCommandLine, OtherActionsParse) {
  // A thread given only --link leaves channel and event unset.
  auto t = parsed<ThreadArgs>({"thread", "--link", "sorn://message?x"});
  EXPECT_EQ(t.link, "sorn://message?x");
  EXPECT_FALSE(t.channel);
  EXPECT_FALSE(t.event);
  auto s = parsed<SearchArgs>({"search"});
  EXPECT_FALSE(s.query);
  EXPECT_FALSE(s.author);
  // The braced, upper-case action id is stored in canonical lower-case hyphenated form.
  auto d =
      parsed<DeleteArgs>({"delete", "--event", "E", "--action-id", "{6FA459EA-EE8A-3CA4-894E-DB77E160355E}"});
  ASSERT_TRUE(d.action_id);
  EXPECT_EQ(d.action_id->str(), "6fa459ea-ee8a-3ca4-894e-db77e160355e");
  auto g = parsed<GetArgs>(
      {"get", "--channel", "C", "--limit", "50", "--kinds", "1,1984", "--before", "9", "--since", "3"});
  EXPECT_EQ(g.limit, 50u);
  EXPECT_EQ(g.kinds, "1,1984");
  EXPECT_EQ(g.before, 9u);
  EXPECT_EQ(g.since, 3u);
  auto sd = parsed<SendDiffParams>(
      {"send-diff", "--channel", "C",    "--diff",          "-", "--repo",          "r", "--commit",
       "c",         "--pr",      "7",    "--parent-commit", "p", "--source-branch", "s", "--target-branch",
       "t",         "--lang",    "rust", "--file",          "f", "--description",   "d", "--reply-to",
       "R"});
  EXPECT_EQ(sd.pr, 7u);
  EXPECT_EQ(sd.parent_commit, "p");
  EXPECT_EQ(sd.file, "f");
  // The parser does not check the direction, so "sideways" passes and is left to the handler.
  auto v = parsed<VoteArgs>({"vote", "--event", "E", "--direction", "sideways"});
  EXPECT_EQ(v.direction, "sideways");
  auto e = parsed<EditArgs>({"edit", "--event", "E", "--content", "new"});
  EXPECT_EQ(e.content, "new");
}

// The cases cover: a missing required option; --kind 65536, one past the uint16 maximum; a
// non-numeric kind; --broadcast given a value; a repeated single-value option; an option from
// another subcommand (--limit on send); send-diff without --commit; a negative limit; a thread
// channel without its event; --link combined with --event or --channel; and an unknown subcommand.
TEST(MessagesCommandLine, ParseErrors) {
  const std::vector<std::vector<std::string>> cases = {
      {"send", "--content", "x"},
      {"send", "--channel", "C"},
      {"send", "--channel", "C", "--content", "x", "--kind", "65536"},
      {"send", "--channel", "C", "--content", "x", "--kind", "nine"},
      {"send", "--channel", "C", "--content", "x", "--broadcast=yes"},
      {"send", "--channel", "C", "--content", "x", "--reply-to", "a", "--reply-to", "b"},
      {"send", "--channel", "C", "--content", "x", "--channel", "D"},
      {"send", "--channel", "C", "--content", "x", "--limit", "3"},
      {"send-diff", "--channel", "C", "--diff", "d", "--repo", "r"},
      {"edit", "--event", "E"},
      {"delete"},
      {"delete", "--event", "E", "--action-id", "not-a-uuid"},
      {"get"},
      {"get", "--channel", "C", "--limit", "-1"},
      {"thread", "--channel", "C"},
      {"thread", "--link", "L", "--event", "E"},
      {"thread", "--link", "L", "--channel", "C"},
      {"vote", "--event", "E"},
      {"nope"},
  };
  for (const auto& c : cases) {
    auto r = parse(c);
    EXPECT_EQ(r.kind, ParseOutcome::Kind::Error) << c[0] << " " << (c.size() > 1 ? c[1] : "");
  }
}

TEST(MessagesCommandLine, HelpNamesEveryActionAndTheExamples) {
  auto r = parse({"--help"});
  ASSERT_EQ(r.kind, ParseOutcome::Kind::Help);
  std::size_t at = 0;
  // Each search starts at the previous match, so the actions must appear in this order. The
  // trailing space keeps "  send " from matching the "  send-diff" line.
  for (const char* action : {"send", "send-diff", "edit", "delete", "get", "thread", "search", "vote"}) {
    const auto pos = r.text.find(std::string("  ") + action + " ", at);
    ASSERT_NE(pos, std::string::npos) << action << "\n" << r.text;
    at = pos;
  }
  auto send = parse({"send", "--help"});
  ASSERT_EQ(send.kind, ParseOutcome::Kind::Help);
  for (const char* s : {"--file <FILES>", "--mention <MENTIONS>", "--reply-to <REPLY_TO>", "--kind <KIND>",
                        "Examples:", "--content -"}) {
    EXPECT_NE(send.text.find(s), std::string::npos) << s << "\n" << send.text;
  }
  auto thread = parse({"thread", "--help"});
  EXPECT_NE(thread.text.find("--depth-limit <DEPTH_LIMIT>"), std::string::npos) << thread.text;
  auto search = parse({"search", "--help"});
  EXPECT_NE(search.text.find("Examples:"), std::string::npos) << search.text;
}

// ---- Event lookup ----

const std::string kId = "b1a649e6e6a3ab95e38e7a8ae4b1ba66c65d0a97fb7f9c2baf3bca8b29d0e5a7";
// kOther and kRoot share all but the first two hex digits with kId, so only whole-id comparisons
// tell the three apart.
const std::string kOther = "c2a649e6e6a3ab95e38e7a8ae4b1ba66c65d0a97fb7f9c2baf3bca8b29d0e5a7";
const std::string kRoot = "d3a649e6e6a3ab95e38e7a8ae4b1ba66c65d0a97fb7f9c2baf3bca8b29d0e5a7";

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

json::Value parse_json(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v.has_value()) << text;
  return v ? *v : json::Value();
}

// The event comes back only if its id matches and its content still fits that id and signature.
// Other events in the reply are skipped. A not-found error quotes the id exactly as the caller
// gave it, in upper case.
TEST(MessagesLookup, FetchEventTakesOnlyTheEventAsked) {
  auto key = nostr::SecretKey::parse("b2c240f99c7b58414efdb006f7e07dccbafb1f7299d7769347d9cb49497b3ef9");
  ASSERT_TRUE(key.has_value());
  const nostr::Event ev =
      nostr::sign_event(*key, 1700000000, 9, {{"h", "6fa459ea-ee8a-3ca4-894e-db77e160355e"}}, "hi");
  const std::string id = ev.id;
  const std::string found = json::dump(nostr::to_json(ev));
  nostr::Event moved = ev;
  // Changing the h tag after signing keeps the old id and signature but no longer matches them.
  moved.tags[0][1] = "00000000-0000-4000-8000-000000000000";
  nostr::Event resigned = nostr::sign_event(*key, 1700000000, 9, moved.tags, "hi");
  // A valid fresh signature paired with the old id must still be rejected.
  resigned.id = id;
  const std::string other = R"({"id":")" + kOther + R"(","tags":[]})";
  std::string deep = "[" + found;
  // deep still holds "[" + found, so inserting at size() - 1 places the member inside the event
  // object, just before its closing brace. The array nests 600 levels deep.
  deep.insert(deep.size() - 1, R"(,"x":)" + std::string(600, '[') + std::string(600, ']'));
  deep += "]";
  struct Case {
    std::string reply;
    const char* error;  // nullptr: found
  };
  const Case cases[] = {
      {"[" + found + "]", nullptr},
      {"[" + other + "," + found + "]", nullptr},
      {"[" + other + "]", "not_found"},
      {"[]", "not_found"},
      {"[5,null]", "not_found"},
      // Its channel altered under the original id, with or without a fresh signature.
      {"[" + json::dump(nostr::to_json(moved)) + "]", "not_found"},
      {"[" + json::dump(nostr::to_json(resigned)) + "]", "not_found"},
      // JSON that is no array, or text that is no JSON, is the reply's error; a member no field uses is not
      // read, however deep it nests.
      {found, "other"},
      {"not json", "other"},
      {deep, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply.substr(0, 200));
    client::testing::ClientFixture f;
    f.http->on("POST", "http://relay.test/query", client::testing::status(200, c.reply));
    auto client = f.make();
    // The id is passed upper-cased to check that the request still sends it lower-cased.
    auto r = fetch_event(client, upper(id));
    ASSERT_EQ(f.http->requests.size(), 1u);
    // The id goes out in lower case, alone, with limit 1.
    EXPECT_EQ(*f.http->requests[0].body, R"([{"ids":[")" + id + R"("],"limit":1}])");
    if (!c.error) {
      ASSERT_TRUE(r) << r.error().message;
      EXPECT_EQ(r->find("id")->as_string(), id);
      EXPECT_EQ(channel_id_from_event(id, *r)->str(), "6fa459ea-ee8a-3ca4-894e-db77e160355e");
    } else if (std::string(c.error) == "not_found") {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().kind, CliError::Kind::NotFound);
      EXPECT_EQ(r.error().message, "event " + upper(id) + " not found");
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().kind, CliError::Kind::Other);
      EXPECT_EQ(r.error().message.rfind("failed to parse query response: ", 0), 0u);
    }
  }
}

// Only the first tag named h is considered. A later valid h tag cannot rescue an ["h"] or ["h",7]
// that comes first, and the valid tag before ["h","x"] wins. Entries that are not arrays, are
// empty, or start with a number or "e" are skipped. An upper-case UUID is lowered. A tags object
// or missing tags gives the "missing 'tags'" error.
TEST(MessagesLookup, ChannelFromEvent) {
  struct Case {
    const char* event;
    const char* result;  // the UUID, or the error message
  };
  const Case cases[] = {
      {R"({"tags":[["h","6FA459EA-EE8A-3CA4-894E-DB77E160355E"]]})", "6fa459ea-ee8a-3ca4-894e-db77e160355e"},
      {R"({"tags":[5,[],[1],["e"],["h","6fa459ea-ee8a-3ca4-894e-db77e160355e"],["h","x"]]})",
       "6fa459ea-ee8a-3ca4-894e-db77e160355e"},
      {R"({"tags":[["h"],["h","6fa459ea-ee8a-3ca4-894e-db77e160355e"]]})",
       "event E has no h-tag \xE2\x80\x94 cannot determine channel"},
      {R"({"tags":[["h",7]]})", "event E has no h-tag \xE2\x80\x94 cannot determine channel"},
      {R"({"tags":[["hh","x"]]})", "event E has no h-tag \xE2\x80\x94 cannot determine channel"},
      {R"({"tags":[["h","general"]]})", "event h-tag is not a valid UUID: general"},
      {R"({"tags":{}})", "event missing 'tags' field"},
      {R"({})", "event missing 'tags' field"},
  };
  for (const auto& c : cases) {
    auto r = channel_id_from_event("E", parse_json(c.event));
    if (r) {
      EXPECT_EQ(r->str(), c.result) << c.event;
    } else {
      EXPECT_EQ(r.error().kind, CliError::Kind::Other);
      EXPECT_EQ(r.error().message, c.result) << c.event;
    }
  }
}

// The parent is always the event's own id, lowered from the upper-case input. The root comes from
// a root-marked e tag only when a reply-marked tag is also present; otherwise it is the reply
// target, or the event itself. Unmarked, 63-character and non-array tags are ignored. An
// unparsable id ("xyz") fails.
TEST(MessagesLookup, ThreadRefFromEvent) {
  const std::string P = kOther;
  struct Case {
    std::string tags;
    std::string root;  // expected root; the parent is always the event
  };
  const Case cases[] = {
      {"[]", kId},
      {R"([["e",")" + kRoot + R"(","","root"]])", kId},
      {R"([["e",")" + kRoot + R"(","","root"],["e",")" + P + R"(","","reply"]])", kRoot},
      {R"([["e",")" + P + R"(","","reply"]])", P},
      {R"([["e",")" + P + R"(","","reply"],["e",")" + kRoot + R"(",""]])", P},
      {R"([["e",")" + P.substr(1) + R"(","","reply"]])", kId},
      {R"([["e",")" + P + R"(",""]])", kId},
      {R"([["e",")" + kId + R"(","","reply"]])", kId},
      {R"([["e",")" + upper(kRoot) + R"(","","root"],["e",")" + P + R"(","","reply"]])", kRoot},
      {R"("nope")", kId},
  };
  for (const auto& c : cases) {
    auto r = thread_ref_from_event(upper(kId), parse_json(R"({"tags":)" + c.tags + "}"));
    ASSERT_TRUE(r) << c.tags;
    EXPECT_EQ(hex::encode(r->root), c.root) << c.tags;
    EXPECT_EQ(hex::encode(r->parent), kId) << c.tags;
  }
  EXPECT_FALSE(thread_ref_from_event("xyz", parse_json("{}")));
}

// With no link root, the root is read from the event's tags, giving kRoot. A link root must equal
// that value; kOther, the reply parent, is refused. An event in a different channel gives a Usage
// error naming both the id and the channel.
TEST(MessagesLookup, ThreadTarget) {
  const Uuid ch = *Uuid::parse("6fa459ea-ee8a-3ca4-894e-db77e160355e");
  const Uuid other = *Uuid::parse("7fa459ea-ee8a-3ca4-894e-db77e160355e");
  const auto ev = parse_json(R"({"tags":[["h","6fa459ea-ee8a-3ca4-894e-db77e160355e"],["e",")" + kRoot +
                             R"(","","root"],["e",")" + kOther + R"(","","reply"]]})");
  EXPECT_EQ(*resolve_thread_target(ch, kId, std::nullopt, ev), kRoot);
  EXPECT_EQ(*resolve_thread_target(ch, kId, kRoot, ev), kRoot);
  auto mismatch = resolve_thread_target(ch, kId, kOther, ev);
  ASSERT_FALSE(mismatch);
  EXPECT_EQ(mismatch.error().message, "Sorn message link thread root does not match the selected message");
  auto elsewhere = resolve_thread_target(other, kId, std::nullopt, ev);
  ASSERT_FALSE(elsewhere);
  EXPECT_EQ(elsewhere.error().kind, CliError::Kind::Usage);
  EXPECT_EQ(elsewhere.error().message,
            "event " + kId + " does not belong to channel 7fa459ea-ee8a-3ca4-894e-db77e160355e");
}

}  // namespace
}  // namespace sorn::cli::commands::messages
