// A WHATWG URL parser without base URLs. The state machine follows the standard's basic URL parser
// step by step, so that what we accept and how we serialise it match browsers and Node.
#include "util/url.h"

#include <idn2.h>

#include <algorithm>
#include <array>
#include <cstdlib>

#include "util/hex.h"
#include "util/utf8.h"

namespace sorn::url {

namespace {

// Lies above every Unicode code point (at most 0x10FFFF), so it can never match real input. It
// serves as the code point read past the end, both in the parser loop and in parse_ipv6.
constexpr char32_t kEof = 0xFFFFFFFF;

bool is_ascii_alpha(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char32_t c) { return c >= '0' && c <= '9'; }
bool is_ascii_hex(char32_t c) { return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// Only 'A' to 'Z' move, by 32, to the lower-case letters; every other code point, non-ASCII
// included, is returned unchanged.
char32_t ascii_lower(char32_t c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }

// Percent-encode sets, each a superset of the one before it.
enum class EncodeSet { C0, Fragment, Query, SpecialQuery, Path, Userinfo };

// Code points below space or above '~' are encoded in every set, so non-ASCII text is always
// percent-encoded as UTF-8. C0 encodes only those; every other set adds the printable characters
// in its list.
bool in_set(char32_t c, EncodeSet set) {
  if (c < 0x20 || c > 0x7E) return true;
  const auto one_of = [c](std::string_view s) { return s.find(static_cast<char>(c)) != std::string_view::npos; };
  switch (set) {
    case EncodeSet::C0:
      return false;
    case EncodeSet::Fragment:
      return one_of(" \"<>`");
    case EncodeSet::Query:
      return one_of(" \"#<>");
    case EncodeSet::SpecialQuery:
      return one_of(" \"#<>'");
    case EncodeSet::Path:
      return one_of(" \"#<>?`{}");
    case EncodeSet::Userinfo:
      return one_of(" \"#<>?^`{}/:;=@[\\]|");
  }
  // Reached only for a value outside the enum; encoding is the cautious default.
  return true;
}

// Each byte becomes '%' and two upper-case hex digits, for example 0x20 to "%20".
void percent_encode_byte(std::string& out, unsigned char b) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += '%';
  out += kHex[b >> 4];
  out += kHex[b & 0xF];
}

// A code point outside the set is printable ASCII at this point, so a single char holds it.
// Otherwise each UTF-8 byte is escaped, for example U+00E9 to "%C3%A9".
void append_encoded(std::string& out, char32_t c, EncodeSet set) {
  if (!in_set(c, set)) {
    out += static_cast<char>(c);
    return;
  }
  std::string bytes;
  utf8::append(bytes, c);
  for (unsigned char b : bytes) percent_encode_byte(out, b);
}

std::string to_utf8(std::u32string_view s) {
  std::string out;
  for (char32_t c : s) utf8::append(out, c);
  return out;
}

std::u32string to_code_points(std::string_view s) {
  std::u32string out;
  // The byte count is an upper bound on the code points, since each code point takes at least one
  // byte.
  out.reserve(s.size());
  utf8::for_each(s, [&](const utf8::Decoded& d, std::size_t) { out += d.cp; });
  return out;
}

// ---- IPv4 ----

// The standard's IPv4 number parser; values above 2^32 saturate (they fail later either way).
std::optional<std::uint64_t> parse_ipv4_number(std::string_view s) {
  // An empty part, such as the one between two dots in "1..2", is no number.
  if (s.empty()) return std::nullopt;
  unsigned radix = 10;
  // "0x" or "0X" selects hex. "0x" alone leaves nothing to read and so gives 0.
  if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    s.remove_prefix(2);
    radix = 16;
  } else if (s.size() >= 2 && s[0] == '0') {
    s.remove_prefix(1);
    radix = 8;
  }
  std::uint64_t v = 0;
  for (char c : s) {
    int d = hex::digit_value(c);
    // Digits must be below the radix, so "08" and "0xg" are refused.
    if (d < 0 || static_cast<unsigned>(d) >= radix) return std::nullopt;
    v = v * radix + static_cast<unsigned>(d);
    // Clamping at 2^40 keeps v * 16 from overflowing, and it stays above every limit parse_ipv4
    // accepts (at most 2^32).
    if (v > (1ull << 40)) v = 1ull << 40;
  }
  return v;
}

// Always returns at least one part: "a..b" gives "a", "" and "b", and a trailing dot leaves an
// empty last part.
std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    std::size_t dot = s.find('.', start);
    if (dot == std::string_view::npos) {
      parts.push_back(s.substr(start));
      return parts;
    }
    parts.push_back(s.substr(start, dot - start));
    start = dot + 1;
  }
}

// One trailing dot is ignored unless it is all there is. "example.1" and "foo.0x" count as
// numbers, since "0x" parses as 0; "1.example" does not.
bool ends_in_a_number(std::string_view s) {
  std::vector<std::string_view> parts = split_dots(s);
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  std::string_view last = parts.back();
  if (!last.empty() && std::all_of(last.begin(), last.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return true;
  }
  return parse_ipv4_number(last).has_value();
}

// Each part is a decimal, octal or hex number. All parts but the last must be at most 255. The
// last fills the remaining bytes: its limit is 2^(8 * (5 - parts)), from 2^32 for one part down to
// 2^8 for four.
std::optional<std::uint32_t> parse_ipv4(std::string_view s) {
  std::vector<std::string_view> parts = split_dots(s);
  // Only one trailing dot is forgiven; "1.2.3.4.." keeps an empty part and fails.
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::nullopt;
  std::vector<std::uint64_t> numbers;
  for (std::string_view p : parts) {
    auto n = parse_ipv4_number(p);
    if (!n) return std::nullopt;
    numbers.push_back(*n);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return std::nullopt;
  }
  const std::uint64_t limit = 1ull << (8 * (5 - numbers.size()));
  if (numbers.back() >= limit) return std::nullopt;
  std::uint64_t v = numbers.back();
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) v += numbers[i] << (8 * (3 - i));
  return static_cast<std::uint32_t>(v);
}

std::string serialize_ipv4(std::uint32_t v) {
  return std::to_string(v >> 24) + "." + std::to_string((v >> 16) & 0xFF) + "." + std::to_string((v >> 8) & 0xFF) +
         "." + std::to_string(v & 0xFF);
}

// ---- IPv6 ----

std::optional<std::array<std::uint16_t, 8>> parse_ipv6(std::u32string_view in) {
  // Eight 16-bit pieces. compress records the piece index where "::" stood; the pieces read after
  // it are moved to the end once parsing is done.
  std::array<std::uint16_t, 8> address{};
  std::size_t piece = 0;
  std::optional<std::size_t> compress;
  std::size_t p = 0;
  const auto c = [&](std::size_t i) { return i < in.size() ? in[i] : kEof; };
  // A leading colon must be "::". Skipping it counts one piece, so compress starts at 1.
  if (c(p) == ':') {
    if (c(p + 1) != ':') return std::nullopt;
    p += 2;
    ++piece;
    compress = piece;
  }
  while (c(p) != kEof) {
    // No room for a ninth piece.
    if (piece == 8) return std::nullopt;
    // Reached right after a separating colon has been consumed, so this colon completes a "::". A
    // second "::" is refused.
    if (c(p) == ':') {
      if (compress) return std::nullopt;
      ++p;
      ++piece;
      compress = piece;
      continue;
    }
    unsigned value = 0;
    std::size_t length = 0;
    // At most four hex digits are read; a fifth digit is neither '.', ':' nor the end, so the
    // address is refused below.
    while (length < 4 && is_ascii_hex(c(p))) {
      value = value * 16 + static_cast<unsigned>(hex::digit_value(static_cast<char>(c(p))));
      ++p;
      ++length;
    }
    // A dot means the digits just read start an embedded IPv4 address; p is rewound so they are
    // read again as decimal.
    if (c(p) == '.') {
      if (length == 0) return std::nullopt;
      p -= length;
      // The IPv4 part needs two pieces, so it may start no later than piece 6.
      if (piece > 6) return std::nullopt;
      std::size_t numbers_seen = 0;
      while (c(p) != kEof) {
        std::optional<unsigned> ipv4_piece;
        if (numbers_seen > 0) {
          if (c(p) == '.' && numbers_seen < 4) {
            ++p;
          } else {
            return std::nullopt;
          }
        }
        if (!is_ascii_digit(c(p))) return std::nullopt;
        while (is_ascii_digit(c(p))) {
          unsigned number = static_cast<unsigned>(c(p) - '0');
          if (!ipv4_piece) {
            ipv4_piece = number;
          } else if (*ipv4_piece == 0) {
            return std::nullopt;
          } else {
            ipv4_piece = *ipv4_piece * 10 + number;
          }
          if (*ipv4_piece > 255) return std::nullopt;
          ++p;
        }
        // Two dotted numbers share each 16-bit piece, the first in the high byte.
        address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + *ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return std::nullopt;
      break;
    } else if (c(p) == ':') {
      ++p;
      // A single trailing colon, as in "1:", is refused.
      if (c(p) == kEof) return std::nullopt;
    } else if (c(p) != kEof) {
      return std::nullopt;
    }
    address[piece] = static_cast<std::uint16_t>(value);
    ++piece;
  }
  // Moves the pieces after the "::" to the end of the array. For "1::2": address 1,2,0,…, piece 2,
  // compress 1, one swap of [7] and [1] gives 1,0,0,0,0,0,0,2.
  if (compress) {
    std::size_t swaps = piece - *compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[piece], address[*compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return std::nullopt;
  }
  return address;
}

std::string serialize_ipv6(const std::array<std::uint16_t, 8>& a) {
  // The first longest run of two or more zero pieces is compressed to "::".
  std::size_t best_start = 8, best_len = 1;
  for (std::size_t i = 0; i < 8;) {
    if (a[i] != 0) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < 8 && a[j] == 0) ++j;
    if (j - i > best_len) {
      best_start = i;
      best_len = j - i;
    }
    i = j;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "[";
  // Set after the "::" so that the rest of the compressed zero run is skipped.
  bool ignore0 = false;
  for (std::size_t i = 0; i < 8; ++i) {
    if (ignore0 && a[i] == 0) continue;
    ignore0 = false;
    if (i == best_start) {
      // At index 0 no colon has been written yet, so "::" is needed; elsewhere the previous piece
      // already ended in ':'. For 1,0,0,0,0,0,0,2 the output is "[1::2]", and for 1 followed by
      // zeros it is "[1::]".
      out += i == 0 ? "::" : ":";
      ignore0 = true;
      continue;
    }
    // Lower-case hex without leading zeros, gathered from the lowest digit up and then written in
    // reverse.
    char buf[4];
    int n = 0;
    unsigned v = a[i];
    do {
      buf[n++] = kHex[v & 0xF];
      v >>= 4;
    } while (v != 0);
    while (n > 0) out += buf[--n];
    if (i != 7) out += ':';
  }
  out += ']';
  return out;
}

// ---- hosts ----

bool is_forbidden_host_code_point(char32_t c) {
  switch (c) {
    case 0x00:
    case 0x09:
    case 0x0A:
    case 0x0D:
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
      return true;
    default:
      return false;
  }
}

// Domains also refuse C0 controls, '%' and DEL; this check runs after percent-decoding and IDNA,
// so a "%2F" that decodes to '/' is still refused.
bool is_forbidden_domain_code_point(char32_t c) {
  return is_forbidden_host_code_point(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

// UTS #46 ToASCII as the URL Standard calls it (non-transitional, no STD3 rules, no hyphen checks).
// An ASCII domain with no "xn--" label only needs lower-casing; anything else goes through libidn2.
std::optional<std::string> domain_to_ascii(const std::string& domain) {
  // Fast path: pure ASCII with no "xn--" label needs only lower-casing, so libidn2 is never called
  // for it.
  const bool ascii = std::all_of(domain.begin(), domain.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  std::string lowered;
  for (char c : domain) lowered += static_cast<char>(ascii_lower(static_cast<unsigned char>(c)));
  bool has_xn = false;
  for (std::string_view label : split_dots(lowered)) {
    if (label.substr(0, 4) == "xn--") has_xn = true;
  }
  if (ascii && !has_xn) return lowered;
  // A NUL would end the C string passed to libidn2 early, so such a domain is refused rather than
  // cut short.
  if (domain.find('\0') != std::string::npos) return std::nullopt;
  char* out = nullptr;
  int rc = idn2_to_ascii_8z(domain.c_str(), &out, IDN2_NONTRANSITIONAL);
  if (rc != IDN2_OK) {
    // Any output buffer is released on failure too, so it is not leaked.
    if (out != nullptr) idn2_free(out);
    return std::nullopt;
  }
  std::string result(out);
  idn2_free(out);
  // The IDNA output is lower-cased as well.
  for (char& c : result) c = static_cast<char>(ascii_lower(static_cast<unsigned char>(c)));
  return result;
}

// Brackets mean IPv6. Non-special schemes get an opaque host, C0-encoded and with no IDNA. Special
// schemes are percent-decoded, converted to ASCII, checked, and read as IPv4 when the last label
// is numeric.
std::optional<std::pair<std::string, HostKind>> parse_host_cp(std::u32string_view input, bool special) {
  if (!input.empty() && input.front() == '[') {
    if (input.back() != ']' || input.size() < 2) return std::nullopt;
    auto v6 = parse_ipv6(input.substr(1, input.size() - 2));
    if (!v6) return std::nullopt;
    return std::pair{serialize_ipv6(*v6), HostKind::IPv6};
  }
  if (!special) {
    std::string out;
    for (char32_t c : input) {
      if (is_forbidden_host_code_point(c)) return std::nullopt;
      append_encoded(out, c, EncodeSet::C0);
    }
    // An empty opaque host is kept, as kind Empty.
    const HostKind kind = out.empty() ? HostKind::Empty : HostKind::Opaque;
    return std::pair{std::move(out), kind};
  }
  if (input.empty()) return std::nullopt;
  // Percent-decode, then read the bytes as UTF-8 (invalid sequences become U+FFFD, which IDNA refuses).
  std::string domain = utf8::to_lossy(percent_decode(to_utf8(input)));
  auto ascii = domain_to_ascii(domain);
  if (!ascii || ascii->empty()) return std::nullopt;
  for (char c : *ascii) {
    if (is_forbidden_domain_code_point(static_cast<unsigned char>(c))) return std::nullopt;
  }
  if (ends_in_a_number(*ascii)) {
    auto v4 = parse_ipv4(*ascii);
    if (!v4) return std::nullopt;
    return std::pair{serialize_ipv4(*v4), HostKind::IPv4};
  }
  return std::pair{std::move(*ascii), HostKind::Domain};
}

// ---- the parser ----

bool is_windows_drive_letter(std::u32string_view s) {
  // Accepts "C:" and "C|"; the normalised form further down accepts only "C:".
  return s.size() == 2 && is_ascii_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(static_cast<unsigned char>(s[0])) && s[1] == ':';
}

// Only a is lower-cased, so b has to be written in lower case.
bool ieq(std::u32string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != static_cast<unsigned char>(b[i])) return false;
  }
  return true;
}

// Dot segments also count when percent-encoded, in either case.
bool is_single_dot(std::u32string_view s) { return ieq(s, ".") || ieq(s, "%2e"); }
bool is_double_dot(std::u32string_view s) {
  return ieq(s, "..") || ieq(s, ".%2e") || ieq(s, "%2e.") || ieq(s, "%2e%2e");
}

enum class State {
  SchemeStart,
  Scheme,
  SpecialAuthoritySlashes,
  SpecialAuthorityIgnoreSlashes,
  PathOrAuthority,
  Authority,
  Host,
  Port,
  File,
  FileSlash,
  FileHost,
  PathStart,
  Path,
  OpaquePath,
  Query,
  Fragment,
};

// A file URL whose only segment is a drive letter such as "C:" keeps it, so ".." cannot climb
// above the drive.
void shorten_path(Url& url) {
  if (url.scheme == "file" && url.path.size() == 1 && is_normalized_windows_drive_letter(url.path[0])) return;
  if (!url.path.empty()) url.path.pop_back();
}

}  // namespace

bool is_special_scheme(std::string_view s) {
  return s == "http" || s == "https" || s == "ws" || s == "wss" || s == "ftp" || s == "file";
}

std::optional<std::uint16_t> default_port(std::string_view s) {
  if (s == "http" || s == "ws") return 80;
  if (s == "https" || s == "wss") return 443;
  if (s == "ftp") return 21;
  return std::nullopt;
}

std::string redact_password(std::string_view text) {
  const auto colon = text.find(':');
  if (colon == std::string_view::npos) return std::string(text);
  // The authority starts after the scheme's slashes and ends at the path, query or fragment; backslashes
  // count as slashes, as they do in special URLs.
  std::size_t start = colon + 1;
  while (start < text.size() && (text[start] == '/' || text[start] == '\\')) ++start;
  const auto end = text.find_first_of("/\\?#", start);
  const std::string_view authority =
      text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
  const auto at = authority.rfind('@');
  if (at == std::string_view::npos) return std::string(text);
  const auto split = authority.substr(0, at).find(':');
  if (split == std::string_view::npos || split + 1 == at) return std::string(text);
  std::string out(text.substr(0, start + split + 1));
  out += "***";
  out.append(text.substr(start + at));
  return out;
}

// Only '%' followed by two hex digits is decoded, to one byte that may have any value; a malformed
// escape such as "%4" or "%zz" is copied literally.
std::string percent_decode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && hex::digit_value(s[i + 1]) >= 0 &&
        hex::digit_value(s[i + 2]) >= 0) {
      out += static_cast<char>(hex::digit_value(s[i + 1]) * 16 + hex::digit_value(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// The input is read as UTF-8 code points first, so the same host code runs for strings and for the
// parser's buffer.
std::optional<std::pair<std::string, HostKind>> parse_host(std::string_view input, bool special) {
  return parse_host_cp(to_code_points(input), special);
}

std::optional<Url> parse(std::string_view raw) {
  // Leading and trailing C0 controls and spaces go, and so do tabs and newlines anywhere.
  std::size_t b = 0, e = raw.size();
  while (b < e && static_cast<unsigned char>(raw[b]) <= 0x20) ++b;
  while (e > b && static_cast<unsigned char>(raw[e - 1]) <= 0x20) --e;
  std::string cleaned;
  for (char ch : raw.substr(b, e - b)) {
    if (ch != '\t' && ch != '\n' && ch != '\r') cleaned += ch;
  }
  const std::u32string input = to_code_points(cleaned);

  Url url;
  State state = State::SchemeStart;
  std::u32string buffer;
  // at_sign_seen marks that userinfo has started, inside_brackets keeps IPv6 colons from being
  // taken as a port, and password_token_seen marks that the first ':' of the userinfo has been
  // passed.
  bool at_sign_seen = false, inside_brackets = false, password_token_seen = false;
  bool special = false;
  std::string query_buffer;  // the query's code points before encoding, as UTF-8

  const std::ptrdiff_t n = static_cast<std::ptrdiff_t>(input.size());
  // States may step p back so that the next state reads the same code point again. The loop runs
  // once with p equal to n so that each state sees kEof.
  for (std::ptrdiff_t p = 0;; ++p) {
    const char32_t c = p < n ? input[static_cast<std::size_t>(p)] : kEof;
    // Looks at the code point after c, without consuming it.
    const auto remaining_starts_with = [&](char32_t x) { return p + 1 < n && input[static_cast<std::size_t>(p + 1)] == x; };
    switch (state) {
      case State::SchemeStart:
        if (is_ascii_alpha(c)) {
          buffer += ascii_lower(c);
          state = State::Scheme;
        } else {
          return std::nullopt;  // no scheme, and there is no base URL to resolve against
        }
        break;
      case State::Scheme:
        if (is_ascii_alpha(c) || is_ascii_digit(c) || c == '+' || c == '-' || c == '.') {
          buffer += ascii_lower(c);
        } else if (c == ':') {
          url.scheme = to_utf8(buffer);
          buffer.clear();
          special = is_special_scheme(url.scheme);
          if (url.scheme == "file") {
            state = State::File;
          } else if (special) {
            state = State::SpecialAuthoritySlashes;
          } else if (remaining_starts_with('/')) {
            state = State::PathOrAuthority;
            // Consumes the first '/', so PathOrAuthority decides on the second.
            ++p;
          } else {
            // Opaque paths keep one segment, which OpaquePath appends to.
            url.opaque_path = true;
            url.path.emplace_back();
            state = State::OpaquePath;
          }
        } else {
          return std::nullopt;
        }
        break;
      case State::SpecialAuthoritySlashes:
        // "//" is consumed as a pair; otherwise c is read again. Either way, IgnoreSlashes then
        // skips any further '/' or '\\'.
        state = State::SpecialAuthorityIgnoreSlashes;
        if (c == '/' && remaining_starts_with('/')) {
          ++p;
        } else {
          --p;
        }
        break;
      case State::SpecialAuthorityIgnoreSlashes:
        if (c != '/' && c != '\\') {
          state = State::Authority;
          --p;
        }
        break;
      case State::PathOrAuthority:
        if (c == '/') {
          state = State::Authority;
        } else {
          state = State::Path;
          --p;
        }
        break;
      case State::Authority:
        if (c == '@') {
          if (at_sign_seen) buffer.insert(0, U"%40");
          at_sign_seen = true;
          for (char32_t cp : buffer) {
            if (cp == ':' && !password_token_seen) {
              password_token_seen = true;
              continue;
            }
            append_encoded(password_token_seen ? url.password : url.username, cp, EncodeSet::Userinfo);
          }
          buffer.clear();
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
          if (at_sign_seen && buffer.empty()) return std::nullopt;
          // Steps back to the first buffered code point, counting the loop's ++p, so Host reads
          // the host part again from its start.
          p -= static_cast<std::ptrdiff_t>(buffer.size()) + 1;
          buffer.clear();
          state = State::Host;
        } else {
          buffer += c;
        }
        break;
      case State::Host:
        // A colon inside brackets belongs to the IPv6 address and does not start a port.
        if (c == ':' && !inside_brackets) {
          if (buffer.empty()) return std::nullopt;
          auto host = parse_host_cp(buffer, special);
          if (!host) return std::nullopt;
          url.host = std::move(host->first);
          url.host_kind = host->second;
          buffer.clear();
          state = State::Port;
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
          --p;
          // Special URLs need a non-empty host.
          if (special && buffer.empty()) return std::nullopt;
          auto host = parse_host_cp(buffer, special);
          if (!host) return std::nullopt;
          url.host = std::move(host->first);
          url.host_kind = host->second;
          buffer.clear();
          state = State::PathStart;
        } else {
          if (c == '[') inside_brackets = true;
          if (c == ']') inside_brackets = false;
          buffer += c;
        }
        break;
      case State::Port:
        if (is_ascii_digit(c)) {
          buffer += c;
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
          if (!buffer.empty()) {
            std::uint32_t port = 0;
            for (char32_t d : buffer) {
              port = port * 10 + static_cast<std::uint32_t>(d - '0');
              // Checked at each digit, so a long run of digits never overflows.
              if (port > 65535) return std::nullopt;
            }
            if (default_port(url.scheme) == port) {
              url.port.reset();
            } else {
              url.port = static_cast<std::uint16_t>(port);
            }
            buffer.clear();
          }
          state = State::PathStart;
          --p;
        } else {
          // Any other character, as in ":8a", refuses the URL.
          return std::nullopt;
        }
        break;
      case State::File:
        url.host = "";
        url.host_kind = HostKind::Empty;
        if (c == '/' || c == '\\') {
          state = State::FileSlash;
        } else {
          state = State::Path;
          --p;
        }
        break;
      case State::FileSlash:
        if (c == '/' || c == '\\') {
          state = State::FileHost;
        } else {
          state = State::Path;
          --p;
        }
        break;
      case State::FileHost:
        if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
          --p;
          if (is_windows_drive_letter(buffer)) {
            state = State::Path;  // the buffer is kept and becomes the first path segment
          } else if (buffer.empty()) {
            url.host = "";
            url.host_kind = HostKind::Empty;
            state = State::PathStart;
          } else {
            auto host = parse_host_cp(buffer, special);
            if (!host) return std::nullopt;
            // A file host spelled "localhost" becomes the empty host.
            if (host->first == "localhost") host = std::pair{std::string(), HostKind::Empty};
            url.host = std::move(host->first);
            url.host_kind = host->second;
            buffer.clear();
            state = State::PathStart;
          }
        } else {
          buffer += c;
        }
        break;
      case State::PathStart:
        if (special) {
          state = State::Path;
          // Special schemes skip one leading slash or backslash; other characters are read again
          // as the start of the first segment.
          if (c != '/' && c != '\\') --p;
        } else if (c == '?') {
          url.query = "";
          state = State::Query;
        } else if (c == '#') {
          url.fragment = "";
          state = State::Fragment;
        } else if (c != kEof) {
          state = State::Path;
          if (c != '/') --p;
        }
        break;
      case State::Path:
        if (c == kEof || c == '/' || (special && c == '\\') || c == '?' || c == '#') {
          const bool slash = c == '/' || (special && c == '\\');
          if (is_double_dot(buffer)) {
            shorten_path(url);
            if (!slash) url.path.emplace_back();
          } else if (is_single_dot(buffer) && !slash) {
            url.path.emplace_back();
          } else if (!is_single_dot(buffer)) {
            // Only the first segment of a file URL is normalised from "C|" to "C:".
            if (url.scheme == "file" && url.path.empty() && is_windows_drive_letter(buffer)) buffer[1] = ':';
            std::string segment;
            for (char32_t cp : buffer) {
              // The buffer holds code points already percent-encoded below, except drive letters.
              utf8::append(segment, cp);
            }
            url.path.push_back(std::move(segment));
          }
          buffer.clear();
          if (c == '?') {
            url.query = "";
            state = State::Query;
          } else if (c == '#') {
            url.fragment = "";
            state = State::Fragment;
          }
        } else {
          std::string enc;
          append_encoded(enc, c, EncodeSet::Path);
          // The encoded bytes are all ASCII, so each one fits a single code point and is written
          // back unchanged above.
          for (char ch : enc) buffer += static_cast<unsigned char>(ch);
        }
        break;
      case State::OpaquePath:
        if (c == '?') {
          url.query = "";
          state = State::Query;
        } else if (c == '#') {
          url.fragment = "";
          state = State::Fragment;
        } else if (c != kEof) {
          // Opaque paths encode only C0 controls and non-ASCII text.
          append_encoded(url.path[0], c, EncodeSet::C0);
        }
        break;
      case State::Query:
        if (c == '#' || c == kEof) {
          const EncodeSet set = special ? EncodeSet::SpecialQuery : EncodeSet::Query;
          for (char32_t cp : to_code_points(query_buffer)) append_encoded(*url.query, cp, set);
          query_buffer.clear();
          if (c == '#') {
            url.fragment = "";
            state = State::Fragment;
          }
        } else {
          utf8::append(query_buffer, c);
        }
        break;
      case State::Fragment:
        if (c != kEof) append_encoded(*url.fragment, c, EncodeSet::Fragment);
        break;
    }
    if (c == kEof && p >= n) break;
  }
  return url;
}

bool Url::is_special() const { return is_special_scheme(scheme); }

std::string Url::protocol() const { return scheme + ":"; }

std::string Url::hostname() const { return host.value_or(""); }

std::string Url::port_string() const { return port ? std::to_string(*port) : std::string(); }

std::string Url::host_port() const {
  std::string out = hostname();
  if (port) {
    out += ':';
    out += std::to_string(*port);
  }
  return out;
}

std::string Url::pathname() const {
  // An opaque path is the single segment, with no slash added.
  if (opaque_path) return path.empty() ? std::string() : path[0];
  std::string out;
  for (const std::string& seg : path) {
    out += '/';
    out += seg;
  }
  return out;
}

// An empty query produces "", while href still writes the "?". hash treats an empty fragment the
// same way.
std::string Url::search() const { return query && !query->empty() ? "?" + *query : std::string(); }

std::string Url::hash() const { return fragment && !fragment->empty() ? "#" + *fragment : std::string(); }

std::string Url::href() const {
  std::string out = scheme + ":";
  if (host) {
    out += "//";
    if (!username.empty() || !password.empty()) {
      out += username;
      if (!password.empty()) {
        out += ':';
        out += password;
      }
      out += "@";
    }
    out += *host;
    if (port) {
      out += ':';
      out += std::to_string(*port);
    }
  } else if (!opaque_path && path.size() > 1 && path[0].empty()) {
    out += "/.";
  }
  out += pathname();
  if (query) {
    out += '?';
    out += *query;
  }
  if (fragment) {
    out += '#';
    out += *fragment;
  }
  return out;
}

// Splits on '&' and skips empty pieces. The first '=' separates name from value, and a missing '='
// gives an empty value. '+' becomes a space before decoding, so "a=1&&b+c=%2B" gives ("a","1") and
// ("b c","+").
std::vector<std::pair<std::string, std::string>> parse_form_urlencoded(std::string_view query) {
  std::vector<std::pair<std::string, std::string>> out;
  std::size_t start = 0;
  // Using <= lets a piece at the very end be read; after the last piece, start passes the size and
  // the loop ends.
  while (start <= query.size()) {
    std::size_t amp = query.find('&', start);
    if (amp == std::string_view::npos) amp = query.size();
    std::string_view seq = query.substr(start, amp - start);
    start = amp + 1;
    if (seq.empty()) continue;
    std::size_t eq = seq.find('=');
    std::string name(seq.substr(0, eq));
    std::string value(eq == std::string_view::npos ? std::string_view() : seq.substr(eq + 1));
    std::replace(name.begin(), name.end(), '+', ' ');
    std::replace(value.begin(), value.end(), '+', ' ');
    // Decoded bytes go through to_lossy, as hosts do, since the escapes may have produced invalid
    // UTF-8.
    out.emplace_back(utf8::to_lossy(percent_decode(name)), utf8::to_lossy(percent_decode(value)));
  }
  return out;
}

}  // namespace sorn::url
