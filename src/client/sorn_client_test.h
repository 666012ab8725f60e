// What the client's tests share: the scripted relay's addresses and readers of the requests it was sent.
// Include only from *_test.cpp files.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "client/http.h"
#include "nostr/base64.h"
#include "nostr/event.h"
#include "util/json.h"

namespace sorn::client::testing {

inline const char* kQuery = "http://relay.test/query";
inline const char* kEvents = "http://relay.test/events";

// The event of a NIP-98 "Authorization: Nostr <base64>" header.
inline nostr::Event decode_auth_event(const std::string& header, bool url_safe = false) {
  EXPECT_EQ(header.rfind("Nostr ", 0), 0u) << header;
  const std::string b64 = header.substr(6);
  auto bytes = url_safe ? base64::decode_url(b64) : base64::decode(b64);
  EXPECT_TRUE(bytes.has_value()) << header;
  if (!bytes) return {};
  auto v = json::parse(std::string(bytes->begin(), bytes->end()));
  EXPECT_TRUE(v.has_value());
  if (!v) return {};
  auto ev = nostr::event_from_json(*v);
  EXPECT_TRUE(ev.has_value());
  return ev ? *ev : nostr::Event{};
}

inline std::string header_of(const HttpRequest& r, std::string_view name) {
  const std::string* v = find_header(r.headers, name);
  return v ? *v : std::string("<absent>");
}

}  // namespace sorn::client::testing
