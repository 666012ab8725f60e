// Pieces of the emoji family shared by its files, its tests and its fuzz target.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/commands/emoji/emoji.h"
#include "sdk/types.h"
#include "util/json.h"

namespace sorn::cli::commands::emoji {

inline constexpr std::size_t kMaxImportBytes = 10'000'000;

struct EmojiEntry {
  std::string shortcode;
  std::string url;
};

// The own set as read from the relay: its entries in stored order, and the creation time of the stored
// revision (none when there is no set), which the next write must supersede.
struct OwnSet {
  std::vector<sdk::CustomEmoji> emojis;
  std::optional<std::int64_t> head;
};

// The "emoji" tags of one event, in tag order, as stored.
std::vector<EmojiEntry> emoji_tags_of(const json::Value& event);
// One entry per shortcode (newest set wins, a tie to the smaller URL), sorted by shortcode bytes.
std::vector<EmojiEntry> union_custom_emoji(const std::vector<json::Value>& events);
// {"emojis":[{"shortcode","url"}...]}, compact.
std::string set_document(const std::vector<EmojiEntry>& entries);

// The own set in a query reply: the newest (tie: smallest id) of the user's own kind 30030 sets with the
// emoji set's d tag whose id and signature verify; any other event counts as absent.
CliResult<OwnSet> own_set_of(std::string reply, std::string_view own_pubkey);

// A shortcode compared in normalised form; one that cannot be normalised compares as stored.
std::string comparable_shortcode(std::string_view stored);

// Steps 2-5 of import: the document's entries, shortcodes normalised, first occurrence of each kept.
CliResult<std::vector<sdk::CustomEmoji>> parse_import(std::string_view text);

// The stored list followed by the imported entries whose shortcode it does not hold.
std::vector<sdk::CustomEmoji> merge_import(const std::vector<sdk::CustomEmoji>& stored,
                                           const std::vector<sdk::CustomEmoji>& imported);

// The import text: the named file (bounded; "-" is a file name), else standard input.
CliResult<std::string> read_source(const std::optional<std::string>& file);

}  // namespace sorn::cli::commands::emoji
