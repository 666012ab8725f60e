// Helpers shared by the Nostr layer's tests (header only; never part of the library).
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "util/hex.h"
#include "util/json.h"

namespace sorn::nostr::testing {

// SORN_VECTORS_DIR in the environment overrides the built-in folder (a checkout beside another one).
inline std::string vector_path(std::string_view name) {
  const char* dir = std::getenv("SORN_VECTORS_DIR");
  // An empty variable counts as unset; the built-in SORN_VECTORS_DIR must be defined when the
  // tests are compiled.
  return std::string(dir != nullptr && *dir != '\0' ? dir : SORN_VECTORS_DIR) + "/" + std::string(name);
}

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A missing file records a non-fatal failure and yields an empty string, which then fails to
  // parse in load_json.
  EXPECT_TRUE(in.good()) << "cannot open " << path;
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline json::Value load_json(std::string_view name) {
  auto v = json::parse(read_file(vector_path(name)));
  EXPECT_TRUE(v.has_value()) << name << ": " << (v ? "" : v.error().message);
  // On a parse error a default Value is returned, so callers fail at their own lookups rather than
  // crash here.
  return v ? std::move(*v) : json::Value();
}

template <std::size_t N>
std::array<std::uint8_t, N> bytes_of(std::string_view hex_text) {
  std::array<std::uint8_t, N> out{};
  // On bad hex the failure is recorded and the array is still returned.
  EXPECT_TRUE(hex::decode_into(hex_text, out)) << "bad hex in test data: " << hex_text;
  return out;
}

inline std::vector<std::uint8_t> bytes_of(std::string_view hex_text) {
  auto v = hex::decode(hex_text);
  EXPECT_TRUE(v.has_value()) << "bad hex in test data: " << hex_text;
  return v.value_or(std::vector<std::uint8_t>{});
}

inline const std::string& str(const json::Value& obj, std::string_view key) {
  static const std::string empty;
  const json::Value* v = obj.find(key);
  EXPECT_TRUE(v != nullptr && v->is_string()) << "missing string field " << key;
  // A missing field returns a reference to a static empty string, so the reference stays valid for
  // the caller.
  return v != nullptr && v->is_string() ? v->as_string() : empty;
}

}  // namespace sorn::nostr::testing
