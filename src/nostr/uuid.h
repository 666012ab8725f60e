#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "util/expected.h"

namespace sorn {

class Uuid {
 public:
  Uuid() = default;
  explicit Uuid(const std::array<std::uint8_t, 16>& b) : bytes_(b) {}
  // Version 4 from operating-system randomness.
  static Uuid v4();
  // Hyphenated (8-4-4-4-12), 32 hex digits, braced "{...}" or "urn:uuid:..." of either case.
  // The error describes the fault, e.g. "invalid character: expected an optional prefix of `urn:uuid:`
  // followed by [0-9a-fA-F-], found `g` at 1" or "invalid group count: expected 5, found 3".
  static Expected<Uuid, std::string> parse(std::string_view text);
  // Lower-case hyphenated form, 36 characters.
  std::string str() const;
  const std::array<std::uint8_t, 16>& bytes() const { return bytes_; }
  bool operator==(const Uuid&) const = default;

 private:
  std::array<std::uint8_t, 16> bytes_{};
};

}  // namespace sorn
