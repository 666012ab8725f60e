// Paged queries: the cursor taken from each page, and where paging stops.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "client/scripted_transport.h"
#include "client/sorn_client.h"
#include "client/sorn_client_test.h"
#include "util/json_doc.h"

namespace sorn::client {
namespace {

using namespace testing;  // the scripted relay and the readers of its requests

json::Value event_json(std::int64_t created_at, int n) {
  char id[65];
  std::snprintf(id, sizeof id, "%064x", n);
  json::Value e = json::Value::object();
  e.set("id", std::string(id));
  e.set("created_at", created_at);
  e.set("kind", 1);
  return e;
}

std::string page_json(std::int64_t start_time, int count, int first_n = 0) {
  json::Value a = json::Value::array();
  for (int i = 0; i < count; ++i) a.push(event_json(start_time - i, first_n + i));
  return json::dump(a);
}

json::Value sent_filter(const HttpRequest& req) {
  auto v = json::parse(*req.body);
  EXPECT_TRUE(v && v->is_array() && v->as_array().size() == 1);
  return v->as_array()[0];
}

TEST(QueryPages, MaximumZeroSendsNothing) {
  ClientFixture f;
  auto c = f.make();
  auto r = c.query_paginated(json::Value::object(), 0);
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->empty());
  EXPECT_TRUE(f.http->requests.empty());
}

TEST(QueryPages, FullPageThenRemainder) {
  ClientFixture f;
  f.http->on("POST", kQuery, status(200, page_json(10000, 500)))
      .on("POST", kQuery, status(200, page_json(9500, 200, 500)));
  auto c = f.make();
  json::Value filter = json::Value::object();
  filter.set("kinds", json::Array{json::Value(1)});
  filter.set("limit", 3);
  auto r = c.query_paginated(filter, 700);
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->size(), 700u);
  auto first = sent_filter(f.http->requests[0]);
  EXPECT_EQ(first.find("limit")->as_int(), 500);
  EXPECT_EQ(first.find("until"), nullptr);
  auto second = sent_filter(f.http->requests[1]);
  EXPECT_EQ(second.find("limit")->as_int(), 200);
  EXPECT_EQ(second.find("until")->as_int(), 10000 - 499);
  char id[65];
  std::snprintf(id, sizeof id, "%064x", 499);
  EXPECT_EQ(second.find("before_id")->as_string(), id);
  EXPECT_EQ(second.find("kinds")->as_array().size(), 1u);
}

TEST(QueryPages, ShortPageEnds) {
  ClientFixture f;
  f.http->on("POST", kQuery, status(200, page_json(100000, 499)));
  auto c = f.make();
  auto r = c.query_all(json::Value::object());
  ASSERT_TRUE(r);
  EXPECT_EQ(r->size(), 499u);
  EXPECT_EQ(f.http->requests.size(), 1u);
}

TEST(QueryPages, StopsWhenTheCursorDoesNotAdvance) {
  // A relay that ignores the cursor returns the same full page again: the second page's cursor equals the
  // first one, so paging stops instead of looping.
  ClientFixture f;
  f.http->on("POST", kQuery, status(200, page_json(100000, 500)))
      .on("POST", kQuery, status(200, page_json(100000, 500)));
  auto c = f.make();
  auto r = c.query_all(json::Value::object());
  ASSERT_TRUE(r);
  EXPECT_EQ(f.http->requests.size(), 2u);
  EXPECT_EQ(r->size(), 1000u);
}

TEST(QueryPages, StopsWhenTheCursorCyclesOrMovesForward) {
  {
    // Two pages ending at the same second, alternating: the third cursor repeats the first.
    ClientFixture f;
    f.http->on("POST", kQuery, status(200, page_json(100000, 500, 0)))
        .on("POST", kQuery, status(200, page_json(100000, 500, 1)))
        .on("POST", kQuery, status(200, page_json(100000, 500, 0)));
    auto c = f.make();
    ASSERT_TRUE(c.query_all(json::Value::object()));
    EXPECT_EQ(f.http->requests.size(), 3u);
  }
  {
    ClientFixture f;
    f.http->on("POST", kQuery, status(200, page_json(1000, 500)))
        .on("POST", kQuery, status(200, page_json(5000, 500)));
    auto c = f.make();
    ASSERT_TRUE(c.query_all(json::Value::object()));
    EXPECT_EQ(f.http->requests.size(), 2u);
  }
}

// A page of `count` events all dated `at`, ids n, n + 1, ... (lowest id first, NIP-01's order of ties).
std::string tie_page(std::int64_t at, int first_n, int count) {
  json::Value a = json::Value::array();
  for (int i = 0; i < count; ++i) a.push(event_json(at, first_n + i));
  return json::dump(a);
}

// A full page is followed only when it brought an event not seen before, and without a maximum at most
// kPagesMax pages; stopping for either reason marks the result incomplete.
TEST(QueryPages, FollowsFreshPagesUpToTheCap) {
  struct Case {
    const char* name;
    std::vector<std::string> pages;  // the relay's answers, in order
    std::optional<std::uint32_t> max;
    std::size_t requests;
    std::size_t events;
    bool incomplete;
  };
  // Fresh full pages; a request past the last one finds no reply and fails the read.
  auto fresh = [](int n) {
    std::vector<std::string> pages;
    for (int p = 0; p < n; ++p) pages.push_back(tie_page(1000, p * 500, 500));
    return pages;
  };
  const Case cases[] = {
      {"a short page ends it", {tie_page(1000, 0, 499)}, {}, 1, 499, false},
      {"ties lowest id first: each page fresh, to the short one",
       {tie_page(1000, 0, 500), tie_page(1000, 500, 500), tie_page(1000, 1000, 100)},
       {},
       3,
       1100,
       false},
      {"the same page again", {tie_page(1000, 0, 500), tie_page(1000, 0, 500)}, {}, 2, 1000, true},
      {"a page of events seen two pages before",
       {tie_page(1000, 0, 500), tie_page(1000, 500, 500), tie_page(1000, 0, 500)},
       {},
       3,
       1500,
       true},
      {"fresh full pages without end", fresh(kPagesMax), {}, kPagesMax, kPagesMax * 500, true},
      {"fresh full pages up to a maximum past the cap", fresh(24), 12000, 24, 12000, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ClientFixture f;
    for (const auto& page : c.pages) f.http->on("POST", kQuery, status(200, page));
    auto client = f.make();
    auto r = c.max ? client.query_paginated(json::Value::object(), *c.max)
                   : client.query_all(json::Value::object());
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(f.http->requests.size(), c.requests);
    EXPECT_EQ(r->size(), c.events);
    EXPECT_EQ(r->incomplete(), c.incomplete);
  }
}

TEST(QueryPages, Errors) {
  struct Case {
    std::string reply;
    const char* text;
  } cases[] = {
      {"{}", "failed to parse query response: invalid type: expected a sequence"},
      {"not json", nullptr},
  };
  for (const auto& c : cases) {
    ClientFixture f;
    f.http->on("POST", kQuery, status(200, c.reply));
    auto client = f.make();
    auto r = client.query_all(json::Value::object());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, ClientError::Kind::Other);
    if (c.text) {
      EXPECT_EQ(r.error().text(), c.text);
    } else {
      EXPECT_EQ(r.error().text().rfind("failed to parse query response: ", 0), 0u);
    }
  }
}

// A page of `count` elements: fresh events dated from `start_time` down, then `last` as written.
std::string page_ending(std::int64_t start_time, int count, int first_n, const std::string& last) {
  std::string text = page_json(start_time, count - 1, first_n);
  text.pop_back();
  return text + (count > 1 ? "," : "") + last + "]";
}

// A page is counted by the relay's elements, whatever they read as. When the last element of a full page
// gives no cursor, a read that has its maximum is complete, and any other ends there, incomplete: never
// an error.
TEST(QueryPages, FullPageWithoutACursor) {
  const std::string id(64, 'a');
  const std::string lasts[] = {
      R"({"id":")" + id + R"(","created_at":1.5,"kind":1})",
      R"({"id":")" + id + R"(","created_at":10,"created_at":1.5,"kind":1})",
      R"({"created_at":10,"id":")" + id + R"(","id":7,"kind":1})",
      R"({"id":"nothex"})",
      R"(7)",
  };
  struct Case {
    const char* name;
    std::vector<std::string> (*pages)(const std::string& last);
    std::optional<std::uint32_t> max;
    std::size_t requests;
    std::size_t events;
    bool incomplete;
  };
  const Case cases[] = {
      {"the maximum reached on the first page",
       [](const std::string& last) { return std::vector<std::string>{page_ending(100, 2, 0, last)}; }, 2, 1,
       2, false},
      {"the maximum reached on a later page",
       [](const std::string& last) {
         return std::vector<std::string>{page_json(10000, 500), page_ending(9000, 200, 500, last)};
       },
       700, 2, 700, false},
      {"a maximum not reached",
       [](const std::string& last) { return std::vector<std::string>{page_ending(10000, 500, 0, last)}; },
       600, 1, 500, true},
      {"no maximum, on a later page",
       [](const std::string& last) {
         return std::vector<std::string>{page_json(10000, 500), page_ending(9000, 500, 500, last)};
       },
       {},
       2,
       1000,
       true},
      {"a short page",
       [](const std::string& last) { return std::vector<std::string>{page_ending(100, 3, 0, last)}; },
       {},
       1,
       3,
       false},
  };
  for (const auto& last : lasts) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ": " + last);
      const auto pages = c.pages(last);
      {
        ClientFixture f;
        for (const auto& page : pages) f.http->on("POST", kQuery, status(200, page));
        auto client = f.make();
        auto r = c.max ? client.query_paginated(json::Value::object(), *c.max)
                       : client.query_all(json::Value::object());
        ASSERT_TRUE(r) << r.error().text();
        EXPECT_EQ(f.http->requests.size(), c.requests);
        ASSERT_EQ(r->size(), c.events);
        EXPECT_EQ(r->incomplete(), c.incomplete);
        // Kept as sent.
        auto sent = json::Doc::parse(last);
        ASSERT_TRUE(sent);
        EXPECT_EQ(json::dump(r->last().to_value(), json::KeyOrder::Insertion),
                  json::dump(sent->root().to_value(), json::KeyOrder::Insertion));
      }
      if (c.max) continue;
      // The same pages handed over one at a time.
      ClientFixture f;
      for (const auto& page : pages) f.http->on("POST", kQuery, status(200, page));
      auto client = f.make();
      std::size_t seen = 0;
      auto end =
          client.for_each_page(json::Value::object(), [&](json::View events) { seen += events.size(); });
      ASSERT_TRUE(end) << end.error().text();
      EXPECT_EQ(f.http->requests.size(), c.requests);
      EXPECT_EQ(seen, c.events);
      EXPECT_EQ(*end, c.incomplete ? PagesEnd::Incomplete : PagesEnd::Complete);
    }
  }
}

}  // namespace
}  // namespace sorn::client
