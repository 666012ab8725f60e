/*
 * Checks parse_manifest against a table of accepted and refused texts, checks that accepted values
 * are kept as read, and checks the JSON form that to_json gives for parsed defaults. Each table
 * row goes through check. An empty expected error demands success, and a plain one must equal the
 * error text. One starting with '~' demands a JSON-kind error whose text starts with the reader's
 * prefix and contains the rest of the row string.
 */
#include "persona/manifest.h"

#include <gtest/gtest.h>

namespace sorn::persona {
namespace {

// The three required fields with non-blank values, meant to be wrapped in braces; "{" + kIdentity
// + "}" alone is accepted, so each row adds only what it tests.
const std::string kIdentity = R"("id":"p","name":"Pack","version":"1.0")";

struct Case {
  std::string text;
  std::string error;  // empty: accepted; a leading '~' marks a part of the message
};

void check(const Case& c) {
  auto r = parse_manifest(c.text);
  if (c.error.empty()) {
    // gtest builds the streamed message only when its check fails, so r.error() is reached only
    // when parsing failed.
    EXPECT_TRUE(r.has_value()) << c.text << ": " << r.error().text();
    return;
  }
  ASSERT_FALSE(r.has_value()) << c.text;
  const std::string text = r.error().text();
  // Only the part after the tilde has to appear. A lone "~" asks for nothing beyond a JSON-kind
  // error with the prefix, since finding an empty string always succeeds at position 0.
  if (c.error[0] == '~') {
    EXPECT_EQ(r.error().kind, ManifestError::Kind::Json) << c.text;
    // rfind from position 0 returns 0 exactly when the text starts with the prefix.
    EXPECT_EQ(text.rfind("failed to parse JSON: ", 0), 0u) << text;
    EXPECT_NE(text.find(c.error.substr(1)), std::string::npos) << c.text << " -> " << text;
  } else {
    // For example, a whitespace-only id must give exactly "missing required field: id (empty)".
    EXPECT_EQ(text, c.error) << c.text;
  }
}

TEST(ParseManifest, RulesTable) {
  // The rows show that all three required keys are checked for presence before any is checked for
  // blankness, so a blank id with no name reports name; null counts as absent, and a number counts
  // as a type error. In defaults, "respond_to" clashes with "triggers" even when that is null.
  // Unknown keys are skipped even when repeated. A leading byte-order mark or a second value after
  // the object is refused, while trailing whitespace is not.
  const Case cases[] = {
      // required keys: presence of all three before blankness
      {R"({"name":"n","version":"v"})", "missing required field: id"},
      {R"({"id":"  ","name":"n","version":"v"})", "missing required field: id (empty)"},
      {R"({"id":" ","version":"v"})", "missing required field: name"},
      {R"({"id":"i","name":"n"})", "missing required field: version"},
      {R"({"id":"i","name":"\t","version":"v"})", "missing required field: name (empty)"},
      {R"({"id":"i","name":"n","version":""})", "missing required field: version (empty)"},
      {R"({"id":null,"name":"n","version":"v"})", "missing required field: id"},
      {R"({"id":"i","name":"n","version":1})", "~invalid type"},
      // reading
      {"\xEF\xBB\xBF{" + kIdentity + "}", "~"},
      {"", "~"},
      {"{" + kIdentity + "} {}", "~"},
      {"{" + kIdentity + "} \n\t ", ""},
      {"[]", "~invalid type"},
      {"{" + kIdentity + R"(,"id":"again"})", "~duplicate field `id`"},
      {"{" + kIdentity + R"(,"personas":[],"personas":[]})", "~duplicate field `personas`"},
      {"{" + kIdentity + R"(,"x":1,"x":2})", ""},  // unknown keys are skipped, repeats included
      {"{" + kIdentity + R"(,"$schema":"s","repository":{"a":1}})", ""},
      // null rules
      {"{" + kIdentity + R"(,"description":null,"engines":null,"defaults":null,"mcp_config":null})", ""},
      {"{" + kIdentity + R"(,"personas":null})", "~invalid type: null"},
      {"{" + kIdentity + R"(,"keywords":null})", "~invalid type: null"},
      {"{" + kIdentity + R"(,"personas":["a",1]})", "~invalid type"},
      {"{" + kIdentity + R"(,"engines":{"sorn":">=1","other":1}})", ""},
      {"{" + kIdentity + R"(,"engines":{"sorn":"a","sorn":"b"}})", "~duplicate field `sorn`"},
      {"{" + kIdentity + R"(,"engines":[]})", "~invalid type"},
      // defaults
      {"{" + kIdentity + R"(,"defaults":{"temprature":1,"temperature":1}})", ""},
      {"{" + kIdentity + R"(,"defaults":{"max_context_tokens":-1}})", "~invalid type"},
      {"{" + kIdentity + R"(,"defaults":{"max_context_tokens":2.5}})", "~invalid type"},
      {"{" + kIdentity + R"(,"defaults":{"max_context_tokens":18446744073709551615}})", ""},
      {"{" + kIdentity + R"(,"defaults":{"temperature":"hot"}})", "~invalid type"},
      {"{" + kIdentity + R"(,"defaults":{"triggers":{},"respond_to":{}}})", "~duplicate field `triggers`"},
      {"{" + kIdentity + R"(,"defaults":{"triggers":null,"respond_to":{}}})", "~duplicate field `triggers`"},
      {"{" + kIdentity + R"(,"defaults":{"model":"a","model":"b"}})", "~duplicate field `model`"},
      {"{" + kIdentity + R"(,"defaults":{"triggers":{"mention":true,"mentions":null}}})", ""},
      {"{" + kIdentity + R"(,"defaults":{"triggers":{"keywords":null}}})", "~invalid type: null"},
      {"{" + kIdentity + R"(,"defaults":{"triggers":{"all_messages":"yes"}}})", "~invalid type"},
      {"{" + kIdentity + R"(,"defaults":{"triggers":{"mentions":true,"mentions":false}}})",
       "~duplicate field `mentions`"},
      {"{" + kIdentity + R"(,"defaults":{"thread_replies":1}})", "~invalid type"},
      {"{" + kIdentity + R"(,"defaults":{"subscribe":[1]}})", "~invalid type"},
      {"{" + kIdentity + R"(,"defaults":[]})", "~invalid type"},
  };
  // check's ASSERT returns only from check, so a failing row is reported and the loop still runs
  // the rest.
  for (const auto& c : cases) check(c);
}

// id and version keep their surrounding spaces: only whitespace-only values are refused, and
// stored values are not trimmed. A manifest with no personas key gives an empty list.
TEST(ParseManifest, ValuesStoredAsRead) {
  auto r = parse_manifest(
      R"({"id":" p ","name":"Pack","version":" 2 ","description":"D","author":"A","license":"MIT",
    "homepage":"h","keywords":["k"],"engines":{"sorn":">=0.1"},"personas":["a.md","b.md"],"pack_instructions":"i.md",
    "mcp_config":"m.json","hooks_config":"h.json"})");
  ASSERT_TRUE(r.has_value()) << r.error().text();
  EXPECT_EQ(r->id, " p ");
  EXPECT_EQ(r->version, " 2 ");
  EXPECT_EQ(r->personas, (std::vector<std::string>{"a.md", "b.md"}));
  EXPECT_EQ(r->engines->sorn, ">=0.1");
  EXPECT_EQ(r->pack_instructions, "i.md");
  EXPECT_EQ(r->mcp_config, "m.json");
  EXPECT_EQ(r->hooks_config, "h.json");
  EXPECT_FALSE(r->defaults.has_value());
  auto bare = parse_manifest("{" + kIdentity + "}");
  ASSERT_TRUE(bare.has_value());
  EXPECT_TRUE(bare->personas.empty());
}

// to_json writes keys in sorted order and a whole temperature as 1.0. It puts respond_to under
// triggers with keywords filled in as an empty list, and writes nothing for unknown keys or null
// values.
TEST(DefaultsJson, FormTable) {
  struct JsonCase {
    std::string defaults;
    std::string json;
  };
  const JsonCase cases[] = {
      {"{}", "{}"},
      {R"({"temperature":1})", R"({"temperature":1.0})"},
      {R"({"respond_to":{"mentions":false}})", R"({"triggers":{"keywords":[],"mentions":false}})"},
      {R"({"model":"a:b","max_context_tokens":9,"subscribe":["x"],"thread_replies":false,"broadcast_replies":true,"model2":1})",
       R"({"broadcast_replies":true,"max_context_tokens":9,"model":"a:b","subscribe":["x"],"thread_replies":false})"},
      {R"({"model":null,"triggers":null})", "{}"},
  };
  for (const auto& c : cases) {
    auto r = parse_manifest("{" + kIdentity + R"(,"defaults":)" + c.defaults + "}");
    ASSERT_TRUE(r.has_value()) << c.defaults << ": " << r.error().text();
    ASSERT_TRUE(r->defaults.has_value());
    EXPECT_EQ(json::dump(to_json(*r->defaults)), c.json) << c.defaults;
  }
}

}  // namespace
}  // namespace sorn::persona
