// The `upload` and `media` command families: not built yet. This stand-in keeps the seam that the real family
// fills: the subcommand value, its argument definitions, the conversion from the parse result, and the
// dispatcher. Replace this folder's files when the family is built (see ../README.md).
#pragma once

#include <string>
#include <vector>

#include "cli/commands/family.h"

namespace sorn::cli::commands::upload {

struct UploadCmd {
  std::vector<std::string> args;
};

struct MediaCmd {
  std::vector<std::string> args;
};

void define(args::Command& cmd);
CliResult<UploadCmd> from_matches(const args::Matches& m);
CliResult<void> dispatch(const SornClient& client, const UploadCmd& cmd);

void define_media(args::Command& cmd);
CliResult<MediaCmd> media_from_matches(const args::Matches& m);
CliResult<void> dispatch_media(const SornClient& client, const MediaCmd& cmd);

}  // namespace sorn::cli::commands::upload
