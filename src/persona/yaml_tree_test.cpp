/*
 * Checks the YAML reader and the scalar resolver through their public calls only. Scalar cases are
 * written as the value of a one-key mapping, parsed, and resolved, so each case also runs the
 * reader's tagging and styling of that node. The document tests cover the empty-stream result,
 * refusals with the words their messages must contain, alias sharing, and the depth and expansion
 * bounds with their default values.
 */
#include "persona/yaml_tree.h"

#include <gtest/gtest.h>

#include <cmath>

namespace sorn::persona::yaml {
namespace {

// Returns the value of key "v", or null when parsing fails or gives no mapping; the parse failure
// is already recorded as a test failure, and the caller's ASSERT_NE stops the case.
NodePtr value_of(const std::string& doc) {
  auto parsed = parse_document("v: " + doc + "\n");
  EXPECT_TRUE(parsed.has_value()) << doc;
  if (!parsed || !*parsed || !(*parsed)->is_mapping()) return nullptr;
  return (*parsed)->entries.at(0).second;
}

// One expected resolution; only the fields for the expected type are compared, so the rest may
// keep their defaults.
struct ScalarCase {
  const char* text;  // as written after "v: "
  ScalarType type;
  double number = 0;      // Int and Float
  // Shared by two types: for Bool it is Resolved::boolean, for Null it is Resolved::empty (true
  // only when nothing was written, as for "" and "!!null ''").
  bool flag = false;      // Bool value; Null: nothing written
  // Defaults to true so that only the one over-range case has to say otherwise.
  bool fits_u64 = true;   // Int
  bool negative = false;  // Int
};

TEST(YamlScalar, ResolutionTable) {
  // Each row is positional: {"-5", Int, -5, false, true, true} reads as number -5, flag unused,
  // fits_u64 true, negative true.
  const ScalarCase cases[] = {
      // nulls, and nothing told from ~
      {"", ScalarType::Null, 0, true},
      {"~", ScalarType::Null},
      {"null", ScalarType::Null},
      {"Null", ScalarType::Null},
      {"NULL", ScalarType::Null},
      {"nULL", ScalarType::String},
      {"'~'", ScalarType::String},
      {"\"null\"", ScalarType::String},
      {"!!null ''", ScalarType::Null, 0, true},
      // booleans: six words only
      {"true", ScalarType::Bool, 0, true},
      {"True", ScalarType::Bool, 0, true},
      {"TRUE", ScalarType::Bool, 0, true},
      {"false", ScalarType::Bool, 0, false},
      {"False", ScalarType::Bool, 0, false},
      {"FALSE", ScalarType::Bool, 0, false},
      {"tRUE", ScalarType::String},
      {"yes", ScalarType::String},
      {"on", ScalarType::String},
      {"\"true\"", ScalarType::String},
      {"!!bool \"true\"", ScalarType::Bool, 0, true},
      {"!!bool yes", ScalarType::String},
      // integers
      {"0", ScalarType::Int, 0},
      {"42", ScalarType::Int, 42},
      {"+42", ScalarType::Int, 42},
      {"-5", ScalarType::Int, -5, false, true, true},
      {"0x1F", ScalarType::Int, 31},
      {"0xff", ScalarType::Int, 255},
      {"0o17", ScalarType::Int, 15},
      {"0b101", ScalarType::Int, 5},
      {"+0x10", ScalarType::Int, 16},
      {"18446744073709551615", ScalarType::Int, 18446744073709551615.0},
      {"18446744073709551616", ScalarType::Int, 18446744073709551616.0, false, false},
      {"0123", ScalarType::String},
      {"-0123", ScalarType::String},
      {"00", ScalarType::String},
      {"0x", ScalarType::String},
      {"0xg", ScalarType::String},
      {"0o8", ScalarType::String},
      {"1_000", ScalarType::String},
      {"0X10", ScalarType::String},
      {"'42'", ScalarType::String},
      {"!!int '42'", ScalarType::Int, 42},
      // floats
      {"1.5", ScalarType::Float, 1.5},
      {"-0.25", ScalarType::Float, -0.25},
      {".5", ScalarType::Float, 0.5},
      {"1.", ScalarType::Float, 1.0},
      {"1e3", ScalarType::Float, 1000},
      {"1.5E-2", ScalarType::Float, 0.015},
      {"+2.5e+1", ScalarType::Float, 25},
      {"01.5", ScalarType::Float, 1.5},
      {".", ScalarType::String},
      {"1e", ScalarType::String},
      {"e3", ScalarType::String},
      {"1.2.3", ScalarType::String},
      {"!!float 1", ScalarType::Float, 1},
      {"\"1.5\"", ScalarType::String},
      // block scalars are text
      {"|\n  1.5", ScalarType::String},
  };
  // A type mismatch skips the field checks for that row, so one wrong type gives one failure
  // instead of several misleading ones.
  for (const auto& c : cases) {
    NodePtr n = value_of(c.text);
    ASSERT_NE(n, nullptr) << c.text;
    Resolved r = resolve_scalar(*n);
    EXPECT_EQ(r.type, c.type) << c.text;
    if (r.type != c.type) continue;
    if (c.type == ScalarType::Int) {
      // Both 2^64-1 and 2^64 round to the same double, 2^64, so for the two 20-digit rows only
      // fits_u64 tells them apart.
      EXPECT_DOUBLE_EQ(r.number, c.number) << c.text;
      EXPECT_EQ(r.fits_u64, c.fits_u64) << c.text;
      EXPECT_EQ(r.negative, c.negative) << c.text;
    }
    if (c.type == ScalarType::Float) {
      EXPECT_DOUBLE_EQ(r.number, c.number) << c.text;
    }
    if (c.type == ScalarType::Bool) {
      EXPECT_EQ(r.boolean, c.flag) << c.text;
    }
    if (c.type == ScalarType::Null) {
      EXPECT_EQ(r.empty, c.flag) << c.text;
    }
  }
}

TEST(YamlScalar, InfinityAndNanSpellings) {
  // Positive infinity accepts a leading '+'; the NaN loop has no signed form because "-.nan" must
  // stay text.
  for (const char* t : {".inf", ".Inf", ".INF", "+.inf"}) {
    Resolved r = resolve_scalar(*value_of(t));
    ASSERT_EQ(r.type, ScalarType::Float) << t;
    EXPECT_TRUE(std::isinf(r.number) && r.number > 0) << t;
  }
  for (const char* t : {"-.inf", "-.Inf", "-.INF"}) {
    Resolved r = resolve_scalar(*value_of(t));
    ASSERT_EQ(r.type, ScalarType::Float) << t;
    EXPECT_TRUE(std::isinf(r.number) && r.number < 0) << t;
  }
  for (const char* t : {".nan", ".NaN", ".NAN"}) {
    Resolved r = resolve_scalar(*value_of(t));
    ASSERT_EQ(r.type, ScalarType::Float) << t;
    EXPECT_TRUE(std::isnan(r.number)) << t;
  }
  // Mixed case other than the listed spellings, a missing dot, and a signed NaN all fall back to
  // text.
  for (const char* t : {".iNf", "inf", "nan", "-.nan", ".Nan"}) {
    EXPECT_EQ(resolve_scalar(*value_of(t)).type, ScalarType::String) << t;
  }
}

TEST(YamlScalar, CustomTagsAreLookedThrough) {
  // A custom tag is ignored, so the plain "5" resolves as usual and the quoted '5' stays text;
  // "!!str" forces text, and the non-specific "!" also makes a plain scalar text.
  EXPECT_EQ(resolve_scalar(*value_of("!custom 5")).type, ScalarType::Int);
  EXPECT_EQ(resolve_scalar(*value_of("!custom '5'")).type, ScalarType::String);
  EXPECT_EQ(resolve_scalar(*value_of("!!str 5")).type, ScalarType::String);
  EXPECT_EQ(resolve_scalar(*value_of("! 5")).type, ScalarType::String);
}

TEST(YamlDocument, EmptyAndCommentOnlyTextsHaveNoDocument) {
  for (const char* t : {"", "   \n\n", "# just a comment\n  # another\n"}) {
    auto r = parse_document(t);
    // No document is a success holding a null pointer, not an error.
    ASSERT_TRUE(r.has_value()) << t;
    EXPECT_EQ(*r, nullptr) << t;
  }
}

TEST(YamlDocument, RefusesSecondDocumentAndBadSyntax) {
  auto two = parse_document("a: 1\n---\nb: 2\n");
  ASSERT_FALSE(two.has_value());
  EXPECT_NE(two.error().message.find("single document"), std::string::npos);
  auto bad = parse_document("a: [1, 2\n");
  ASSERT_FALSE(bad.has_value());
  EXPECT_NE(bad.error().message.find("line"), std::string::npos);
  // An alias whose anchor was never defined is refused, and so is a control character inside a
  // quoted scalar.
  EXPECT_FALSE(parse_document("a: *nothing\n").has_value());
  EXPECT_FALSE(parse_document("a: \"\x01\"\n").has_value());
}

TEST(YamlDocument, AliasesShareTheAnchoredNode) {
  auto r = parse_document("base: &b {x: 1}\nother: *b\n");
  ASSERT_TRUE(r.has_value());
  const auto& e = (*r)->entries;
  ASSERT_EQ(e.size(), 2u);
  // Pointer equality: the alias is the anchored node itself, not a copy.
  EXPECT_EQ(e[0].second.get(), e[1].second.get());
}

// The anchor is not yet known while its own node is being read, so the inner alias is unknown and
// the document is refused.
TEST(YamlDocument, RecursiveAliasIsUnknown) { EXPECT_FALSE(parse_document("a: &x [*x]\n").has_value()); }

TEST(YamlDocument, DepthIsCapped) {
  Limits limits;
  // Exactly max_depth nested sequences are accepted; one more is refused with "nesting too deep".
  std::string ok(limits.max_depth, '[');
  ok += std::string(limits.max_depth, ']');
  EXPECT_TRUE(parse_document(ok).has_value());
  std::string deep(limits.max_depth + 1, '[');
  deep += std::string(limits.max_depth + 1, ']');
  auto r = parse_document(deep);
  ASSERT_FALSE(r.has_value());
  EXPECT_NE(r.error().message.find("nesting too deep"), std::string::npos);
  // Far deeper than the cap, within the frontmatter size limit: refused, no stack exhaustion.
  std::string huge(500000, '[');
  EXPECT_FALSE(parse_document(huge).has_value());
}

TEST(YamlDocument, AliasExpansionIsCapped) {
  // Each level holds ten aliases of the level before: 10^9 nodes when expanded.
  std::string doc = "a0: &a0 [x, x, x, x, x, x, x, x, x, x]\n";
  for (int i = 1; i < 10; ++i) {
    const std::string level = std::to_string(i);
    const std::string prev = std::string("*a").append(std::to_string(i - 1));
    doc.append("a").append(level).append(": &a").append(level).append(" [");
    for (int j = 0; j < 10; ++j) {
      if (j > 0) doc += ", ";
      doc += prev;
    }
    doc += "]\n";
  }
  auto r = parse_document(doc);
  ASSERT_FALSE(r.has_value());
  EXPECT_NE(r.error().message.find("too large"), std::string::npos);
}

TEST(YamlDocument, AliasesOfLongTextAreCapped) {
  // A 400 KB text repeated through aliases would be copied once per alias by the typed reader.
  std::string doc = "a: &t " + std::string(400000, 'x') + "\nskills: [";
  for (int i = 0; i < 20; ++i) doc += i ? ", *t" : "*t";
  doc += "]\n";
  auto r = parse_document(doc);
  ASSERT_FALSE(r.has_value());
  EXPECT_NE(r.error().message.find("too large"), std::string::npos);
  // A few aliases of it stay within the bound.
  EXPECT_TRUE(parse_document("a: &t " + std::string(400000, 'x') + "\nskills: [*t, *t]\n").has_value());
}

TEST(YamlDocument, PositionsAreOneBased) {
  auto r = parse_document("a: 1\nb: [x]\n");
  ASSERT_TRUE(r.has_value());
  const Node& b = *(*r)->entries[1].second;
  EXPECT_EQ(b.line, 2u);
  // "b: [x]": the sequence starts at its '[' in column 4, counting from 1.
  EXPECT_EQ(b.column, 4u);
  EXPECT_EQ(position(b), " at line 2 column 4");
}

}  // namespace
}  // namespace sorn::persona::yaml
