// Shared helpers of the builder tests.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "sdk/types.h"
#include "sdk/unsigned_event.h"
#include "util/hex.h"

namespace sorn::sdk::testing {

// kChannel is parsed by channel(); uuid() records a test failure if it does not parse.
inline const std::string kChannel = "0e5c1f4a-7b3d-4c2e-9f10-1a2b3c4d5e6f";
inline const std::string kKeyLower = "3bf0c63fcb93463407af97a5e5ee64fa883d107ef9e558472c4eb9aaaefa459d";
// Same digits as kKeyLower with every hex letter in upper case.
inline const std::string kKeyUpper = "3BF0C63FCB93463407AF97A5E5EE64FA883D107EF9E558472C4EB9AAAEFA459D";
inline const std::string kOtherKey = "a0b1c2d3e4f5a6b7c8d9e0f1a2b3c4d5e6f7a8b9c0d1e2f3a4b5c6d7e8f9a0b1";

// A failed parse is a non-fatal test failure naming the text, and a default Uuid is returned so
// the test keeps running.
inline Uuid uuid(std::string_view text) {
  auto u = Uuid::parse(text);
  EXPECT_TRUE(u) << text;
  return u ? *u : Uuid{};
}

inline Uuid channel() { return uuid(kChannel); }

// Every element of the id is set to the byte value of fill, so different characters give distinct
// ids.
inline EventId event_id(char fill) {
  EventId id{};
  id.fill(static_cast<std::uint8_t>(fill));
  return id;
}

inline std::string id_hex(const EventId& id) { return hex::encode(id); }

// The displayed text of a failed builder result, or "" when it succeeded.
template <class T>
std::string error_text(const SdkResult<T>& r) {
  return r ? std::string() : r.error().display();
}

}  // namespace sorn::sdk::testing
