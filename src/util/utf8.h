// UTF-8 walking, validation, lossy decoding, counting and truncation.
//
// "Characters" here are Unicode scalar values (code points other than surrogates). Invalid input is
// split into maximal invalid subparts as the Unicode Standard, WHATWG and Rust's from_utf8_lossy do:
// a run of bytes that starts a well-formed sequence but stops early is one subpart, any other bad
// byte is a subpart of its own.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace sorn::utf8 {

inline constexpr char32_t kReplacement = 0xFFFD;

struct Decoded {
  char32_t cp = kReplacement;  // the character, or U+FFFD for an invalid subpart
  std::size_t len = 0;         // bytes taken: the character's length, or the invalid subpart's (>= 1)
  bool valid = false;
};

// Decodes the character or invalid subpart starting at byte `pos` (pos < s.size()).
Decoded decode(std::string_view s, std::size_t pos);

// Calls f(Decoded, byte_offset) for each character or invalid subpart in order.
template <class F>
void for_each(std::string_view s, F&& f) {
  for (std::size_t i = 0; i < s.size();) {
    Decoded d = decode(s, i);
    f(d, i);
    i += d.len;
  }
}

bool is_valid(std::string_view s);
// Byte offset of the first invalid subpart, or npos when s is valid.
std::size_t first_invalid(std::string_view s);
// s with every maximal invalid subpart replaced by U+FFFD.
std::string to_lossy(std::string_view s);
// Appends the UTF-8 form of a scalar value (surrogates and values above U+10FFFF become U+FFFD).
void append(std::string& out, char32_t cp);
// The UTF-16 surrogate (U+D800 to U+DFFF) whose three-byte form (ED A0..BF 80..BF) starts at byte i, or 0.
// No UTF-8 text holds that form: only a string read from a relay's reply, for an unpaired surrogate
// escape (json::Reading::Reply).
char32_t surrogate_at(std::string_view s, std::size_t i);

// A string read from outside JSON as text to print or hash: each surrogate's three-byte form (an unpaired
// surrogate, see surrogate_at) becomes U+FFFD, as a JavaScript string holding one is written out in UTF-8.
// Anything else is left as it is; the string itself when it holds none.
std::string text_of(std::string_view s);

// Number of characters (each invalid subpart counts as one).
std::size_t count_chars(std::string_view s);
// True when byte offset i does not fall inside a valid multi-byte character (0 and s.size() are).
bool is_char_boundary(std::string_view s, std::size_t i);
// The first n characters of s (all of s when it has fewer).
std::string_view truncate_chars(std::string_view s, std::size_t n);
// The longest prefix of s of at most max_bytes bytes that does not split a character.
std::string_view truncate_bytes(std::string_view s, std::size_t max_bytes);

}  // namespace sorn::utf8
