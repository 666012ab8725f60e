// The handlers of the upload and media families, for their declarations.
#pragma once

#include "cli/commands/upload/upload.h"

namespace sorn::cli::commands::upload {

CliResult<void> cmd_upload_file(const client::SornClient& client, const UploadFileArgs& a);
CliResult<void> cmd_media_get(const client::SornClient& client, const MediaGetArgs& a);

}  // namespace sorn::cli::commands::upload
