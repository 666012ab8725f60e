// Written here rather than taken from OpenSSL: its EVP decoder skips white space, accepts padding in
// the middle and reports lengths that ignore padding, while both our uses want a strict, canonical form.
#include "nostr/base64.h"

#include <array>

namespace sorn::base64 {

namespace {

// The two alphabets differ only in their last two symbols.
constexpr char kStd[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kUrl[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Built at compile time: every byte outside the alphabet maps to -1, and each symbol maps to its
// index.
constexpr std::array<std::int8_t, 256> reverse(const char* alphabet) {
  std::array<std::int8_t, 256> r{};
  for (auto& v : r) v = -1;
  for (int i = 0; i < 64; ++i) r[static_cast<unsigned char>(alphabet[i])] = static_cast<std::int8_t>(i);
  return r;
}

constexpr auto kStdRev = reverse(kStd);
constexpr auto kUrlRev = reverse(kUrl);

std::string encode_with(std::span<const std::uint8_t> data, const char* alphabet, bool pad) {
  const std::size_t full = data.size() / 3;
  const std::size_t rest = data.size() % 3;
  // A partial group becomes 4 characters when padded, or rest + 1 symbols when not: 1 byte gives 2
  // symbols and 2 bytes give 3. The buffer is prefilled with '=', so padding needs no writes.
  const std::size_t tail = rest == 0 ? 0 : (pad ? 4 : rest + 1);
  std::string out(full * 4 + tail, '=');
  char* o = out.data();
  const std::uint8_t* in = data.data();
  for (std::size_t i = 0; i < full; ++i, in += 3, o += 4) {
    const std::uint32_t v = (std::uint32_t{in[0]} << 16) | (std::uint32_t{in[1]} << 8) | in[2];
    o[0] = alphabet[(v >> 18) & 63];
    o[1] = alphabet[(v >> 12) & 63];
    o[2] = alphabet[(v >> 6) & 63];
    o[3] = alphabet[v & 63];
  }
  if (rest != 0) {
    // Example "f" (0x66): v = 0x660000, giving indices 25 'Z' and 32 'g', then the two '=' left
    // from the fill: "Zg==".
    const std::uint32_t v = (std::uint32_t{in[0]} << 16) | (rest == 2 ? std::uint32_t{in[1]} << 8 : 0);
    o[0] = alphabet[(v >> 18) & 63];
    o[1] = alphabet[(v >> 12) & 63];
    if (rest == 2) o[2] = alphabet[(v >> 6) & 63];
  }
  return out;
}

// Decodes unpadded symbols; the bits left over in a final partial group must be zero so that every
// byte string has exactly one accepted text.
std::optional<std::vector<std::uint8_t>> decode_symbols(std::string_view text,
                                                        const std::array<std::int8_t, 256>& rev) {
  // A length of 1 mod 4 leaves only 6 bits, less than one byte.
  if (text.size() % 4 == 1) return std::nullopt;
  // Each symbol carries 6 bits, so 3 symbols give 18 bits and 18 * 3 / 4 = 2 whole bytes.
  std::vector<std::uint8_t> out(text.size() * 3 / 4);
  std::uint8_t* o = out.data();
  std::uint32_t acc = 0;
  int bits = 0;
  for (char c : text) {
    const int v = rev[static_cast<unsigned char>(c)];
    if (v < 0) return std::nullopt;
    // Masking to 24 bits keeps the shifts in range; only the low, still-pending bits matter.
    acc = ((acc << 6) | static_cast<std::uint32_t>(v)) & 0xffffff;
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      *o++ = static_cast<std::uint8_t>((acc >> bits) & 0xff);
    }
  }
  // Zero, 2 or 4 bits remain. For "Zh", h is 33, so the leftover 4 bits are 0001, which is
  // non-zero, and the text is rejected.
  if ((acc & ((1u << bits) - 1)) != 0) return std::nullopt;
  return out;
}

// A view of the same bytes, with no copy.
std::span<const std::uint8_t> as_bytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

}  // namespace

std::string encode(std::span<const std::uint8_t> data) { return encode_with(data, kStd, true); }
std::string encode(std::string_view data) { return encode(as_bytes(data)); }

std::optional<std::vector<std::uint8_t>> decode(std::string_view text) {
  // Up to two trailing '=' are stripped. Any other '=', as in "Z===" or "Zg==Zg==", reaches the
  // table as an invalid symbol.
  if (text.size() % 4 != 0) return std::nullopt;
  std::size_t pad = 0;
  while (pad < 2 && pad < text.size() && text[text.size() - 1 - pad] == '=') ++pad;
  return decode_symbols(text.substr(0, text.size() - pad), kStdRev);
}

std::string encode_url(std::span<const std::uint8_t> data) { return encode_with(data, kUrl, false); }
std::string encode_url(std::string_view data) { return encode_url(as_bytes(data)); }

// Padding is rejected because '=' is not in the URL-safe table.
std::optional<std::vector<std::uint8_t>> decode_url(std::string_view text) {
  return decode_symbols(text, kUrlRev);
}

}  // namespace sorn::base64
