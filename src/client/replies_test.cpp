/*
 * Checks the paging cursor and lossy UTF-8 conversion against fixed inputs. The cursor test first
 * runs the whole path, taking a cursor from a page's last element and setting it into a filter. It
 * then lists last elements that must and must not yield a cursor.
 */
#include "client/replies.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace sorn::client {
namespace {

json::Value parse(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v.has_value()) << text;
  // A failed parse has already failed the test; a default Value lets the caller continue.
  return v ? *v : json::Value();
}

TEST(QueryCursor, Rules) {
  json::Value filter = parse(R"({"kinds":[1],"until":1,"before_id":"x"})");
  auto page = json::Doc::parse(
      R"([{"created_at":9},{"created_at":7,"id":"ABCDEF0000000000000000000000000000000000000000000000000000000001"}])");
  ASSERT_TRUE(page);
  auto cursor = query_page_cursor(page->root().at(1));
  ASSERT_TRUE(cursor);
  set_page_cursor(filter, *cursor);
  // until 1 and before_id "x" are replaced by 7 and the element's id, its uppercase hex kept as
  // sent; kinds stays.
  EXPECT_EQ(
      json::dump(filter),
      R"({"before_id":"ABCDEF0000000000000000000000000000000000000000000000000000000001","kinds":[1],"until":7})");
  const std::string id(64, 'a');
  // Of a member given twice the last counts, as JSON.parse reads it.
  struct Good {
    std::string last;
    std::uint64_t until;
  } good[] = {
      {R"({"created_at":1.5,"created_at":3,"id":")" + id + R"("})", 3},
      {R"({"created_at":3,"id":7,"id":")" + id + R"("})", 3},
      {R"({"created_at":0,"id":")" + id + R"("})", 0},
  };
  for (const auto& c : good) {
    auto last = json::Doc::parse(c.last);
    ASSERT_TRUE(last) << c.last;
    auto r = query_page_cursor(last->root());
    ASSERT_TRUE(r) << c.last;
    EXPECT_EQ(r->until, c.until) << c.last;
    EXPECT_EQ(r->before_id, id) << c.last;
  }
  // Each case breaks one rule: an id that is missing, not a string or not 64 hex digits, or a
  // created_at that is negative, fractional, a string or fractional by its last repeat, or an
  // element that is not an object.
  const std::string none[] = {
      R"({"id":"zz"})",
      R"({"created_at":-1,"id":"zz"})",
      R"({"created_at":1.5})",
      R"({"created_at":1.5,"id":")" + id + R"("})",
      R"({"created_at":3,"created_at":1.5,"id":")" + id + R"("})",
      R"({"created_at":"3","id":")" + id + R"("})",
      R"({"created_at":1})",
      R"({"created_at":1,"id":"abc"})",
      R"({"created_at":1,"id":7})",
      R"({"created_at":1,"id":")" + id + R"(","id":7})",
      R"([1,")" + id + R"("])",
      R"(7)",
  };
  for (const auto& c : none) {
    auto last = json::Doc::parse(c);
    ASSERT_TRUE(last) << c;
    EXPECT_FALSE(query_page_cursor(last->root())) << c;
  }
  // An empty page has no last event.
  EXPECT_FALSE(query_page_cursor(json::View()));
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
