#include <gtest/gtest.h>

#include "client/scripted_transport.h"
#include "nostr/base64.h"

namespace sorn::client {
namespace {

using testing::ClientFixture;
using testing::status;

const std::string H(64, 'a');
const std::string B = "http://127.0.0.1:3000";
const MediaLocation kMedia{B + "/media/" + H, "127.0.0.1:3000"};

nostr::Event blossom_event(const std::string& header) {
  auto bytes = base64::decode_url(header.substr(6));
  auto v = json::parse(std::string(bytes->begin(), bytes->end()));
  return *nostr::event_from_json(*v);
}

TEST(MediaDownload, SignsAGetForTheRelayOrigin) {
  ClientFixture f;
  const std::string url = B + "/media/" + H + ".png?x=1";
  f.http->on("GET", url, status(200, std::string("\x89PNG\0bytes", 10)));
  auto c = f.make(nostr::Tag{"auth", std::string(64, 'a'), "", std::string(128, 'b')}, B);
  auto r = c.download_media({url, "127.0.0.1:3000"});
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(*r, std::string("\x89PNG\0bytes", 10));
  const auto& req = f.http->requests.at(0);
  EXPECT_EQ(req.timeout, std::chrono::milliseconds(120000));
  EXPECT_EQ(req.connect_timeout, std::chrono::milliseconds(120000));
  EXPECT_EQ(req.headers.size(), 2u);
  EXPECT_NE(find_header(req.headers, "x-auth-tag"), nullptr);
  auto ev = blossom_event(*find_header(req.headers, "Authorization"));
  EXPECT_TRUE(nostr::verify_event(ev));
  EXPECT_EQ(ev.kind, 24242);
  EXPECT_EQ(ev.content, "Get media");
  ASSERT_EQ(ev.tags.size(), 3u);
  EXPECT_EQ(ev.tags[0], (nostr::Tag{"t", "get"}));
  EXPECT_EQ(std::stoll(ev.tags[1][1]) - ev.created_at, 600);
  EXPECT_EQ(ev.tags[2], (nostr::Tag{"server", "127.0.0.1:3000"}));
  // No auth tag inside the event itself.
  for (const auto& t : ev.tags) EXPECT_NE(t[0], "auth");
}

TEST(MediaDownload, Outcomes) {
  struct Case {
    const char* name;
    std::vector<testing::Reply> replies;
    std::string text;  // empty: success
  };
  std::vector<Case> cases = {
      {"404 not retried", {status(404, R"({"error":"gone"})")}, R"(relay error 404: {"error":"gone"})"},
      {"302 not followed",
       {status(302, "moved", {{"Location", "http://elsewhere/"}})},
       "relay error 302: moved"},
      {"503 then ok", {status(503), status(200, "x")}, ""},
      {"body lost three times",
       {testing::body_lost(200), testing::body_lost(200), testing::body_lost(200)},
       "network error: error reading response body: connection reset by peer"},
  };
  for (auto& c : cases) {
    ClientFixture f;
    for (auto& r : c.replies) f.http->on("GET", B + "/media/" + H, r);
    auto client = f.make(std::nullopt, B);
    auto r = client.download_media(kMedia);
    if (c.text.empty()) {
      EXPECT_TRUE(r) << c.name;
    } else {
      ASSERT_FALSE(r) << c.name;
      EXPECT_EQ(r.error().text(), c.text) << c.name;
    }
  }
}

// A body over the cap will be over it again: it ends the download at once.
// A body over the cap will be over it again: it ends the download at once.
TEST(MediaDownload, OverCapBodyIsFinal) {
  ClientFixture f;
  f.http->on("GET", B + "/media/" + H, [](const HttpRequest& req) -> Expected<HttpResponse, TransportError> {
    HttpResponse r;
    r.status = 200;
    r.body_error =
        transport_error(TransportError::Class::Body, "error reading response body", false, false,
                        {"response body larger than " + std::to_string(req.max_body_bytes) + " bytes"});
    r.body_error->too_large = true;
    return r;
  });
  auto client = f.make(std::nullopt, B);
  auto r = client.download_media(kMedia);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(),
            "network error: error reading response body: response body larger than 524288000 bytes");
  EXPECT_EQ(f.http->requests.size(), 1u);
  EXPECT_TRUE(f.waits.empty());
}

}  // namespace
}  // namespace sorn::client
