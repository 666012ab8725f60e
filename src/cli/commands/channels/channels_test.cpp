/*
 * Checks the channels command helpers case by case, each comparing exact output text or an exact
 * error message. Events and replies are parsed through doc(), which marks the test failed on a bad
 * parse and hands back an empty Doc. Commands that reach a relay run against a ClientFixture: its
 * scripted HTTP transport answers only the POST routes registered with on() and records every
 * request, so a test can check what was sent or that nothing was. CapturedOutput collects stdout
 * and stderr for take_stdout and take_stderr. Environment lookups go through fake_env, and each
 * test that uses it sets g_env in full before its calls.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>

#include "cli/commands/channels/from_template.h"
#include "cli/commands/channels/internal.h"
#include "cli/commands/channels/templates.h"
#include "cli/output.h"
#include "cli/temp_dir_for_tests.h"
#include "client/scripted_transport.h"

namespace sorn::cli::commands::channels {
namespace {

namespace tpl = channel_templates;

// A reply's text read as the commands read it; the Doc keeps the views alive.
json::Doc doc(std::string_view text) {
  // Parse takes an owned string, so the view is copied. On failure the test is marked failed with
  // the text, and an empty Doc lets the caller's own checks run on and fail.
  auto d = json::Doc::parse(std::string(text));
  EXPECT_TRUE(d.has_value()) << text;
  return d ? std::move(*d) : json::Doc();
}

// Renders one event's metadata in the chosen form. The Out is flushed before the string is
// returned, as every use of json::Out here does.
std::string metadata_text(std::string_view event, MetadataForm form) {
  const json::Doc d = doc(event);
  std::string text;
  json::Out out([&](std::string_view piece) { text.append(piece); });
  write_channel_metadata(out, d.root(), form);
  out.flush();
  return text;
}

TEST(ChannelTtl, RangeAndMessages) {
  struct Case {
    std::int64_t in;
    const char* error;  // nullptr: accepted
  };
  // The bounds are 1 and 2147483647 (INT32_MAX). Zero and negative values get the positive-number
  // message, which quotes the input. 2147483648 is the first value that gets the too-large
  // message.
  const Case cases[] = {
      {1, nullptr},
      {2147483647, nullptr},
      {0, "--ttl must be a positive number of seconds (got: 0)"},
      {-1, "--ttl must be a positive number of seconds (got: -1)"},
      {2147483648, "--ttl is too large (max 2147483647 seconds)"},
  };
  for (const auto& c : cases) {
    auto r = validate_ttl_seconds(c.in);
    if (!c.error) {
      ASSERT_TRUE(r) << c.in;
      EXPECT_EQ(*r, c.in);
    } else {
      ASSERT_FALSE(r) << c.in;
      EXPECT_EQ(r.error().kind, CliError::Kind::Usage);
      EXPECT_EQ(r.error().message, c.error);
    }
  }
}

// A summary needs an object whose tags array holds a string d value and a string name. The t tag
// sets channel_type. The presence of public or private sets visibility, and the later tag wins.
// Archived is true only for the exact value "true". Ttl reads as a signed 64-bit number and allows
// a leading plus; text or overflow gives null. A later tag with no value clears an earlier one:
// about "a" followed by a bare about gives null. Malformed tags such as [], [5,"x"] or "junk" are
// skipped.
TEST(ChannelSummary, FromEventCases) {
  struct Case {
    const char* event;
    const char* summary;  // nullptr: none
  };
  const Case cases[] = {
      {R"({"tags":[["d","c1"],["name","General"]]})",
       R"({"channel_id":"c1","name":"General","channel_type":null,"visibility":null,"archived":false,"about":null,"topic":null,"purpose":null,"ttl_seconds":null})"},
      {R"({"tags":[["d","c1"],["name","n"],["t","forum"],["public"],["private","x"],["archived","true"],["about","a"],["topic","t"],["purpose","p"],["ttl","-5"]]})",
       R"({"channel_id":"c1","name":"n","channel_type":"forum","visibility":"private","archived":true,"about":"a","topic":"t","purpose":"p","ttl_seconds":-5})"},
      {R"({"tags":[["d","c1"],["name","n"],["archived","TRUE"],["ttl","abc"]]})",
       R"({"channel_id":"c1","name":"n","channel_type":null,"visibility":null,"archived":false,"about":null,"topic":null,"purpose":null,"ttl_seconds":null})"},
      {R"({"tags":[["d","c1"],["name","n"],["ttl","+7"],["about","a"],["about"]]})",
       R"({"channel_id":"c1","name":"n","channel_type":null,"visibility":null,"archived":false,"about":null,"topic":null,"purpose":null,"ttl_seconds":7})"},
      {R"({"tags":[["d","c1"],["name","n"],["ttl","99999999999999999999"],[],[5,"x"],"junk"]})",
       R"({"channel_id":"c1","name":"n","channel_type":null,"visibility":null,"archived":false,"about":null,"topic":null,"purpose":null,"ttl_seconds":null})"},
      {R"({"tags":[["d","c1"]]})", nullptr},
      {R"({"tags":[["name","n"]]})", nullptr},
      {R"({"tags":[["d","c1"],["name",5]]})", nullptr},
      {R"({"tags":{}})", nullptr},
      {R"([])", nullptr},
  };
  for (const auto& c : cases) {
    const json::Doc d = doc(c.event);
    auto s = ChannelSummary::from_event(d.root());
    if (!c.summary) {
      EXPECT_FALSE(s.has_value()) << c.event;
      continue;
    }
    ASSERT_TRUE(s.has_value()) << c.event;
    std::string text;
    json::Out out([&](std::string_view piece) { text.append(piece); });
    s->write(out);
    out.flush();
    EXPECT_EQ(text, c.summary) << c.event;
  }
}

TEST(ChannelSearch, NameMatches) {
  struct Case {
    const char* name;
    const char* query;
    bool exact;
    bool match;
  };
  // Without exact, a name matches when it contains the lowered query, ignoring ASCII case. The
  // query is not trimmed, so " dev" needs a space before the match, and an empty query matches
  // every name. With exact, the whole name must be equal apart from ASCII case, so "Été" and "été"
  // differ.
  const Case cases[] = {
      {"DevOps", "dev", false, true},
      {"my-dev", "dev", false, true},
      {"DEV", "dev", true, true},
      {"dev", "dev", true, true},
      {"devops", "dev", true, false},
      {"anything", "", false, true},
      {"a Dev b", " dev", false, true},
      {"adev", " dev", false, false},
      {"\xC3\x89t\xC3\xA9", "\xC3\xA9t\xC3\xA9", true, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(name_matches(c.name, c.query, c.exact), c.match) << c.name << "/" << c.query;
}

// The whole output of a search on one reply: selection, order (name, then id, then the relay's order),
// the printed keys and values, and the errors.
TEST(ChannelSearch, PrintsWhatTheReplyHolds) {
  // 64 hex digits: the paging cursor of a full page reads the last event's id.
  const std::string hex_id(64, 'a');
  // When error is set, kind is compared too. It defaults to Other, and a Usage kind also means no
  // request may be sent.
  struct Case {
    const char* name;
    std::string reply;
    SearchArgs args;
    std::string out;    // stdout; unused when error is set
    const char* error;  // the error's message, nullptr: none
    CliError::Kind kind = CliError::Kind::Other;
  };
  // This is the shared tail of every printed summary whose optional fields are all absent and
  // which is not archived.
  const std::string none =
      R"("channel_type":null,"visibility":null,"archived":false,"about":null,"topic":null,"purpose":null,"ttl_seconds":null})";
  // Output is sorted by name compared as unsigned bytes, so "Dev" comes before "dev" and "édev"
  // comes last because its first byte is 0xC3. Ties go by id ("C9" before "c2"), then by reply
  // order. Among unreadable records, a later bare d drops c, a null name drops e, and archived h
  // is left out unless include_archived is set. For i, archived "no" overrides the earlier "true".
  // With a duplicate tags key, the last copy counts, so j is dropped and k is kept. A fractional
  // created_at or a non-string id gives no cursor, and the read ends complete.
  const Case cases[] = {
      {"empty reply", "[]", {"dev"}, "[]\n", nullptr},
      {"names then ids, bytes unsigned, case kept",
       R"([{"tags":[["d","c3"],["name","dev"]]},{"tags":[["d","c1"],["name","\u00e9dev"]]},)"
       R"({"tags":[["d","c2"],["name","dev"]]},{"tags":[["d","c0"],["name","Dev"]]},)"
       R"({"tags":[["d","C9"],["name","dev"]]}])",
       {"dev"},
       R"([{"channel_id":"c0","name":"Dev",)" + none + R"(,{"channel_id":"C9","name":"dev",)" + none +
           R"(,{"channel_id":"c2","name":"dev",)" + none + R"(,{"channel_id":"c3","name":"dev",)" + none +
           ",{\"channel_id\":\"c1\",\"name\":\"\xC3\xA9"
           "dev\"," +
           none + "]\n",
       nullptr},
      {"equal name and id keep the relay's order",
       R"([{"tags":[["d","c"],["name","x dev"],["about","second"]]},{"tags":[["d","b"],["name","x dev"]]},)"
       R"({"tags":[["d","c"],["name","x dev"],["about","third"]]}])",
       {"DEV"},
       R"([{"channel_id":"b","name":"x dev",)" + none +
           R"(,{"channel_id":"c","name":"x dev","channel_type":null,"visibility":null,"archived":false,"about":"second","topic":null,"purpose":null,"ttl_seconds":null})"
           R"(,{"channel_id":"c","name":"x dev","channel_type":null,"visibility":null,"archived":false,"about":"third","topic":null,"purpose":null,"ttl_seconds":null}])"
           "\n",
       nullptr},
      {"every field, last tag wins, escapes decoded",
       R"([{"id":"e","tags":[["d","c1"],["name","old"],["name","dev \"q\" \/ \u00e9"],["t","forum"],["t","stream"],)"
       R"(["public"],["private","x"],["archived","false"],["about","a\nb"],["topic","t\u0001"],["purpose",""],)"
       R"(["ttl","-9223372036854775808"],["extra","x"]],"content":"ignored"}])",
       {"DEV"},
       "[{\"channel_id\":\"c1\",\"name\":\"dev \\\"q\\\" / \xC3\xA9\",\"channel_type\":\"stream\","
       "\"visibility\":\"private\",\"archived\":false,\"about\":\"a\\nb\",\"topic\":\"t\\u0001\",\"purpose\":"
       "\"\","
       "\"ttl_seconds\":-9223372036854775808}]\n",
       nullptr},
      // Bytes a string may hold unescaped are printed as they are.
      {"raw bytes as they stand",
       "[{\"tags\":[[\"d\",\"c\\u007f\"],[\"name\",\"dev\x7f\xE2\x80\xA8\xF0\x9F\x98\x80\"],"
       "[\"about\",\"\\ud83d\\ude00 \\u2028\"]]}]",
       {"dev"},
       "[{\"channel_id\":\"c\x7f\",\"name\":\"dev\x7f\xE2\x80\xA8\xF0\x9F\x98\x80\",\"channel_type\":null,"
       "\"visibility\":null,\"archived\":false,\"about\":\"\xF0\x9F\x98\x80 \xE2\x80\xA8\",\"topic\":null,"
       "\"purpose\":null,\"ttl_seconds\":null}]\n",
       nullptr},
      {"ttl forms and tags without values",
       R"([{"tags":[["d","a"],["name","dev"],["ttl","+7"],["about","x"],["about"],["t",3],["topic"]]},)"
       R"({"tags":[["d","b"],["name","dev"],["ttl","1"],["ttl","++1"]]},)"
       R"({"tags":[["d","c"],["name","dev"],["ttl","9223372036854775808"]]},)"
       R"({"tags":[["d","d"],["name","dev"],["ttl"," 5"]]},)"
       R"({"tags":[["d","e"],["name","dev"],["ttl","0"],["public"],["archived"]]}])",
       {"dev"},
       R"([{"channel_id":"a","name":"dev","channel_type":null,"visibility":null,"archived":false,"about":null,"topic":null,"purpose":null,"ttl_seconds":7})"
       R"(,{"channel_id":"b","name":"dev",)" +
           none + R"(,{"channel_id":"c","name":"dev",)" + none + R"(,{"channel_id":"d","name":"dev",)" +
           none +
           R"(,{"channel_id":"e","name":"dev","channel_type":null,"visibility":"public","archived":false,"about":null,"topic":null,"purpose":null,"ttl_seconds":0}])"
           "\n",
       nullptr},
      {"records that do not match or cannot be read",
       R"([1,"x",null,[],{},{"tags":{}},{"tags":[["d","a"]]},{"tags":[["name","dev"]]},)"
       R"({"tags":[["d","b"],["name",5]]},{"tags":[["d",1],["name","dev"]]},)"
       R"({"tags":[["d","c"],["name","dev"],["d"]]},{"tags":[["d","e"],["name","dev"],["name",null]]},)"
       R"({"tags":[["d","f"],["name","ops"]]},{"tags":[["d","g"],["name","de v"]]},)"
       R"({"tags":[["d","h"],["name","dev"],["archived","true"]]},)"
       R"({"tags":[["d","i"],["name","dev"],["archived","true"],["archived","no"]]},)"
       R"({"tags":[["d","j"],["name","dev"]],"tags":5},)"
       R"({"tags":5,"tags":[1,[],[7],"d",["d","k"],["name","dev"]]}])",
       {"dev"},
       R"([{"channel_id":"i","name":"dev",)" + none + R"(,{"channel_id":"k","name":"dev",)" + none + "]\n",
       nullptr},
      {"archived kept on request",
       R"([{"tags":[["d","h"],["name","dev"],["archived","true"]]},{"tags":[["d","g"],["name","dev"]]}])",
       {"dev", false, true},
       R"([{"channel_id":"g","name":"dev",)" + none +
           R"(,{"channel_id":"h","name":"dev","channel_type":null,"visibility":null,"archived":true,"about":null,"topic":null,"purpose":null,"ttl_seconds":null}])"
           "\n",
       nullptr},
      {"exact ignores ASCII case only",
       R"([{"tags":[["d","a"],["name","DEV"]]},{"tags":[["d","b"],["name","devops"]]},)"
       R"({"tags":[["d","c"],["name","\u00c9t\u00e9"]]},{"tags":[["d","d"],["name","\u00e9t\u00e9"]]}])",
       {"Dev", true},
       R"([{"channel_id":"a","name":"DEV",)" + none + "]\n",
       nullptr},
      {"query lowered, spaces kept",
       R"([{"tags":[["d","a"],["name","A Dev b"]]},{"tags":[["d","b"],["name","adev"]]}])",
       {" DEV"},
       R"([{"channel_id":"a","name":"A Dev b",)" + none + "]\n",
       nullptr},
      // The limit is what is asked of the relay; a full page ends the read and all of it is printed.
      {"a full page at the limit is printed whole",
       R"([{"tags":[["d","z"],["name","dev"]]},{"tags":[["d","y"],["name","dev"]]},)"
       R"({"created_at":5,"id":")" +
           hex_id + R"(","tags":[["d","x"],["name","dev"]]}])",
       {"dev", false, false, 2},
       R"([{"channel_id":"x","name":"dev",)" + none + R"(,{"channel_id":"y","name":"dev",)" + none +
           R"(,{"channel_id":"z","name":"dev",)" + none + "]\n",
       nullptr},
      // The read has what it asked for: a last element that gives no cursor ends it, complete.
      {"a full page at the limit without a cursor",
       R"([{"tags":[["d","z"],["name","dev"]]}])",
       {"dev", false, false, 1},
       R"([{"channel_id":"z","name":"dev",)" + none + "]\n",
       nullptr},
      {"a full page at the limit whose last created_at is fractional",
       R"([{"created_at":5,"id":")" + hex_id + R"(","tags":[["d","z"],["name","dev"]]},)"
       R"({"created_at":1.5,"id":")" + hex_id + R"(","tags":[["d","y"],["name","dev"]]}])",
       {"dev", false, false, 2},
       R"([{"channel_id":"y","name":"dev",)" + none + R"(,{"channel_id":"z","name":"dev",)" + none + "]\n",
       nullptr},
      {"a full page at the limit whose last created_at is given twice, the last copy fractional",
       R"([{"created_at":5,"id":")" + hex_id + R"(","tags":[["d","z"],["name","dev"]]},)"
       R"({"created_at":4,"id":")" + hex_id + R"(","tags":[["d","y"],["name","dev"]],"created_at":1.5}])",
       {"dev", false, false, 2},
       R"([{"channel_id":"y","name":"dev",)" + none + R"(,{"channel_id":"z","name":"dev",)" + none + "]\n",
       nullptr},
      {"a full page at the limit whose last id is given last as a number",
       R"([{"created_at":5,"id":")" + hex_id + R"(","tags":[["d","z"],["name","dev"]]},)"
       R"({"created_at":4,"id":")" + hex_id + R"(","tags":[["d","y"],["name","dev"]],"id":7}])",
       {"dev", false, false, 2},
       R"([{"channel_id":"y","name":"dev",)" + none + R"(,{"channel_id":"z","name":"dev",)" + none + "]\n",
       nullptr},
      {"reply not JSON",
       "[{",
       {"dev"},
       "",
       "failed to parse query response: EOF while parsing an object at line 1 column 2"},
      {"reply not an array",
       R"({"tags":[]})",
       {"dev"},
       "",
       "failed to parse query response: invalid type: expected a sequence"},
      {"empty query", "", {""}, "", "--query cannot be empty", CliError::Kind::Usage},
      {"blank query", "", {" \t\n"}, "", "--query cannot be empty", CliError::Kind::Usage},
  };
  // A fresh fixture is made for each case, so each case's request list holds only its own traffic.
  for (const auto& c : cases) {
    client::testing::ClientFixture f;
    // A usage error is found before anything is asked of the relay.
    const bool asks = c.kind != CliError::Kind::Usage;
    // The relay route is registered only for cases expected to send. A usage case that sent anyway
    // would reach an unregistered route and leave a request recorded.
    if (asks) f.http->on("POST", "http://relay.test/query", client::testing::status(200, c.reply));
    auto client = f.make();
    CapturedOutput output;
    auto r = cmd_search_channels(client, c.args);
    if (!asks) EXPECT_TRUE(f.http->requests.empty()) << c.name;
    if (c.error) {
      ASSERT_FALSE(r) << c.name;
      EXPECT_EQ(r.error().kind, c.kind) << c.name;
      EXPECT_EQ(r.error().message, c.error) << c.name;
      EXPECT_EQ(output.take_stdout(), "") << c.name;
      continue;
    }
    ASSERT_TRUE(r) << c.name << ": " << r.error().message;
    EXPECT_EQ(output.take_stdout(), c.out) << c.name;
    ASSERT_EQ(f.http->requests.size(), 1u) << c.name;
    // The search sends one filter for kind 39000 with a limit of min(args.limit, 500). For
    // example, the default of 1000 is sent as 500, and a limit of 2 is sent as 2.
    const auto body = json::parse(*f.http->requests[0].body);
    ASSERT_TRUE(body) << c.name;
    EXPECT_EQ(json::dump(*body),
              R"([{"kinds":[39000],"limit":)" + std::to_string(std::min(c.args.limit, 500u)) + "}]")
        << c.name;
  }
}

// Unlike the summary, metadata takes the first about ("a", not "b"). Keys come out in alphabetical
// order. Compact has only channel_id and name, and WithPubkey adds pubkey. A negative created_at
// prints as 0, a non-string d prints as "", and a non-object event gives empty values for every
// key.
TEST(ChannelMetadata, Extract) {
  const char* event =
      R"({"created_at":17,"tags":[["d","x"],["name","n"],["about","a"],["about","b"]],"pubkey":"p"})";
  EXPECT_EQ(metadata_text(event, MetadataForm::Full),
            R"({"channel_id":"x","created_at":17,"description":"a","name":"n"})");
  EXPECT_EQ(metadata_text(event, MetadataForm::WithPubkey),
            R"({"channel_id":"x","created_at":17,"description":"a","name":"n","pubkey":"p"})");
  EXPECT_EQ(metadata_text(event, MetadataForm::Compact), R"({"channel_id":"x","name":"n"})");
  EXPECT_EQ(metadata_text(R"({"created_at":-3,"tags":[["d",1]]})", MetadataForm::Full),
            R"({"channel_id":"","created_at":0,"description":"","name":""})");
  EXPECT_EQ(metadata_text(R"([1,2])", MetadataForm::WithPubkey),
            R"({"channel_id":"","created_at":0,"description":"","name":"","pubkey":""})");
  EXPECT_EQ(metadata_text(R"({"tags":[["name","caf\u00e9 \"x\""]]})", MetadataForm::Compact),
            "{\"channel_id\":\"\",\"name\":\"caf\xC3\xA9 \\\"x\\\"\"}");
}

TEST(ChannelReply, RefusedWritesAreErrors) {
  struct Case {
    const char* body;
    bool ambiguous;
    const char* error;  // nullptr: accepted
  };
  // Only a JSON boolean true for accepted counts: the string "true" is refused with an empty
  // message. A duplicate refusal passes only when the submit is marked ambiguous. A body that is
  // not JSON gets its own message, quoting the text in parentheses.
  const Case cases[] = {
      {R"({"accepted":true,"message":""})", false, nullptr},
      {R"({"accepted":false,"message":"blocked: not a member"})", false,
       "relay rejected event: blocked: not a member"},
      {R"({"accepted":"true"})", false, "relay rejected event: "},
      {R"({"accepted":false,"message":"duplicate: already have this event"})", true, nullptr},
      {R"({"accepted":false,"message":"duplicate: already have this event"})", false,
       "relay rejected event: duplicate: already have this event"},
      // Not JSON is no refusal: named for what it is, so that nobody resends a write that may be stored.
      {"ok", false, "relay response is not JSON: expected value at line 1 column 1 (ok)"},
  };
  for (const auto& c : cases) {
    auto reply = client::SubmitReply::of(c.body, c.ambiguous, "");
    auto r = accepted_reply(reply);
    if (!c.error) {
      EXPECT_TRUE(r) << c.body;
    } else {
      ASSERT_FALSE(r) << c.body;
      EXPECT_EQ(r.error().kind, CliError::Kind::Other);
      EXPECT_EQ(r.error().message, c.error);
    }
  }
}

// ---- templates ---------------------------------------------------------------------------------------

TEST(ChannelTemplates, ParseCases) {
  struct Case {
    const char* text;
    const char* error;  // substring of the reader's message; nullptr: parses
  };
  // An empty error string matches any message, so the BOM and "[" cases only check that the parse
  // fails. Unknown fields are ignored even when repeated, while a repeated name field is an error.
  // Null is refused for channel_type and agents but accepted for description and canvas_template.
  const Case cases[] = {
      {"[]", nullptr},
      {R"([{"name":"a","x":{"y":[1]},"agents":{"zz":1,"teams":[{"teamId":"t","other":null}]}}])", nullptr},
      {R"([{"name":"a","description":null,"canvas_template":null}])", nullptr},
      {R"({"name":"a"})", "expected a sequence"},
      {R"([{"description":"x"}])", "missing field `name`"},
      {R"([{"name":"a","name":"b"}])", "duplicate field `name`"},
      {R"([{"name":"a","unknown":1,"unknown":2}])", nullptr},
      {R"([{"name":"a","channel_type":null}])", "invalid type: null, expected a string"},
      {R"([{"name":"a","visibility":3}])", "invalid type: number, expected a string"},
      {R"([{"name":"a","agents":{"teams":[{}]}}])", "missing field `teamId`"},
      {R"([{"name":"a","agents":{"personas":[{"personaId":1}]}}])", "invalid type: number"},
      {R"([{"name":"a","agents":null}])", "invalid type: null"},
      {"\xEF\xBB\xBF[]", ""},
      {"[", ""},
  };
  for (const auto& c : cases) {
    auto r = tpl::parse_templates(c.text);
    if (!c.error) {
      EXPECT_TRUE(r) << c.text << ": " << (r ? "" : r.error());
    } else {
      ASSERT_FALSE(r) << c.text;
      EXPECT_NE(r.error().find(c.error), std::string::npos) << r.error();
    }
  }
  // Omitted fields default to "stream" and "open". An unknown channel_type such as "nonsense" is
  // kept as written, not refused.
  auto r = tpl::parse_templates(
      R"([{"name":"T","agents":{"personas":[{"personaId":"p1"}],"teams":[{"teamId":"t1"}]}},{"name":"U","channel_type":"nonsense","description":"d","canvas_template":"c"}])");
  ASSERT_TRUE(r);
  ASSERT_EQ(r->size(), 2u);
  EXPECT_EQ((*r)[0].channel_type, "stream");
  EXPECT_EQ((*r)[0].visibility, "open");
  EXPECT_FALSE((*r)[0].description.has_value());
  ASSERT_EQ((*r)[0].agents.personas.size(), 1u);
  EXPECT_EQ((*r)[0].agents.personas[0].persona_id, "p1");
  EXPECT_EQ((*r)[0].agents.teams[0].team_id, "t1");
  EXPECT_EQ((*r)[1].channel_type, "nonsense");
  EXPECT_EQ((*r)[1].description, "d");
  EXPECT_EQ((*r)[1].canvas_template, "c");
}

using test_support::TempDir;

TEST(ChannelTemplates, FindAndErrors) {
  TempDir dir;
  const std::string file =
      dir.write("t.json", R"([{"name":"Alpha","description":"first"},{"name":"alpha"},{"name":"Étude"}])");
  auto a = tpl::find_template(file, "ALPHA");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->description, "first");
  EXPECT_TRUE(tpl::find_template(file, "étude").error().message.find("no channel template named 'étude'") ==
              0);

  auto missing = tpl::find_template(file, " alpha");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, CliError::Kind::NotFound);
  EXPECT_EQ(missing.error().message, "no channel template named ' alpha' (available: Alpha, alpha, Étude)");

  const std::string empty = dir.write("e.json", "[]");
  EXPECT_EQ(tpl::find_template(empty, "x").error().message,
            "no channel template named 'x' (available: <none>)");

  auto none = tpl::find_template(dir.path.string() + "/absent.json", "x");
  EXPECT_EQ(none.error().kind, CliError::Kind::NotFound);
  EXPECT_EQ(none.error().message,
            "no channel templates store found at " + dir.path.string() +
                "/absent.json (create a template in Sorn Desktop first, or pass --templates-file)");
  EXPECT_EQ(tpl::find_template("", "x").error().message,
            "no channel templates store found at  (create a template in Sorn Desktop first, or pass "
            "--templates-file)");

  auto folder = tpl::load_templates(dir.path.string());
  EXPECT_EQ(folder.error().kind, CliError::Kind::Other);
  EXPECT_EQ(folder.error().message.rfind("failed to read " + dir.path.string() + ": ", 0), 0u)
      << folder.error().message;

  const std::string latin1 = dir.write("l.json", "[{\"name\":\"\xE9\"}]");
  EXPECT_EQ(tpl::load_templates(latin1).error().message.rfind("failed to read " + latin1 + ": ", 0), 0u);

  const std::string bad = dir.write("b.json", R"([{"name":"a","agents":{"teams":[{}]}}])");
  auto parsed = tpl::load_templates(bad);
  EXPECT_EQ(parsed.error().kind, CliError::Kind::Other);
  EXPECT_EQ(parsed.error().message.rfind("failed to parse " + bad + ": missing field `teamId`", 0), 0u)
      << parsed.error().message;
}

std::map<std::string, std::string> g_env;
// Stands in for getenv and returns nullptr for unset names. The returned pointer stays valid only
// while g_env is unchanged.
const char* fake_env(const char* name) {
  auto it = g_env.find(name);
  return it == g_env.end() ? nullptr : it->second.c_str();
}

TEST(ChannelTemplates, ResolvePath) {
  // XDG_DATA_HOME is used only when it is absolute, and its trailing slash is not doubled. A
  // relative value falls back to HOME/.local/share. An explicit path is returned as given, with no
  // expansion of a leading ~.
  g_env = {{"XDG_DATA_HOME", "/data/"}, {"HOME", "/home/u"}};
  EXPECT_EQ(*tpl::resolve_templates_path(std::nullopt, fake_env),
            "/data/com.sorn.desktop/templates/channel-templates.json");
  g_env = {{"XDG_DATA_HOME", "relative"}, {"HOME", "/home/u"}};
  EXPECT_EQ(*tpl::resolve_templates_path(std::nullopt, fake_env),
            "/home/u/.local/share/com.sorn.desktop/templates/channel-templates.json");
  g_env = {{"HOME", "/home/u"}};
  EXPECT_EQ(*tpl::resolve_templates_path(std::string("~/x.json"), fake_env), "~/x.json");
  g_env.clear();
  // An empty HOME counts as unset, so the lookup goes to the user database. Either outcome is
  // accepted, because its contents vary by machine.
  g_env["HOME"] = "";
  // Falls back to the user database; whatever it holds, the tail is fixed.
  auto fallback = tpl::resolve_templates_path(std::nullopt, fake_env);
  if (fallback) {
    EXPECT_NE(fallback->find("/.local/share/com.sorn.desktop/templates/channel-templates.json"),
              std::string::npos);
  } else {
    EXPECT_EQ(fallback.error().message, "could not resolve platform app-data directory");
  }
}

// ---- roster ------------------------------------------------------------------------------------------

TEST(ChannelRoster, Finalize) {
  // Writer has k1 and K2, and K2 is archived, so only k1 is live. Critic has k3. Ghost has no
  // instances and gets "no live instances". Gone's only key, k4, is archived, so it gets "all
  // instances archived". Members and skips follow the order of wanted, and the archive list lists
  // K2 before k4.
  const std::vector<std::string> wanted = {"writer", "critic", "ghost", "gone"};
  const std::vector<AgentInstance> instances = {
      {"writer", "k1"}, {"writer", "K2"}, {"critic", "k3"}, {"gone", "k4"}};
  auto r = finalize_roster_resolution(wanted, instances, std::vector<std::string>{"K2", "k4"});
  ASSERT_TRUE(r);
  ASSERT_EQ(r->members.size(), 2u);
  EXPECT_EQ(r->members[0].pubkey, "k1");
  EXPECT_EQ(r->members[1].pubkey, "k3");
  ASSERT_EQ(r->archived_excluded.size(), 2u);
  EXPECT_EQ(r->archived_excluded[0].pubkey, "K2");
  ASSERT_EQ(r->skipped.size(), 2u);
  EXPECT_EQ(r->skipped[0].persona_id, "ghost");
  EXPECT_EQ(r->skipped[0].reason, "no live instances");
  EXPECT_EQ(r->skipped[1].reason, "all instances archived");
  EXPECT_FALSE(r->warning);

  // Keys compare as written: "k2" does not archive "K2", so writer has two live instances.
  auto dup = finalize_roster_resolution(wanted, instances, std::vector<std::string>{"k2"});
  ASSERT_FALSE(dup);
  EXPECT_EQ(dup.error().kind, CliError::Kind::Usage);
  EXPECT_EQ(dup.error().message,
            "persona 'writer' has 2 live instances for this owner (k1, K2); pass a template with a single "
            "instance per "
            "persona, or resolve the duplicate in Sorn Desktop before creating the channel");

  // When the archive snapshot fails, roster resolution goes on without filtering, so writer again
  // has two live instances. The resulting error carries the warning as a suffix, and the warning
  // is also printed as one JSON line on stderr, with nothing on stdout.
  CapturedOutput output;
  CliResult<std::vector<std::string>> failed = unexpected(CliError::other("boom"));
  auto warned = finalize_roster_resolution(wanted, instances, failed);
  ASSERT_FALSE(warned);
  const std::string suffix =
      " (warning: archived-identities snapshot untrusted, proceeding without archive filtering: boom)";
  const std::string& message = warned.error().message;
  ASSERT_GT(message.size(), suffix.size());
  EXPECT_EQ(message.substr(message.size() - suffix.size()), suffix);
  EXPECT_EQ(message.rfind("persona 'writer' has 2 live instances", 0), 0u);
  EXPECT_EQ(output.take_stderr(),
            "{\"warning\":\"archived-identities snapshot untrusted, proceeding without archive filtering: "
            "boom\"}\n");
  EXPECT_EQ(output.take_stdout(), "");
}

TEST(ChannelRoster, Report) {
  RosterResolution r;
  r.warning = "w";
  r.skipped.push_back({"p", "no live instances"});
  r.archived_excluded.push_back({"q", "k"});
  // The dump sorts keys alphabetically. Each member failure carries the persona, the pubkey and
  // the relay's error text.
  const auto report = build_template_report("c", "T", "partial", true, {{"a", "ka"}},
                                            {{{"b", "kb"}, "relay rejected event: no"}}, r);
  EXPECT_EQ(
      json::dump(report),
      R"({"archive_state_warning":"w","archived_excluded":[{"persona_id":"q","pubkey":"k"}],"canvas_applied":true,)"
      R"("channel_id":"c","member_failures":[{"error":"relay rejected event: no","persona_id":"b","pubkey":"kb"}],)"
      R"("members_added":[{"persona_id":"a","pubkey":"ka"}],"skipped":[{"persona_id":"p","reason":"no live instances"}],)"
      R"("status":"partial","template":"T"})");
}

// A creation the relay refuses ends the command: no canvas and no member events follow.
TEST(ChannelFromTemplate, RefusedCreationStops) {
  TempDir dir;
  const std::string file = dir.write("t.json", R"([{"name":"T","canvas_template":"hello {channel.name}"}])");
  // Only the events route is answered. A single recorded request shows that the refused creation
  // was the only event sent.
  client::testing::ClientFixture f;
  f.http->on("POST", "http://relay.test/events",
             client::testing::status(
                 200, R"({"accepted":false,"message":"blocked: no channels for you"})"));
  auto client = f.make();
  CreateArgs a;
  a.name = "x";
  a.template_name = "t";
  a.templates_file = file;
  CapturedOutput output;
  auto r = cmd_create_channel_from_template(client, a);
  EXPECT_EQ(output.take_stdout(), "");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, CliError::Kind::Other);
  EXPECT_EQ(r.error().message, "relay rejected event: blocked: no channels for you");
  EXPECT_EQ(f.http->requests.size(), 1u);
}

TEST(ChannelPolicy, AllowList) {
  client::testing::ClientFixture f;
  auto client = f.make();
  // The refusal message quotes the variable's raw value, spaces and trailing comma included.
  // "ANYONE" fails the spelling check instead of the allow list, so spelling is checked first, and
  // in neither case is any request sent.
  g_env = {{"SORN_ACP_ALLOWED_CHANNEL_ADD_POLICIES", " nobody , owner_only ,"}};
  auto r = cmd_set_add_policy(client, {"anyone"}, fake_env);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message,
            "channel_add_policy 'anyone' is not permitted on this deployment "
            "(SORN_ACP_ALLOWED_CHANNEL_ADD_POLICIES= nobody , owner_only ,)");
  EXPECT_EQ(cmd_set_add_policy(client, {"ANYONE"}, fake_env).error().message,
            "--policy must be 'anyone', 'owner_only', or 'nobody' (got: ANYONE)");
  EXPECT_TRUE(f.http->requests.empty());
}

}  // namespace
}  // namespace sorn::cli::commands::channels
