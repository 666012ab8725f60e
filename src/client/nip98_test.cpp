// Authorisation on every request: the NIP-98 event and the x-auth-tag header.
#include <gtest/gtest.h>

#include "client/scripted_transport.h"
#include "client/sorn_client.h"
#include "client/sorn_client_test.h"
#include "nostr/crypto.h"
#include "nostr/uuid.h"
#include "util/hex.h"

namespace sorn::client {
namespace {

using namespace testing;  // the scripted relay and the readers of its requests

TEST(Nip98, GetHasThreeTagsWithTheFullUrl) {
  ClientFixture f;
  f.http->on("GET", "http://relay.test/moderation/audit?limit=5&x=y", status(200, "{}"));
  auto c = f.make();
  ASSERT_TRUE(c.get_authed("/moderation/audit?limit=5&x=y"));
  const auto& req = f.http->requests.at(0);
  EXPECT_EQ(req.body, nullptr);
  const std::string header = header_of(req, "Authorization");
  // Standard alphabet with padding.
  EXPECT_EQ(header.find_first_of("-_"), std::string::npos);
  EXPECT_EQ((header.size() - 6) % 4, 0u);
  auto ev = decode_auth_event(header);
  EXPECT_TRUE(nostr::verify_event(ev));
  EXPECT_EQ(ev.kind, 27235);
  EXPECT_EQ(ev.content, "");
  EXPECT_EQ(ev.pubkey, c.public_key_hex());
  EXPECT_LE(std::abs(ev.created_at - nostr::unix_now()), 5);
  ASSERT_EQ(ev.tags.size(), 3u);
  EXPECT_EQ(ev.tags[0], (nostr::Tag{"u", "http://relay.test/moderation/audit?limit=5&x=y"}));
  EXPECT_EQ(ev.tags[1], (nostr::Tag{"method", "GET"}));
  EXPECT_EQ(ev.tags[2][0], "nonce");
  auto nonce = Uuid::parse(ev.tags[2][1]);
  ASSERT_TRUE(nonce);
  EXPECT_EQ(nonce->str(), ev.tags[2][1]);
  EXPECT_EQ(ev.tags[2][1][14], '4');
}

TEST(Nip98, PostCarriesThePayloadHashLast) {
  ClientFixture f;
  f.http->on("POST", kQuery, status(200, "[]"));
  auto c = f.make();
  json::Value filter = json::Value::object();
  filter.set("kinds", json::Array{json::Value(1)});
  filter.set("authors", json::Array{json::Value("ab")});
  ASSERT_TRUE(c.query_multi({filter}));
  const auto& req = f.http->requests.at(0);
  EXPECT_EQ(*req.body, R"([{"authors":["ab"],"kinds":[1]}])");
  EXPECT_EQ(header_of(req, "Content-Type"), "application/json");
  auto ev = decode_auth_event(header_of(req, "Authorization"));
  ASSERT_EQ(ev.tags.size(), 4u);
  EXPECT_EQ(ev.tags[0], (nostr::Tag{"u", kQuery}));
  EXPECT_EQ(ev.tags[1], (nostr::Tag{"method", "POST"}));
  EXPECT_EQ(ev.tags[3], (nostr::Tag{"payload", hex::encode(crypto::sha256(*req.body))}));
}

TEST(AuthTagHeader, SentOnEveryAuthorisedRequestOnly) {
  const nostr::Tag tag = {"auth", std::string(64, 'a'), "kind=1", std::string(128, 'b')};
  ClientFixture f;
  f.http->on("POST", kQuery, status(200, "[]")).on("GET", "http://relay.test/", status(200, "{}"));
  auto c = f.make(tag);
  ASSERT_TRUE(c.query_multi({}));
  ASSERT_TRUE(c.get_public("/"));
  const std::string want =
      R"(["auth",")" + std::string(64, 'a') + R"(","kind=1",")" + std::string(128, 'b') + "\"]";
  EXPECT_EQ(header_of(f.http->requests[0], "x-auth-tag"), want);
  // The information document goes out bare.
  const auto& pub = f.http->requests[1];
  ASSERT_EQ(pub.headers.size(), 1u);
  EXPECT_EQ(header_of(pub, "Accept"), "application/nostr+json");
}

TEST(AuthTagHeader, AbsentWithoutTag) {
  ClientFixture f;
  f.http->on("POST", kQuery, status(200, "[]"));
  auto c = f.make();
  ASSERT_TRUE(c.query_multi({}));
  EXPECT_EQ(header_of(f.http->requests[0], "x-auth-tag"), "<absent>");
  EXPECT_EQ(c.auth_tag_owner_hex(), std::nullopt);
}

}  // namespace
}  // namespace sorn::client
