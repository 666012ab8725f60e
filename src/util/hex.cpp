/*
 * Hex encoding, decoding and validity checks for byte strings. Every decoder and checker here goes
 * through digit_value, which takes either case; is_lower_hex is the exception. encode always
 * writes lower case.
 */
#include "util/hex.h"

namespace sorn::hex {

namespace {

constexpr char kDigits[] = "0123456789abcdef";

}  // namespace

// -1 is the only failure signal, for any byte outside the three digit ranges.
int digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string encode(std::span<const std::uint8_t> bytes) {
  std::string out;
  out.resize(bytes.size() * 2);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Writes the high nibble first: byte 0xa5 gives 'a' then '5'.
    out[2 * i] = kDigits[bytes[i] >> 4];
    out[2 * i + 1] = kDigits[bytes[i] & 0x0f];
  }
  return out;
}

std::optional<std::vector<std::uint8_t>> decode(std::string_view text) {
  // Odd lengths are refused before any allocation.
  if (text.size() % 2 != 0) return std::nullopt;
  std::vector<std::uint8_t> out(text.size() / 2);
  if (!decode_into(text, out)) return std::nullopt;
  return out;
}

bool decode_into(std::string_view text, std::span<std::uint8_t> out) {
  // The length must match exactly. When a bad digit is found, out may already hold the bytes
  // decoded before it.
  if (text.size() != out.size() * 2) return false;
  for (std::size_t i = 0; i < out.size(); ++i) {
    int hi = digit_value(text[2 * i]);
    int lo = digit_value(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return false;
    out[i] = static_cast<std::uint8_t>((hi << 4) | lo);
  }
  return true;
}

bool is_hex_digit(char c) { return digit_value(c) >= 0; }

bool is_hex(std::string_view text, std::size_t len) {
  // npos means any length is allowed, so the empty string counts as hex.
  if (len != std::string_view::npos && text.size() != len) return false;
  for (char c : text) {
    if (!is_hex_digit(c)) return false;
  }
  return true;
}

bool is_lower_hex(std::string_view text, std::size_t len) {
  if (len != std::string_view::npos && text.size() != len) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

}  // namespace sorn::hex
