// Small UTF-8 helpers of the relay client.
#pragma once

#include <cstddef>
#include <string_view>

namespace sorn::cli {

// Unicode White_Space.
bool is_unicode_space(char32_t c);
// Decodes one UTF-8 character at s[i] into cp; returns its length, or 0 when the bytes there are not valid.
std::size_t decode_utf8_at(std::string_view s, std::size_t i, char32_t& cp);
// Removes Unicode white space from both ends (invalid bytes count as text).
std::string_view trim_unicode_space(std::string_view s);

}  // namespace sorn::cli
