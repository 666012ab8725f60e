/*
 * Translates member roles to and from their wire names through one table indexed by the enum
 * value. Also trims a channel name to its canonical form and checks whether content has the length
 * of a NIP-44 payload.
 */
#include "sdk/channel_rules.h"

#include "util/quote.h"
#include "util/unicode.h"

namespace sorn::sdk {

namespace {
// The order must match MemberRole::Value, because wire_name indexes by the value and from_str
// casts the matching index back.
constexpr std::string_view kWireNames[] = {"owner", "admin", "member", "guest", "bot"};
}  // namespace

std::string_view MemberRole::wire_name() const { return kWireNames[v_]; }

Expected<MemberRole, std::string> MemberRole::from_str(std::string_view text) {
  for (std::uint8_t i = 0; i < std::size(kWireNames); ++i) {
    if (text == kWireNames[i]) return MemberRole(static_cast<Value>(i));
  }
  return unexpected("unknown member role: " + debug_quote(text));
}

std::string_view canonical_channel_name(std::string_view name) {
  std::string_view s = name;
  // Alternates trimming white space and dropping one '#': "  # #general " gives "general ".
  for (;;) {
    s = unicode::trim_start(s);
    if (s.empty() || s.front() != '#') break;
    s.remove_prefix(1);
  }
  return unicode::trim_end(s);
}

bool content_looks_like_nip44(std::string_view content) {
  return content.size() >= 132 && content.size() <= 87472;
}

}  // namespace sorn::sdk
