// Pieces of the patches family shared by its files and its test.
#pragma once

#include <string_view>

#include "cli/commands/patches/patches.h"
#include "sdk/builders/git_patch.h"

namespace sorn::cli::commands::patches {

// "name|email|timestamp|tz-offset-minutes", exactly four pieces, each unchanged.
CliResult<sdk::GitCommitter> parse_committer(std::string_view text);
// The patch event as `send` builds it, before provenance, from the patch text already read.
CliResult<sdk::UnsignedEvent> build_patch_event(const SendArgs& a, std::string_view patch);

CliResult<void> cmd_send_patch(const client::SornClient& client, const SendArgs& a);
CliResult<void> cmd_get_patch(const client::SornClient& client, const GetArgs& a);
CliResult<void> cmd_list_patches(const client::SornClient& client, const ListArgs& a);
CliResult<void> cmd_patch_status(const client::SornClient& client, const StatusArgs& a);

}  // namespace sorn::cli::commands::patches
