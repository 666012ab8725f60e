#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace sorn::hex {

// Lower-case hex of the bytes.
std::string encode(std::span<const std::uint8_t> bytes);
// Decodes an even-length hex string of either case; nullopt on any other input.
std::optional<std::vector<std::uint8_t>> decode(std::string_view text);
// Decodes exactly out.size() bytes (2*out.size() hex digits, either case) into out.
bool decode_into(std::string_view text, std::span<std::uint8_t> out);
bool is_hex_digit(char c);
// 0-15 for a hex digit of either case; -1 for any other byte.
int digit_value(char c);
// True when every byte is 0-9, a-f or A-F (and, if len != npos, there are exactly len of them).
bool is_hex(std::string_view text, std::size_t len = std::string_view::npos);
// True when every byte is 0-9 or a-f.
bool is_lower_hex(std::string_view text, std::size_t len = std::string_view::npos);

}  // namespace sorn::hex
