#include "nostr/uuid.h"

#include "nostr/crypto.h"
#include "util/hex.h"
#include "util/utf8.h"

namespace sorn {

namespace {

constexpr std::string_view kUrnPrefix = "urn:uuid:";
// Where each group of the hyphenated form begins, and how long each is.
constexpr std::size_t kGroupStart[5] = {0, 9, 14, 19, 24};
constexpr std::size_t kGroupLen[5] = {8, 4, 4, 4, 12};

bool parse_simple(std::string_view s, std::array<std::uint8_t, 16>& out) { return hex::decode_into(s, out); }

bool parse_hyphenated(std::string_view s, std::array<std::uint8_t, 16>& out) {
  if (s.size() != 36) return false;
  std::string digits;
  digits.reserve(32);
  for (int g = 0; g < 5; ++g) {
    if (g > 0 && s[kGroupStart[g] - 1] != '-') return false;
    digits += s.substr(kGroupStart[g], kGroupLen[g]);
  }
  return hex::decode_into(digits, out);
}

// Works out why a text that did not parse is wrong. The order of the checks and the 1-based positions
// (counted in bytes of the whole input) follow the messages users know from common UUID parsers.
std::string describe_fault(std::string_view input) {
  if (!utf8::is_valid(input)) return "non-UTF8 input";
  std::string_view body = input;
  std::size_t offset = 0;
  bool simple = true;
  if (input.size() >= 2 && input.front() == '{' && input.back() == '}') {
    body = input.substr(1, input.size() - 2);
    offset = 1;
    simple = false;
  } else if (input.starts_with(kUrnPrefix)) {
    body = input.substr(kUrnPrefix.size());
    offset = kUrnPrefix.size();
    simple = false;
  }

  std::size_t hyphens = 0;
  std::size_t hyphen_at[4] = {0, 0, 0, 0};
  for (std::size_t i = 0; i < body.size();) {
    const auto c = static_cast<unsigned char>(body[i]);
    const std::size_t n = utf8::decode(body, i).len;
    if (n > 1 || !(c == '-' || hex::is_hex_digit(static_cast<char>(c)))) {
      return "invalid character: expected an optional prefix of `urn:uuid:` followed by [0-9a-fA-F-], found "
             "`" +
             std::string(body.substr(i, n)) + "` at " + std::to_string(offset + i + 1);
    }
    if (c == '-') {
      if (hyphens < 4) hyphen_at[hyphens] = i;
      ++hyphens;
    }
    i += n;
  }

  if (hyphens == 0 && simple) {
    return "invalid length: expected length 32 for simple format, found " + std::to_string(input.size());
  }
  if (hyphens != 4) return "invalid group count: expected 5, found " + std::to_string(hyphens + 1);
  std::size_t start = 0;
  for (int g = 0; g < 4; ++g) {
    const std::size_t len = hyphen_at[g] - start;
    if (len != kGroupLen[g]) {
      return "invalid group length in group " + std::to_string(g) + ": expected " +
             std::to_string(kGroupLen[g]) + ", found " + std::to_string(len);
    }
    start = hyphen_at[g] + 1;
  }
  const std::size_t last = body.size() - start;
  if (last != kGroupLen[4]) {
    return "invalid group length in group 4: expected 12, found " + std::to_string(last);
  }
  // Right groups, hex digits only, yet no accepted form: the wrapper was the problem (for example a
  // hyphenated UUID wrapped in "{" and "}" with extra text inside).
  return "invalid length: expected 32, 36, 38 or 45 characters, found " + std::to_string(input.size());
}

}  // namespace

Uuid Uuid::v4() {
  std::array<std::uint8_t, 16> b{};
  crypto::random_bytes(b);
  b[6] = static_cast<std::uint8_t>((b[6] & 0x0f) | 0x40);  // version 4
  b[8] = static_cast<std::uint8_t>((b[8] & 0x3f) | 0x80);  // RFC 4122 variant
  return Uuid(b);
}

Expected<Uuid, std::string> Uuid::parse(std::string_view text) {
  std::array<std::uint8_t, 16> b{};
  bool ok = false;
  switch (text.size()) {
    case 32:
      ok = parse_simple(text, b);
      break;
    case 36:
      ok = parse_hyphenated(text, b);
      break;
    case 38:
      ok = text.front() == '{' && text.back() == '}' && parse_hyphenated(text.substr(1, 36), b);
      break;
    case 45:
      ok = text.starts_with(kUrnPrefix) && parse_hyphenated(text.substr(kUrnPrefix.size()), b);
      break;
    default:
      break;
  }
  if (!ok) return unexpected(describe_fault(text));
  return Uuid(b);
}

std::string Uuid::str() const {
  const std::string h = hex::encode(bytes_);
  std::string out;
  out.reserve(36);
  out.append(h, 0, 8).append(1, '-').append(h, 8, 4).append(1, '-').append(h, 12, 4).append(1, '-');
  out.append(h, 16, 4).append(1, '-').append(h, 20, 12);
  return out;
}

}  // namespace sorn
