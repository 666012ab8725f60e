#include "client/replies.h"

#include <gtest/gtest.h>

namespace sorn::client {
namespace {

json::Value parse(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v.has_value()) << text;
  return v ? *v : json::Value();
}

TEST(QueryCursor, Rules) {
  json::Value filter = parse(R"({"kinds":[1],"until":1,"before_id":"x"})");
  auto page = json::Doc::parse(
      R"([{"created_at":9},{"created_at":7,"id":"ABCDEF0000000000000000000000000000000000000000000000000000000001"}])");
  ASSERT_TRUE(page);
  ASSERT_TRUE(advance_query_cursor(filter, page->root().at(1)));
  EXPECT_EQ(
      json::dump(filter),
      R"({"before_id":"ABCDEF0000000000000000000000000000000000000000000000000000000001","kinds":[1],"until":7})");
  struct Case {
    const char* last;
    const char* text;
  } bad[] = {
      {R"({"id":"zz"})", "query event missing created_at"},
      {R"({"created_at":-1,"id":"zz"})", "query event missing created_at"},
      {R"({"created_at":1.5})", "query event missing created_at"},
      {R"({"created_at":1})", "query event missing valid id"},
      {R"({"created_at":1,"id":"abc"})", "query event missing valid id"},
      {R"({"created_at":1,"id":7})", "query event missing valid id"},
  };
  for (const auto& c : bad) {
    json::Value f = json::Value::object();
    auto last = json::Doc::parse(c.last);
    ASSERT_TRUE(last);
    auto r = advance_query_cursor(f, last->root());
    ASSERT_FALSE(r) << c.last;
    EXPECT_EQ(r.error().text(), c.text) << c.last;
  }
  // An empty page has no last event.
  json::Value f = json::Value::object();
  EXPECT_EQ(advance_query_cursor(f, json::View()).error().text(), "query event missing created_at");
}

TEST(LossyUtf8, ReplacesInvalidSequences) {
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"plain", "plain"},
      {"\xC3\xA9", "\xC3\xA9"},
      {"a\xFF"
       "b",
       "a\xEF\xBF\xBD"
       "b"},
      {"\xE2\x82", "\xEF\xBF\xBD"},                              // truncated sequence: one replacement
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate: each byte
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) EXPECT_EQ(lossy_utf8(c.in), c.out);
}

}  // namespace
}  // namespace sorn::client
