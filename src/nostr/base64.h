/*
 * Strict base64 in two forms, standard padded and URL-safe unpadded. Decoders return nothing for
 * malformed text, including white space and non-zero trailing bits.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace sorn::base64 {

// Standard alphabet with "=" padding.
std::string encode(std::span<const std::uint8_t> data);
std::string encode(std::string_view data);
std::optional<std::vector<std::uint8_t>> decode(std::string_view text);
// URL-safe alphabet ("-" and "_") without padding.
std::string encode_url(std::span<const std::uint8_t> data);
std::string encode_url(std::string_view data);
std::optional<std::vector<std::uint8_t>> decode_url(std::string_view text);

}  // namespace sorn::base64
