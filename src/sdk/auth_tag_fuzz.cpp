// The auth-tag parser and verifier on arbitrary text: errors are values, never crashes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "sdk/nip_oa.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  static const auto agent =
      sorn::nostr::PublicKey::from_hex("b0c724764b47d57cc5d0f78de6d4b099c634313e4928780081523627fb17e827");
  auto parsed = sorn::sdk::parse_auth_tag(text);
  auto verified = sorn::sdk::verify_auth_tag(text, *agent);
  // A strictly well-formed tag is also readable by the lenient path, which may only fail later on.
  if (parsed && !verified && verified.error().text.starts_with("element ")) __builtin_trap();
  (void)sorn::sdk::validate_conditions(text);
  return 0;
}
