#include "cli/commands/upload/upload.h"

#include "cli/commands/not_built.h"

namespace sorn::cli::commands::upload {

void define(args::Command& cmd) { not_built::define(cmd); }

CliResult<UploadCmd> from_matches(const args::Matches&) { return UploadCmd{}; }

CliResult<void> dispatch(const SornClient&, const UploadCmd&) {
  return unexpected(not_built::error("upload"));
}

void define_media(args::Command& cmd) { not_built::define(cmd); }

CliResult<MediaCmd> media_from_matches(const args::Matches&) { return MediaCmd{}; }

CliResult<void> dispatch_media(const SornClient&, const MediaCmd&) {
  return unexpected(not_built::error("media"));
}

}  // namespace sorn::cli::commands::upload
