// `upload file` and `media get`: thin layers over the relay client's upload and download.
#include "cli/commands/upload/internal.h"

#include <string>
#include <utility>

#include "cli/commands/common.h"
#include "cli/commands/upload/media.h"
#include "cli/upload_file.h"
#include "client/sorn_client.h"

namespace sorn::cli::commands::upload {

std::string indented_descriptor(const client::BlobDescriptor& d) {
  const json::Value v = client::blob_descriptor_to_json(d);
  std::string out = "{";
  bool first = true;
  for (const auto& [key, value] : v.as_object()) {
    out += first ? "\n  " : ",\n  ";
    first = false;
    json::append_quoted(out, key);
    out += ": ";
    json::dump_to(out, value, json::KeyOrder::Insertion);
  }
  out += first ? "}" : "\n}";
  return out;
}

CliResult<void> cmd_upload_file(const client::SornClient& client, const UploadFileArgs& cmd) {
  const client::BlobDescriptor d = SORN_TRY(upload_file(client, cmd.file));
  print_line(indented_descriptor(d));
  return {};
}

CliResult<void> cmd_media_get(const client::SornClient& client, const MediaGetArgs& cmd) {
  // A file is filled as the body arrives and replaces the target only when whole; standard output gets
  // the bytes only after the whole download succeeded.
  if (cmd.output && *cmd.output != "-") return download_media_to_file(client, cmd.input, *cmd.output);
  const std::string bytes = SORN_TRY(download_media(client, cmd.input));
  return write_media_output(bytes, std::nullopt);
}

}  // namespace sorn::cli::commands::upload
