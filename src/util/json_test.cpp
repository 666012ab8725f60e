/*
 * Unit tests pin the JSON reader, writer and value accessors to exact outputs: each case parses a
 * literal or builds a Value, then compares the dump text, error message or accessor result with a
 * fixed string. The reading tests cover accepted forms, how integers are split into Int, UInt and
 * Double, error positions, the optional byte order mark, duplicate keys and the depth limit. The
 * writing tests cover string escaping, shortest double forms, sorted versus insertion key order
 * and the pretty layout. must_parse records a failure but still returns a null Value, so a case
 * list keeps running past a bad entry.
 */
#include "util/json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <utility>

namespace sorn::json {
namespace {

Value must_parse(std::string_view text, const ParseOptions& opts = {}) {
  auto r = parse(text, opts);
  EXPECT_TRUE(r.has_value()) << text << ": " << (r ? "" : r.error().message);
  return r ? *r : Value();
}

TEST(JsonRead, AcceptsAndRoundTrips) {
  // input -> compact sorted output
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"null", "null"},
      {" true ", "true"},
      {"\t\r\nfalse\n", "false"},
      {"0", "0"},
      {"-0", "0"},
      {"-12", "-12"},
      {"9223372036854775807", "9223372036854775807"},
      {"9223372036854775808", "9223372036854775808"},
      {"18446744073709551615", "18446744073709551615"},
      {"-9223372036854775808", "-9223372036854775808"},
      {"1.5", "1.5"},
      {"1.0", "1.0"},
      {"-0.0", "-0.0"},
      {"1e2", "100.0"},
      {"\"a\\u0041\\n\\/\"", "\"aA\\n/\""},
      {"\"\\ud83d\\ude00\"", "\"\xF0\x9F\x98\x80\""},
      {"[1, [2, {}], []]", "[1,[2,{}],[]]"},
      {"{\"b\": 1, \"a\": {\"d\": [], \"c\": null}}", "{\"a\":{\"c\":null,\"d\":[]},\"b\":1}"},
      {"{\"a\":1,\"a\":2}", "{\"a\":1,\"a\":2}"},
      {"\"\xC3\xA9\xE2\x80\xA8\x7F\"", "\"\xC3\xA9\xE2\x80\xA8\x7F\""},
  };
  // The cases show several rules at once. Integer "-0" collapses to 0, while "-0.0" keeps its sign
  // as a double. An exponent, as in 1e2, makes a double, which is written as 100.0. Duplicate keys
  // survive. U+2028 and DEL pass through unescaped.
  for (const auto& [in, out] : cases) {
    EXPECT_EQ(dump(must_parse(in)), out) << in;
  }
}

TEST(JsonRead, NumberTypes) {
  // The type is chosen by range. Values up to 2^63-1 are Int, values up to 2^64-1 are UInt, and
  // anything past either bound is Double. A fraction or exponent makes a Double whatever the
  // value.
  EXPECT_EQ(must_parse("5").type(), Type::Int);
  EXPECT_EQ(must_parse("-5").as_int(), -5);
  EXPECT_EQ(must_parse("9223372036854775807").type(), Type::Int);
  Value big = must_parse("9223372036854775808");
  EXPECT_EQ(big.type(), Type::UInt);
  EXPECT_EQ(big.as_uint(), 9223372036854775808ull);
  EXPECT_EQ(must_parse("18446744073709551615").as_uint(), std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(must_parse("18446744073709551616").type(), Type::Double);
  EXPECT_EQ(must_parse("-9223372036854775809").type(), Type::Double);
  EXPECT_EQ(must_parse("1.0").type(), Type::Double);
  EXPECT_EQ(must_parse("1e0").type(), Type::Double);
  EXPECT_TRUE(must_parse("7").fits_u64());
  EXPECT_FALSE(must_parse("-7").fits_u64());
  EXPECT_FALSE(big.fits_i64());
}

TEST(JsonRead, Errors) {
  struct Case {
    std::string_view in;
    std::string_view message;
  };
  const Case cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   ", "EOF while parsing a value at line 1 column 3"},
      {"x", "expected value at line 1 column 1"},
      {"1 x", "trailing characters at line 1 column 3"},
      {"{} x", "trailing characters at line 1 column 4"},
      {"1 2", "trailing characters at line 1 column 3"},
      {"01", "trailing characters at line 1 column 2"},
      {"\"a\" \"b\"", "trailing characters at line 1 column 5"},
      {"[1,\n", "EOF while parsing a list at line 2 column 0"},
      {"[1", "EOF while parsing a list at line 1 column 2"},
      {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"{\"a\" 12}", "expected `:` at line 1 column 6"},
      {"{\"a\":1 \"b\\\"\":2}", "expected `,` or `}` at line 1 column 8"},
      {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"[\n  tru]", "expected value at line 2 column 6"},
      {"\"a\x01\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"\"\\x\"", "invalid escape at line 1 column 3"},
      {"\"\\ud800\"", "lone surrogate in hex escape at line 1 column 8"},
      {"\"\xFF\"", "invalid UTF-8 in string at line 1 column 2"},
      {"\"\xED\xA0\x80\"", "invalid UTF-8 in string at line 1 column 3"},
      {"-", "EOF while parsing a value at line 1 column 1"},
      {"-a", "invalid number at line 1 column 2"},
      {"1e400", "number out of range at line 1 column 5"},
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
      {"NaN", "expected value at line 1 column 1"},
      {"// c\n1", "expected value at line 1 column 1"},
  };
  for (const auto& c : cases) {
    auto r = parse(c.in);
    ASSERT_FALSE(r.has_value()) << c.in;
    EXPECT_EQ(r.error().message, c.message) << c.in;
  }
}

TEST(JsonRead, ErrorCarriesLineAndColumn) {
  auto r = parse("{\n  \"a\": x\n}");
  ASSERT_FALSE(r);
  // The position is exposed as fields as well as in the text: the x is the eighth byte of the
  // second line.
  EXPECT_EQ(r.error().line, 2u);
  EXPECT_EQ(r.error().column, 8u);
  EXPECT_EQ(r.error().message, "expected value at line 2 column 8");
}

TEST(JsonRead, ByteOrderMarkWhenAllowed) {
  ParseOptions o;
  o.allow_bom = true;
  EXPECT_EQ(dump(must_parse("\xEF\xBB\xBF{\"a\":1}", o)), "{\"a\":1}");
  // Only a complete three-byte mark at the very start is skipped; a truncated mark, or one after
  // the value, still fails.
  EXPECT_FALSE(parse("\xEF\xBB{}", o));
  EXPECT_FALSE(parse("{}\xEF\xBB\xBF", o));
}

TEST(JsonRead, DuplicateKeys) {
  Value v = must_parse("{\"a\":1,\"b\":{},\"a\":2}");
  // Without the strict option every member is stored in input order, so the object holds three
  // entries.
  ASSERT_EQ(v.as_object().size(), 3u);
  EXPECT_EQ(v.as_object()[0].first, "a");
  EXPECT_EQ(v.as_object()[2].second.as_int(), 2);
  EXPECT_EQ(v.find("a")->as_int(), 2);  // last one wins for lookups
  EXPECT_EQ(dump(v, KeyOrder::Insertion), "{\"a\":1,\"b\":{},\"a\":2}");

  ParseOptions strict;
  strict.reject_duplicate_keys = true;
  auto r = parse("{\"a\":1,\"a\":2}", strict);
  ASSERT_FALSE(r);
  // The position is the closing quote of the repeated key, which is column 10 in {"a":1,"a":2}.
  EXPECT_EQ(r.error().message, "duplicate key \"a\" at line 1 column 10");
  // Same key in different objects is fine.
  EXPECT_TRUE(parse("{\"a\":{\"a\":1},\"b\":{\"a\":2}}", strict));
  auto nested = parse("[{\"x\":1},{\"k\\n\":1,\"k\\n\":2}]", strict);
  ASSERT_FALSE(nested);
  // The key is shown re-escaped, so the newline appears as \n in the message; column 23 is the
  // second key's closing quote.
  EXPECT_EQ(nested.error().message, "duplicate key \"k\\n\" at line 1 column 23");
  // A key of any length is shown by its first 1,024 characters.
  const std::string key(3000, 'k');
  auto long_key = parse("{\"" + key + "\":1,\"" + key + "\":2}", strict);
  ASSERT_FALSE(long_key);
  // A cut key gets an ellipsis after its closing quote. Column 6008 is that key's closing quote: 2
  // + 3000 + 5 + 3000 + 1.
  EXPECT_EQ(long_key.error().message,
            "duplicate key \"" + std::string(1024, 'k') + "\"\xE2\x80\xA6 at line 1 column 6008");
}

TEST(JsonRead, DepthLimit) {
  ParseOptions o;
  o.max_depth = 3;
  EXPECT_TRUE(parse("[[[1]]]", o));
  // Three nested levels pass and the fourth bracket, at column 4, fails; objects count toward the
  // depth as arrays do.
  auto r = parse("[[[[1]]]]", o);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "recursion limit exceeded at line 1 column 4");
  EXPECT_FALSE(parse("[{\"a\":[{}]}]", o));
  // The default bound stops hostile nesting without exhausting the stack.
  std::string deep(100000, '[');
  auto d = parse(deep);
  ASSERT_FALSE(d);
  // The 513th bracket is the one rejected, so the default admits 512 levels.
  EXPECT_EQ(d.error().message, "recursion limit exceeded at line 1 column 513");
}

TEST(JsonWrite, StringEscaping) {
  std::string all;
  for (int c = 0; c < 0x20; ++c) all += static_cast<char>(c);
  std::string out;
  append_quoted(out, all);
  EXPECT_EQ(
      out,
      "\"\\u0000\\u0001\\u0002\\u0003\\u0004\\u0005\\u0006\\u0007\\b\\t\\n\\u000b\\f\\r\\u000e\\u000f"
      "\\u0010\\u0011\\u0012\\u0013\\u0014\\u0015\\u0016\\u0017\\u0018\\u0019\\u001a\\u001b\\u001c\\u001d"
      "\\u001e\\u001f\"");
  // Slash, DEL, U+2028, U+2029 and four-byte characters pass through; only the quote and the
  // backslash are escaped here.
  EXPECT_EQ(dump(Value("q\"b\\s/ \x7F\xE2\x80\xA8\xE2\x80\xA9\xF0\x9F\x98\x80")),
            "\"q\\\"b\\\\s/ \x7F\xE2\x80\xA8\xE2\x80\xA9\xF0\x9F\x98\x80\"");
  EXPECT_EQ(dump(Value(std::string("a\0b", 3))), "\"a\\u0000b\"");
  // Each invalid sequence becomes one U+FFFD: the lone FF gives one, and the truncated E2 82 gives
  // another. The quote and é that follow are then handled normally.
  EXPECT_EQ(dump(Value("a\xFF\xE2\x82\"\xC3\xA9")), "\"a\xEF\xBF\xBD\xEF\xBF\xBD\\\"\xC3\xA9\"");
}

TEST(JsonWrite, Doubles) {
  const std::pair<double, std::string_view> cases[] = {
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {1.0, "1.0"},
      {-2.5, "-2.5"},
      {0.1, "0.1"},
      {0.30000000000000004, "0.30000000000000004"},
      {100.0, "100.0"},
      {1e15, "1000000000000000.0"},
      {1e16, "1e16"},
      {1.5e16, "1.5e16"},
      {123456789012345680.0, "1.2345678901234568e17"},
      {0.001, "0.001"},
      {0.0001, "0.0001"},
      {0.00001, "0.00001"},
      {0.000001, "1e-6"},
      {1.5e-7, "1.5e-7"},
      {1e300, "1e300"},
      {5e-324, "5e-324"},
      {1.7976931348623157e308, "1.7976931348623157e308"},
      {std::nan(""), "null"},
      {std::numeric_limits<double>::infinity(), "null"},
  };
  // Plain notation holds from 1e-5 up to below 1e16; outside that range the exponent form has no
  // plus sign and no leading zeros. Every finite case must also parse back to the same double,
  // which proves the short forms exact; NaN and infinity print null and are skipped.
  for (const auto& [d, s] : cases) {
    EXPECT_EQ(dump(Value(d)), s) << s;
    if (std::isfinite(d)) {
      auto back = parse(s);
      ASSERT_TRUE(back) << s;
      EXPECT_EQ(back->as_double(), d) << s;
    }
  }
}

TEST(JsonWrite, KeyOrders) {
  Value rec = Value::object();
  rec.set("z", 1)
      .set("b", Value::object().set("y", true).set("x", nullptr))
      .set("\xC3\xA9", "e")
      .set("A", "a");
  EXPECT_EQ(dump(rec, KeyOrder::Insertion),
            "{\"z\":1,\"b\":{\"y\":true,\"x\":null},\"\xC3\xA9\":\"e\",\"A\":\"a\"}");
  // Byte order: "A" < "b" < "z" < 0xC3...
  EXPECT_EQ(dump(rec), "{\"A\":\"a\",\"b\":{\"x\":null,\"y\":true},\"z\":1,\"\xC3\xA9\":\"e\"}");
  Value arr = Value::array();
  // set and push return the value itself, so calls chain.
  arr.push(Value::object().set("b", 1).set("a", 2)).push(-1).push(18446744073709551615ull);
  EXPECT_EQ(dump(arr), "[{\"a\":2,\"b\":1},-1,18446744073709551615]");
  std::string out = "x=";
  // dump_to appends after the "x=" already in the string instead of replacing it.
  dump_to(out, Value(std::int64_t{INT64_MIN}));
  EXPECT_EQ(out, "x=-9223372036854775808");
}

TEST(JsonWrite, Pretty) {
  Value rec = Value::object();
  rec.set("id", "x\n").set("tags", Value::array()).set("o", Value::object()).set("n", nullptr);
  rec.set("list", Value::array().push(1).push(Value::array().push("a")).push(Value::object().set("k", 2.5)));
  // Insertion order keeps the members as they were set, and the empty tags and o values stay
  // inline.
  EXPECT_EQ(dump_pretty(rec, KeyOrder::Insertion),
            "{\n  \"id\": \"x\\n\",\n  \"tags\": [],\n  \"o\": {},\n  \"n\": null,\n  \"list\": [\n    1,\n"
            "    [\n      \"a\"\n    ],\n    {\n      \"k\": 2.5\n    }\n  ]\n}");
  EXPECT_EQ(dump_pretty(Value::array()), "[]");
  // A top-level scalar gets no surrounding whitespace or trailing newline.
  EXPECT_EQ(dump_pretty(Value(7)), "7");
}

TEST(JsonValue, AccessAndEquality) {
  Value v = must_parse("{\"s\":\"t\",\"n\":3,\"f\":2.5,\"b\":false,\"a\":[1]}");
  EXPECT_EQ(v.find("s")->as_string(), "t");
  // as_double widens an Int, so 3 reads as 3.0.
  EXPECT_EQ(v.find("n")->as_double(), 3.0);
  EXPECT_EQ(v.find("f")->as_double(), 2.5);
  EXPECT_FALSE(v.find("b")->as_bool());
  EXPECT_EQ(v.find("a")->as_array().size(), 1u);
  EXPECT_EQ(v.find("missing"), nullptr);
  // find on a non-object returns null rather than asserting.
  EXPECT_EQ(Value(1).find("x"), nullptr);
  EXPECT_EQ(must_parse("[1,\"a\",null]"), Value(Array{1, "a", nullptr}));
  // Equality compares the stored type too, so Int 1 and Double 1.0 differ.
  EXPECT_FALSE(Value(1) == Value(1.0));
}

// A number is the integer JSON.parse reads: a whole value of magnitude at most 2^53, whatever its spelling.
TEST(JsonIntegerValue, WholeNumbersUpTo2To53) {
  const std::pair<double, std::optional<std::int64_t>> cases[] = {
      {0.0, 0},
      {-0.0, 0},
      {1765001000.0, 1765001000},
      {-5.0, -5},
      {9007199254740992.0, 9007199254740992},
      {-9007199254740992.0, -9007199254740992},
      {9007199254740994.0, std::nullopt},
      {0.5, std::nullopt},
      {1e300, std::nullopt},
      {std::numeric_limits<double>::infinity(), std::nullopt},
      {std::numeric_limits<double>::quiet_NaN(), std::nullopt},
  };
  // 2^53 + 2 is rejected even though a double holds it exactly, because the bound is on magnitude.
  for (const auto& [d, want] : cases) EXPECT_EQ(integer_value(d), want) << d;
  // Integers read as JSON.parse reads them: through the double they round to.
  EXPECT_EQ(integer_value(Value(std::int64_t{9007199254740993})), 9007199254740992);
  // 2^64 - 1 rounds to 2^64 as a double, which is past the bound.
  EXPECT_EQ(integer_value(Value(std::uint64_t{18446744073709551615u})), std::nullopt);
  // Strings and null are not numbers, even when their text looks numeric.
  EXPECT_EQ(integer_value(Value("1")), std::nullopt);
  EXPECT_EQ(integer_value(Value()), std::nullopt);
}

}  // namespace
}  // namespace sorn::json
