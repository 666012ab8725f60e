// Channel member roles, the canonical channel name and the NIP-44 payload shape test. They sit here,
// below the builders that need them; sorn_core re-exports them for its own callers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "util/expected.h"

namespace sorn::sdk {

class MemberRole {
 public:
  enum Value : std::uint8_t { Owner, Admin, Member, Guest, Bot };

  constexpr MemberRole(Value v) : v_(v) {}  // NOLINT: implicit on purpose, MemberRole::Admin reads well
  constexpr Value value() const { return v_; }
  constexpr bool operator==(const MemberRole&) const = default;

  // "owner", "admin", "member", "guest" or "bot".
  std::string_view wire_name() const;
  // Exact, case-sensitive; otherwise "unknown member role: \"...\"" with the input quoted.
  static Expected<MemberRole, std::string> from_str(std::string_view text);

 private:
  Value v_;
};

// Strips leading white space and '#' in any mix, and trailing white space (a trailing '#' stays).
// Returns a view into the input.
std::string_view canonical_channel_name(std::string_view name);

// True when the length fits a NIP-44 v2 base64 payload (132 to 87,472 bytes); nothing else is tested.
bool content_looks_like_nip44(std::string_view content);

}  // namespace sorn::sdk
