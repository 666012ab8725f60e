#include "util/json_doc.h"

#include <gtest/gtest.h>

#include <string>

#include "util/json_out.h"

namespace sorn::json {
namespace {

Doc must_read(std::string text) {
  auto d = Doc::parse(std::move(text));
  EXPECT_TRUE(d.has_value()) << (d ? "" : d.error().message);
  return d ? std::move(*d) : Doc();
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
    EXPECT_EQ(doc.error().message, value.error().message) << text;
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
