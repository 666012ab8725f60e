#include "cli/commands/emoji/emoji.h"

#include "cli/commands/not_built.h"

namespace sorn::cli::commands::emoji {

void define(args::Command& cmd) { not_built::define(cmd); }

CliResult<EmojiCmd> from_matches(const args::Matches&) { return EmojiCmd{}; }

CliResult<void> dispatch(const SornClient&, const EmojiCmd&) { return unexpected(not_built::error("emoji")); }

}  // namespace sorn::cli::commands::emoji
