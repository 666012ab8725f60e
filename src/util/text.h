// Byte-level text helpers: ASCII case folding and splitting at a separator. Bytes outside ASCII are left
// as they are, so UTF-8 passes through unchanged.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace sorn::text {

// A-Z lowered; every other byte unchanged.
char ascii_lower(char c);
std::string ascii_lower(std::string_view text);

// Equal once A-Z are lowered on both sides.
bool equal_ignoring_ascii_case(std::string_view a, std::string_view b);

// The pieces between separators, in order, empty ones included: "a,,b" gives "a", "", "b"; "" gives one
// empty piece. The pieces point into text.
std::vector<std::string_view> split(std::string_view text, char separator);

}  // namespace sorn::text
