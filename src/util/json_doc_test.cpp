#include "util/json_doc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "util/json_doc_oracle.h"
#include "util/json_out.h"
#include "util/utf8.h"

namespace sorn::json {
namespace {

Doc must_read(std::string text) {
  auto d = Doc::parse(std::move(text));
  EXPECT_TRUE(d.has_value()) << (d ? "" : d.error().message);
  return d ? std::move(*d) : Doc();
}

std::string show(const ParseError& e) {
  return e.message + " (line " + std::to_string(e.line) + ", column " + std::to_string(e.column) + ")";
}

// Every text is read by both readers: they accept the same texts, and write the same compact form.
TEST(JsonDoc, ReadsAndWritesAsTheValueReaderDoes) {
  const std::string_view cases[] = {
      "null",
      " true ",
      "\t\r\nfalse\n",
      "0",
      "-0",
      "-12",
      "9223372036854775807",
      "9223372036854775808",
      "18446744073709551615",
      "18446744073709551616",
      "-9223372036854775808",
      "-9223372036854775809",
      // Where an integer stops fitting in one tape word, 60 bits with its sign.
      "576460752303423487",
      "576460752303423488",
      "-576460752303423488",
      "-576460752303423489",
      "[0,-1,576460752303423487,-576460752303423488,576460752303423488]",
      "1.5",
      "1.0",
      "-0.0",
      "1e2",
      "1E-400",
      "123456789012345678901234567890",
      "0.1e-5",
      "\"a\\u0041\\n\\/\"",
      "\"\\ud83d\\ude00\"",
      "\"\\u0000\\u001f\\b\\f\\r\\t\\\"\\\\\"",
      "\"\\u00E9\\u2028\"",
      "[1, [2, {}], []]",
      "{\"b\": 1, \"a\": {\"d\": [], \"c\": null}}",
      "{\"a\":1,\"a\":2}",
      "{\"b\":1,\"a\":2,\"b\":0}",
      "\"\xC3\xA9\xE2\x80\xA8\x7F\"",
      "{\"k\\u0065y\":\"v\",\"key\":1}",
      "[\"\",{\"\":\"\"}]",
  };
  for (const std::string_view text : cases) {
    auto value = parse(text);
    ASSERT_TRUE(value) << text;
    Doc doc = must_read(std::string(text));
    EXPECT_EQ(to_text(doc.root()), dump(*value)) << text;
    EXPECT_TRUE(doc.root().to_value() == *value) << text;
  }
}

TEST(JsonDoc, RefusesWhatTheValueReaderRefusesWithItsError) {
  const std::string_view cases[] = {
      "",
      " ",
      "[1,]",
      "{\"a\":1,}",
      "{,}",
      "[1 2]",
      "01",
      "-",
      "1.",
      ".5",
      "+1",
      "1e",
      "1e400",
      "-1e400",
      "nul",
      "truex",
      "[true false]",
      "\"abc",
      "\"a\x01\"",
      "\"\\x\"",
      "\"\\u12G4\"",
      "\"\\ud800\"",
      "\"\\udc00\"",
      "\"\\ud800\\u0041\"",
      "\"\\ud800x\"",
      "{\"a\" 1}",
      "{1:2}",
      "[1]]",
      "[1] x",
      "\xEF\xBB\xBF[]",
      "[\"\xFF\"]",
      "[\"\xC3\"]",
      std::string_view("[1,\0]", 5),
      std::string_view("\"a\0b\"", 5),
  };
  for (const std::string_view text : cases) {
    auto value = parse(text);
    ASSERT_FALSE(value) << text;
    auto doc = Doc::parse(std::string(text));
    ASSERT_FALSE(doc) << text;
    EXPECT_EQ(show(doc.error()), show(value.error())) << text;
  }
}

// Every error json::parse gives, found by the one reading: the strict one gives json::parse's error, the
// readings of outside JSON give json::parse's error on the text with what they take made plain
// (json_doc_oracle.h), whatever each leaves out or nests too deep to keep before the fault or around it.
TEST(JsonDoc, RefusalsAreWordedAndPlacedAsJsonParseDoes) {
  const std::string deep = std::string(600, '[') + std::string(600, ']');
  const std::string open = std::string(600, '[');
  struct Case {
    std::string text;
    std::string strict;   // Reading::Strict, json::parse's error
    std::string outside;  // Reply, Events and Carried alike ("" when one of them reads the text)
  } cases[] = {
      // expected value
      {"", "EOF while parsing a value at line 1 column 0", "EOF while parsing a value at line 1 column 0"},
      {"x", "expected value at line 1 column 1", "expected value at line 1 column 1"},
      {"[1,\n  x]", "expected value at line 2 column 3", "expected value at line 2 column 3"},
      {"{\"a\":}", "expected value at line 1 column 6", "expected value at line 1 column 6"},
      {"[1,:]", "expected value at line 1 column 4", "expected value at line 1 column 4"},
      {"[tx]", "expected value at line 1 column 3", "expected value at line 1 column 3"},
      {"[nulL]", "expected value at line 1 column 5", "expected value at line 1 column 5"},
      {std::string("[1,\0]", 5), "expected value at line 1 column 4", "expected value at line 1 column 4"},
      {std::string("\0", 1), "expected value at line 1 column 1", "expected value at line 1 column 1"},
      {"\xEF\xBB\xBF[]", "expected value at line 1 column 1", "expected value at line 1 column 1"},
      {"[\xED\xA0\x80]", "expected value at line 1 column 2", "expected value at line 1 column 2"},
      // the input cut short
      {"[1,", "EOF while parsing a list at line 1 column 3", "EOF while parsing a list at line 1 column 3"},
      {"{\"a\":1\n", "EOF while parsing an object at line 2 column 0", "EOF while parsing an object at line 2 column 0"},
      {"{\"a\"", "EOF while parsing an object at line 1 column 4", "EOF while parsing an object at line 1 column 4"},
      {"[tru", "EOF while parsing a list at line 1 column 4", "EOF while parsing a list at line 1 column 4"},
      {"-", "EOF while parsing a value at line 1 column 1", "EOF while parsing a value at line 1 column 1"},
      {"[1.", "EOF while parsing a list at line 1 column 3", "EOF while parsing a list at line 1 column 3"},
      {"\"ab", "EOF while parsing a string at line 1 column 3", "EOF while parsing a string at line 1 column 3"},
      {"[\"a\\", "EOF while parsing a string at line 1 column 4", "EOF while parsing a string at line 1 column 4"},
      {"[\"\\u12", "EOF while parsing a string at line 1 column 6", "EOF while parsing a string at line 1 column 6"},
      {"[\"\xC3", "EOF while parsing a string at line 1 column 3", "EOF while parsing a string at line 1 column 3"},
      {"[\"\\ud800", "EOF while parsing a string at line 1 column 8", "EOF while parsing a string at line 1 column 8"},
      // separators
      {"[1,]", "trailing comma at line 1 column 4", "trailing comma at line 1 column 4"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8", "trailing comma at line 1 column 8"},
      {"{1:2}", "key must be a string at line 1 column 2", "key must be a string at line 1 column 2"},
      {"{,}", "key must be a string at line 1 column 2", "key must be a string at line 1 column 2"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6", "expected `:` at line 1 column 6"},
      {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8", "expected `,` or `}` at line 1 column 8"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4", "expected `,` or `]` at line 1 column 4"},
      {"[01]", "expected `,` or `]` at line 1 column 2", "expected `,` or `]` at line 1 column 2"},
      {"[\"ab\"true]", "expected `,` or `]` at line 1 column 2", "expected `,` or `]` at line 1 column 2"},
      {"[1}", "expected `,` or `]` at line 1 column 3", "expected `,` or `]` at line 1 column 3"},
      {"[1] x", "trailing characters at line 1 column 5", "trailing characters at line 1 column 5"},
      {"01", "trailing characters at line 1 column 2", "trailing characters at line 1 column 2"},
      {std::string("[]\0", 3), "trailing characters at line 1 column 3", "trailing characters at line 1 column 3"},
      // numbers
      {"[-x]", "invalid number at line 1 column 3", "invalid number at line 1 column 3"},
      {"1.e5", "invalid number at line 1 column 3", "invalid number at line 1 column 3"},
      {"[1e+]", "invalid number at line 1 column 5", "invalid number at line 1 column 5"},
      {"[1E400]", "number out of range at line 1 column 6", ""},
      {"[" + std::string(400, '9') + "]", "number out of range at line 1 column 401", ""},
      {"[1.5-1e400]", "expected `,` or `]` at line 1 column 2", "expected `,` or `]` at line 1 column 2"},
      {"{\"a\":[12,2.5--3e8073", "invalid number at line 1 column 14", "invalid number at line 1 column 14"},
      // strings
      {"[\"\\x\"]", "invalid escape at line 1 column 4", "invalid escape at line 1 column 4"},
      {"[\"\\u12G4\"]", "invalid escape at line 1 column 7", "invalid escape at line 1 column 7"},
      {"[\"\\ud800\\u12G4\"]", "invalid escape at line 1 column 13", "invalid escape at line 1 column 13"},
      {"[\"\\ud800\"]", "lone surrogate in hex escape at line 1 column 9", ""},
      {"[\"\\udc00\"]", "lone surrogate in hex escape at line 1 column 8", ""},
      {"[\"\\ud800\\u0041\"]", "lone surrogate in hex escape at line 1 column 14", ""},
      {"[\"\\ud800\\\"\"]", "lone surrogate in hex escape at line 1 column 10", ""},
      {"[\"a\x01\"]", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 4",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 4"},
      {"[\"a\nb\"]", "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0",
       "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
      {std::string("\"a\0\"", 4), "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"[\"\xFF\"]", "invalid UTF-8 in string at line 1 column 3", "invalid UTF-8 in string at line 1 column 3"},
      {"[\"\xC3x\"]", "invalid UTF-8 in string at line 1 column 4", "invalid UTF-8 in string at line 1 column 4"},
      {"[\"\xF0\x9F\x98\"]", "invalid UTF-8 in string at line 1 column 6", "invalid UTF-8 in string at line 1 column 6"},
      {"[1 \"\xFF\"]", "invalid UTF-8 in string at line 1 column 5", "invalid UTF-8 in string at line 1 column 5"},
      {"[\"\xFF\",1e400]", "invalid UTF-8 in string at line 1 column 3", "invalid UTF-8 in string at line 1 column 3"},
      {"[{\"x\":[\"a\xC3\"]} 1]", "invalid UTF-8 in string at line 1 column 11",
       "invalid UTF-8 in string at line 1 column 11"},
      {"[\"\\\xFF\"]", "invalid escape at line 1 column 4", "invalid escape at line 1 column 4"},
      // depth: json::parse's bound; outside JSON is bounded only where no element of a reply's array holds it
      {std::string(513, '[') + std::string(513, ']'), "recursion limit exceeded at line 1 column 513", ""},
      // json::parse words an error by what its lexer read since the last string or number began
      {"[\"invalid number\",x]", "invalid number at line 1 column 19", "invalid number at line 1 column 19"},
      {"[\"surrogate\\x\"]", "lone surrogate in hex escape at line 1 column 13",
       "lone surrogate in hex escape at line 1 column 13"},
      {"[\"unexpected\\x\"]", "invalid escape at line 1 column 2", "invalid escape at line 1 column 2"},
      {"[\"\\ud83control character\\x\"]", "lone surrogate in hex escape at line 1 column 9",
       "invalid escape at line 1 column 26"},
      {"[\"\\ud83d\\udb0control character\\x\"]", "lone surrogate in hex escape at line 1 column 14",
       "invalid escape at line 1 column 32"},
      {"[\"\\ud83d\\udc0control character\\x\"]",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 32",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 32"},
      // after what only outside JSON takes: unpaired surrogates, numbers beyond a double, values too deep
      {"[\"\\ud800\",\n{\"a\":", "lone surrogate in hex escape at line 1 column 9",
       "EOF while parsing an object at line 2 column 5"},
      {"[1e400,\n[1 2]]", "number out of range at line 1 column 6", "expected `,` or `]` at line 2 column 4"},
      {"[1e400true]", "number out of range at line 1 column 6", "expected `,` or `]` at line 1 column 7"},
      {"[" + deep + ",\n[1 2]]", "recursion limit exceeded at line 1 column 513", "expected `,` or `]` at line 2 column 4"},
      {"[1," + open + "x", "recursion limit exceeded at line 1 column 515", "expected value at line 1 column 604"},
      {"[1," + open + "\n1 2", "recursion limit exceeded at line 1 column 515", "expected `,` or `]` at line 2 column 3"},
      {"[{\"content\":" + open + "\"\\ud800\\x\"", "recursion limit exceeded at line 1 column 523",
       "invalid escape at line 1 column 621"},
      {"[{\"x\":[1 2]}]", "expected `,` or `]` at line 1 column 10", "expected `,` or `]` at line 1 column 10"},
      {"[[1,{\"a\" 1}]]", "expected `:` at line 1 column 10", "expected `:` at line 1 column 10"},
      {"[{\"tags\":[[{\"a\":[1,]}]]}]", "trailing comma at line 1 column 20", "trailing comma at line 1 column 20"},
  };
  for (const Case& c : cases) {
    auto value = parse(c.text);
    ASSERT_FALSE(value) << c.text;
    EXPECT_EQ(value.error().message, c.strict) << c.text;
    for (const Reading reading : {Reading::Strict, Reading::Reply, Reading::Events, Reading::Carried}) {
      auto reference = oracle::reference(c.text, reading);
      const std::string expected = reading == Reading::Strict ? c.strict : c.outside;
      if (expected.empty()) {
        EXPECT_TRUE(reference) << c.text;
        EXPECT_TRUE(Doc::parse(c.text, false, reading)) << c.text;
        continue;
      }
      ASSERT_FALSE(reference) << c.text;
      EXPECT_EQ(reference.error().message, expected) << c.text;
      for (const bool checked : {false, true}) {
        if (checked && !utf8::is_valid(c.text)) continue;
        auto doc = Doc::parse(c.text, checked, reading);
        ASSERT_FALSE(doc) << c.text;
        EXPECT_EQ(show(doc.error()), show(reference.error())) << c.text << " read " << static_cast<int>(reading);
        auto type = Doc::check(c.text, checked, reading);
        ASSERT_FALSE(type) << c.text;
        EXPECT_EQ(show(type.error()), show(reference.error())) << c.text;
      }
    }
  }
}

TEST(JsonDoc, DepthLimitIsTheValueReaders) {
  const std::string ok = std::string(512, '[') + std::string(512, ']');
  EXPECT_TRUE(parse(ok));
  EXPECT_TRUE(Doc::parse(ok));
  const std::string deep = std::string(513, '[') + std::string(513, ']');
  EXPECT_FALSE(parse(deep));
  auto doc = Doc::parse(deep);
  ASSERT_FALSE(doc);
  EXPECT_EQ(doc.error().message, parse(deep).error().message);
}

TEST(JsonDoc, ViewsReadValues) {
  Doc doc = must_read(R"({"s":"a\"b","n":-3,"u":18446744073709551615,"d":2.5,"t":true,"z":null,)"
                      R"("a":[1,"x",[]],"o":{"k":1,"k":2},"p":"plain"})");
  const View root = doc.root();
  ASSERT_TRUE(root.is_object());
  EXPECT_EQ(root.size(), 9u);
  EXPECT_EQ(root.find("s").as_string(), "a\"b");
  EXPECT_FALSE(root.find("s").is_plain_string());
  EXPECT_TRUE(root.find("p").is_plain_string());
  EXPECT_EQ(root.find("p").quoted_text(), "\"plain\"");
  EXPECT_EQ(root.find("n").as_int(), -3);
  EXPECT_FALSE(root.find("n").fits_u64());
  EXPECT_EQ(root.find("u").as_uint(), 18446744073709551615ull);
  EXPECT_FALSE(root.find("u").fits_i64());
  EXPECT_EQ(root.find("d").as_double(), 2.5);
  EXPECT_FALSE(root.find("d").is_integer());
  EXPECT_TRUE(root.find("t").as_bool());
  EXPECT_TRUE(root.find("z").is_null());
  EXPECT_FALSE(root.find("missing").exists());
  EXPECT_FALSE(root.find("missing").is_null());
  const View a = root.find("a");
  ASSERT_EQ(a.size(), 3u);
  EXPECT_EQ(a.at(1).as_string(), "x");
  EXPECT_TRUE(a.at(2).is_array());
  std::size_t n = 0;
  for (const View e : a.elements()) n += e.exists() ? 1 : 0;
  EXPECT_EQ(n, 3u);
  EXPECT_EQ(root.find("o").find("k").as_int(), 2);  // the last of repeated keys
  EXPECT_EQ(root.find("s").size(), 0u);
  EXPECT_FALSE(root.find("s").find("x").exists());
  EXPECT_EQ(a.members().begin() != a.members().end(), false);
}

TEST(JsonDoc, MovingTheDocKeepsViews) {
  Doc doc = must_read(R"(["abc"])");
  const View v = doc.root().at(0);
  Doc moved = std::move(doc);
  EXPECT_EQ(v.as_string(), "abc");
}

// A relay's reply: what json::parse accepts reads the same; an unpaired surrogate escape is a character of
// its string, a number beyond a double's range a value, and a value nested past the bound inside an
// element stands as null, which the values holding it tell; each is written back as it was sent where it
// is kept.
TEST(JsonDocReply, AcceptsWhatTheValueReaderAcceptsAndReadsItTheSame) {
  for (const std::string_view text :
       {std::string_view("[{\"a\":[1,\"x\\n\",{\"b\":null}]},2.5,\"\\ud83d\\ude00\"]"), std::string_view("{\"a\":1}"),
        std::string_view("\"s\""), std::string_view("[]")}) {
    auto value = parse(text);
    ASSERT_TRUE(value) << text;
    for (const Reading reading : {Reading::Reply, Reading::Events, Reading::Carried}) {
      auto doc = Doc::parse(std::string(text), false, reading);
      ASSERT_TRUE(doc) << text;
      // Read as a reply, an event's members that no NIP-01 field names are left out.
      const bool element_member = reading != Reading::Carried && text.starts_with("[{\"a\"");
      EXPECT_EQ(to_text(doc->root()), element_member ? "[{},2.5,\"\xF0\x9F\x98\x80\"]" : dump(*value)) << text;
      EXPECT_FALSE(doc->left_out_deep()) << text;
    }
  }
}

TEST(JsonDocReply, WhatJsonParseReadsIsReadAndWrittenBackAsSent) {
  const std::string nested = std::string(600, '[') + "1" + std::string(600, ']');
  struct Case {
    std::string text;
    std::vector<bool> deep;  // per element of the root array: it holds a value left out
    std::string written;     // the compact form
  } cases[] = {
      {R"(["\ud800","ok"])", {0, 0}, R"(["\ud800","ok"])"},
      {R"(["a\uDC00b"])", {0}, R"(["a\udc00b"])"},
      {R"([{"content":"x\ud800","k\udbff":1},{"content":"y"}])", {0, 0}, R"([{"content":"x\ud800"},{"content":"y"}])"},
      // A high surrogate pairs only with the low one right after it; the escape after a lone one reads on
      // its own.
      {R"(["\ud800\u0041","\ud800\ud800","\udbff\udfff"])", {0, 0, 0},
       "[\"\\ud800A\",\"\\ud800\\ud800\",\"\xF4\x8F\xBF\xBF\"]"},
      // Beyond a double's range, as JSON.parse reads Infinity: a value, written as sent.
      {R"([{"kind":1e400,"y":-1E+999},2e308,)" + std::string(400, '9') + "]", {0, 0, 0},
       R"([{"kind":1e400},2e308,)" + std::string(400, '9') + "]"},
      {"[1," + nested + ",{\"tags\":" + nested + ",\"content\":\"\\udc00\"},2]",
       {0, 1, 1, 0},
       "[1," + std::string(511, '[') + "null" + std::string(511, ']') + ",{\"content\":\"\\udc00\",\"tags\":" +
           std::string(510, '[') + "null" + std::string(510, ']') + "},2]"},
      // A member no field names is left out, however deep: nothing of it stays to spoil its element.
      {"[{\"x\":" + nested + ",\"id\":\"i\"},{\"x\":[[]],\"id\":\"j\"}]", {0, 0},
       R"([{"id":"i"},{"id":"j"}])"},
      // Every copy of a repeated member is kept and written: the deep one is held by its element, and by
      // that copy only.
      {"[{\"tags\":" + nested + ",\"tags\":[]}]", {1}, "[{\"tags\":" + std::string(510, '[') + "null" +
       std::string(510, ']') + ",\"tags\":[]}]"},
  };
  for (const Case& c : cases) {
    auto doc = Doc::parse(c.text, false, Reading::Reply);
    ASSERT_TRUE(doc) << c.text << ": " << doc.error().message;
    std::vector<bool> deep;
    for (const View e : doc->root().elements()) deep.push_back(e.holds_deep());
    EXPECT_EQ(deep, c.deep) << c.text;
    EXPECT_EQ(doc->left_out_deep(), std::any_of(deep.begin(), deep.end(), [](bool d) { return d; }));
    EXPECT_EQ(to_text(doc->root()), c.written) << c.text;
    EXPECT_FALSE(parse(c.text)) << "json::parse refuses " << c.text;
    auto checked = Doc::check(c.text, false, Reading::Reply);
    ASSERT_TRUE(checked) << c.text;
    EXPECT_EQ(*checked, Type::Array);
  }
  auto doc = Doc::parse(R"(["\ud800x",1e400,-1e400])", false, Reading::Reply);
  ASSERT_TRUE(doc);
  const View s = doc->root().at(0);
  EXPECT_TRUE(s.is_string());
  EXPECT_TRUE(s.has_lone_surrogate());
  EXPECT_EQ(s.as_string(), "\xED\xA0\x80x");
  // Copied out as values, strings keep their surrogates (written back as escapes), and infinities are
  // written as null, as JSON.stringify writes them.
  EXPECT_EQ(dump(doc->root().to_value()), R"(["\ud800x",null,null])");
  const View huge = doc->root().at(1), negative = doc->root().at(2);
  EXPECT_TRUE(huge.is_number());
  EXPECT_FALSE(huge.is_integer());
  EXPECT_FALSE(huge.fits_i64());
  EXPECT_EQ(huge.type(), Type::Double);
  EXPECT_EQ(huge.out_of_range_text(), "1e400");
  EXPECT_GT(huge.as_double(), 1e308);
  EXPECT_LT(negative.as_double(), -1e308);
  EXPECT_EQ(s.out_of_range_text(), "");
}

// Read for its events, a reply keeps of each element only what a NIP-01 field can use: members no field
// names, elements that are no objects and containers where an event holds a string or a number are left
// out whatever they hold (deep, dense, flawed), and the last copy of a repeated member counts.
TEST(JsonDocEvents, KeepsOnlyWhatAnEventFieldCanUse) {
  const std::string deep = std::string(600, '[') + std::string(600, ']');
  struct Case {
    std::string text;
    std::string kept;  // the compact form of what is kept
  } cases[] = {
      {R"([{"id":"a","x":1,"kind":1,"y":{"z":[1,2]},"tags":[["e","b"]],"content":"c","sig":"s"}])",
       R"([{"content":"c","id":"a","kind":1,"sig":"s","tags":[["e","b"]]}])"},
      {"[{\"x\":" + deep + ",\"content\":\"\\ud83d\"}]", R"([{"content":"\ud83d"}])"},
      {R"([{"\u0063ontent":"escaped key","c\u006Fntent2":1}])", R"([{"content":"escaped key"}])"},
      {R"([{"x":1e400,"created_at":1},[1,[2]],"s",3,null])", R"([{"created_at":1},null,"s",3,null])"},
      // Containers where a field is a string, a number, an array of arrays or a string.
      {R"([{"content":{"a":1},"kind":[1],"tags":{"a":1}},{"tags":[{"a":1},["p",["x"],{"y":1},"v"]]}])",
       R"([{"content":null,"kind":null,"tags":null},{"tags":[null,["p",null,null,"v"]]}])"},
      {R"([{"content":"\ud800","content":"# Team plan"}])", R"([{"content":"\ud800","content":"# Team plan"}])"},
  };
  for (const Case& c : cases) {
    auto doc = Doc::parse(c.text, false, Reading::Events);
    ASSERT_TRUE(doc) << c.text << ": " << doc.error().message;
    EXPECT_EQ(to_text(doc->root()), c.kept) << c.text;
    EXPECT_FALSE(doc->left_out_deep()) << c.text;
  }
  auto doc = Doc::parse(R"([{"content":"\ud800","content":"# Team plan"}])", false, Reading::Events);
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->root().at(0).find("content").as_string(), "# Team plan");
  // A root that is no array is read as a reply is.
  auto object = Doc::parse(R"({"a":{"b":1}})", false, Reading::Events);
  ASSERT_TRUE(object);
  EXPECT_EQ(to_text(object->root()), R"({"a":{"b":1}})");
  // What it leaves out is still read: a fault in it refuses the reply.
  EXPECT_FALSE(Doc::parse(R"([{"x":[1,]}])", false, Reading::Events));
  EXPECT_FALSE(Doc::parse(R"([[1 2]])", false, Reading::Events));
}

// JSON carried in outside data: a surrogate's three-byte form is a character of its string, a high and a low
// one side by side are the character they pair into, and nothing is refused for its depth.
TEST(JsonDocCarried, ReadsAsJsonParseReads) {
  struct Case {
    std::string text;
    std::string written;
  } cases[] = {
      {"{\"about\":\"broken \\ud83d emoji\"}", R"({"about":"broken \ud83d emoji"})"},
      {"{\"about\":\"raw \xED\xA0\xBD here\"}", R"({"about":"raw \ud83d here"})"},
      {"[\"\xED\xA0\xBD\\ude00\",\"\xED\xA0\xBD\xED\xB8\x80\"]", "[\"\xF0\x9F\x98\x80\",\"\xF0\x9F\x98\x80\"]"},
      {"{\"n\":1e400}", R"({"n":1e400})"},
      {"{\"name\":\"a\",\"name\":\"b\"}", R"({"name":"a","name":"b"})"},
      {"{\"x\":" + std::string(600, '[') + std::string(600, ']') + ",\"name\":\"n\"}",
       "{\"name\":\"n\",\"x\":" + std::string(511, '[') + "null" + std::string(511, ']') + "}"},
  };
  for (const Case& c : cases) {
    auto doc = Doc::parse(c.text, false, Reading::Carried);
    ASSERT_TRUE(doc) << c.text << ": " << doc.error().message;
    EXPECT_EQ(to_text(doc->root()), c.written) << c.text;
  }
  auto profile = parse_carried("{\"name\":\"x\",\"about\":\"\xED\xA0\xBD\",\"name\":\"y\"}");
  ASSERT_TRUE(profile);
  EXPECT_EQ(profile->find("name")->as_string(), "y");
  EXPECT_EQ(dump(*profile), R"({"about":"\ud83d","name":"x","name":"y"})");
  // What JSON.parse refuses is refused, never read as another text: a surrogate after a backslash is no
  // escape, and invalid UTF-8 is no text.
  for (const std::string_view text : {std::string_view("{\"name\":\"\\\xED\xA0\x80\"}"), std::string_view("{\"a\":\"\xFF\"}"),
                                      std::string_view("[1,]"), std::string_view("\xED\xA0\x80")}) {
    EXPECT_FALSE(parse_carried(text)) << text;
  }
  EXPECT_EQ(parse_carried("[1,]").error().message, parse("[1,]").error().message);
}

TEST(JsonDocReply, RefusesTheRestWithTheErrorOfWhatStoppedIt) {
  const std::string deep = std::string(600, '[') + std::string(600, ']');
  struct Case {
    std::string text;
    std::string error_of;  // the text whose json::parse error the refusal gives
  } cases[] = {
      {"not json at all", "not json at all"},
      {R"([{"id":)", R"([{"id":)"},
      {"[\"\\ud800\",\n{\"a\":", "[\"\\u0000\",\n{\"a\":"},
      {"[1e400,\n[1 2]]", "[0    ,\n[1 2]]"},
      {"[" + deep + ",\n[1 2]]", "[0" + std::string(1199, ' ') + ",\n[1 2]]"},
      {"[\"\\ud800\\x\"]", "[\"\\u0000\\x\"]"},
      // The value too deep is in no element: refused as json::parse refuses it.
      {"{\"a\":" + deep + "}", "{\"a\":" + deep + "}"},
      {"[\"a\"] x", "[\"a\"] x"},
  };
  for (const Case& c : cases) {
    auto doc = Doc::parse(c.text, false, Reading::Reply);
    ASSERT_FALSE(doc) << c.text;
    auto expected = parse(c.error_of);
    ASSERT_FALSE(expected) << c.error_of;
    EXPECT_EQ(doc.error().message, expected.error().message) << c.text;
    auto checked = Doc::check(c.text, false, Reading::Reply);
    ASSERT_FALSE(checked) << c.text;
    EXPECT_EQ(checked.error().message, expected.error().message) << c.text;
  }
  // The strict reading still refuses both.
  EXPECT_FALSE(Doc::parse(R"(["\ud800"])"));
  EXPECT_FALSE(Doc::check("[" + deep + "]", false));
}

TEST(JsonDoc, CheckGivesTheRootTypeWithoutKeepingAnything) {
  const std::pair<std::string_view, Type> cases[] = {
      {" [1] ", Type::Array}, {"{}", Type::Object}, {"\"x\"", Type::String}, {"-1", Type::Int},
      {"18446744073709551615", Type::UInt}, {"1.5", Type::Double}, {"true", Type::Bool}, {"null", Type::Null},
  };
  for (const auto& [text, type] : cases) {
    auto checked = Doc::check(std::string(text), false);
    ASSERT_TRUE(checked) << text;
    EXPECT_EQ(*checked, type) << text;
  }
  auto refused = Doc::check("[1,", false);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, parse("[1,").error().message);
}

TEST(JsonOut, LargePiecesGoStraightToTheSink) {
  std::vector<std::size_t> pieces;
  std::string all;
  Out out(
      [&](std::string_view p) {
        pieces.push_back(p.size());
        all.append(p);
      },
      64);
  out.raw("abc");
  out.raw(std::string(100, 'x'));
  out.quoted("q\"\n\xFF");
  out.flush();
  EXPECT_EQ(all, "abc" + std::string(100, 'x') + "\"q\\\"\\n\xEF\xBF\xBD\"");
  ASSERT_GE(pieces.size(), 2u);
  EXPECT_EQ(pieces[0], 3u);
  EXPECT_EQ(pieces[1], 100u);
}

}  // namespace
}  // namespace sorn::json
