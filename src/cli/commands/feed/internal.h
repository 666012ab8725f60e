// Pieces of the feed family shared by its files, its test and its fuzz target.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/commands/feed/feed.h"
#include "util/json.h"

namespace sorn::cli::commands::feed {

inline constexpr std::uint32_t kDefaultLimit = 20;
inline constexpr std::uint32_t kMaxLimit = 50;

// The --types text split at "," with white space trimmed (empty pieces kept), each piece one of the
// feed type names exactly; usage error "invalid feed type <quoted> — must be one of: ..." otherwise.
CliResult<std::vector<std::string>> parse_feed_types(std::string_view text);

// {"#p":[me],"feed_types"?,"limit","since"?}.
CliResult<json::Value> feed_filter(std::string_view pubkey_hex, const GetArgs& a);

CliResult<void> cmd_get_feed(const client::SornClient& client, const GetArgs& a, OutputFormat format);

}  // namespace sorn::cli::commands::feed
