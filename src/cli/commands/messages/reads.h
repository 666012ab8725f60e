// The pieces of the messages read and write handlers that tests and the fuzz target reach directly.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cli/commands/messages/mentions.h"
#include "cli/commands/messages/messages.h"
#include "cli/validate.h"
#include "sdk/diff_meta.h"
#include "util/json.h"

namespace sorn::cli::commands::messages {

// --kinds of `get`: split at ",", white space trimmed; each piece an unsigned 64-bit decimal with one
// optional leading "+". Empty, signed, non-numeric and overflowing pieces are dropped.
std::vector<std::uint64_t> parse_kinds(std::string_view text);

// The one filter of `get` (channel checked, then written in canonical form).
CliResult<json::Value> get_filter(const GetArgs& a);
// The replies filter and the root filter of `thread`, channel and root in canonical form.
std::vector<json::Value> thread_filters(const std::string& channel, const std::string& root,
                                        const ThreadArgs& a);

// The one match of match_profiles_by_name: its key; usage errors for none and for several (the first five
// listed).
CliResult<std::string> pick_author(const std::vector<ProfileMatch>& matches, std::string_view name);

// edit's content: "-" reads standard input, at most 65,536 bytes (the error gives the exact size).
CliResult<std::string> read_edit_content(std::string_view value);
// send-diff's diff ("-": standard input), cut to the diff message limit; only limit + 1 bytes are held.
CliResult<TruncatedDiff> read_diff(std::string_view value);
sdk::DiffMeta diff_meta(const SendDiffParams& p, bool truncated);

}  // namespace sorn::cli::commands::messages
