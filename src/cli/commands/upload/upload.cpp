// `upload file` and `media get`: thin layers over the relay client's upload and download.
#include "cli/commands/upload/upload.h"

#include <string>
#include <utility>

#include "cli/args.h"
#include "cli/commands/common.h"
#include "cli/commands/upload/media.h"
#include "cli/upload_file.h"
#include "client/sorn_client.h"

namespace sorn::cli::commands::upload {

namespace {

using args::Arg;
using args::Command;

CliResult<std::string> required(const args::Matches& m, std::string_view id) {
  if (const auto* v = m.value(id)) return *v;
  return unexpected(CliError::usage("the following required argument was not provided: " + std::string(id)));
}

const args::Matches* chosen(const args::Matches& root, std::string_view expected) {
  if (root.subcommand_name() != expected || !root.subcommand()) return nullptr;
  return root.subcommand();
}

}  // namespace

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

void define(args::Command& cmd) {
  cmd.subcommand(
      Command("file")
          .about("Upload a file to the relay's Blossom store")
          .arg(Arg::option("file").value_name("FILE").help("Path of the file to upload").required()));
}

CliResult<UploadCmd> from_matches(const args::Matches& root) {
  const args::Matches* m = chosen(root, "file");
  if (!m) return unexpected(CliError::usage("a subcommand is required but one was not provided"));
  return UploadCmd{SORN_TRY(required(*m, "file"))};
}

CliResult<void> dispatch(const client::SornClient& client, const UploadCmd& cmd) {
  const client::BlobDescriptor d = SORN_TRY(upload_file(client, cmd.file));
  print_line(indented_descriptor(d));
  return {};
}

void define_media(args::Command& cmd) {
  cmd.subcommand(Command("get")
                     .about("Download relay media with Blossom get auth")
                     .arg(Arg::option("input")
                              .value_name("INPUT")
                              .help("Relay media URL or sha256[.ext] path segment")
                              .required())
                     .arg(Arg::option("output").value_name("OUTPUT").help(
                         "Output path. Omit or use '-' to write raw bytes to stdout")));
}

CliResult<MediaCmd> media_from_matches(const args::Matches& root) {
  const args::Matches* m = chosen(root, "get");
  if (!m) return unexpected(CliError::usage("a subcommand is required but one was not provided"));
  MediaCmd c;
  c.input = SORN_TRY(required(*m, "input"));
  c.output = m->get("output");
  return c;
}

CliResult<void> dispatch_media(const client::SornClient& client, const MediaCmd& cmd) {
  // A file is filled as the body arrives and replaces the target only when whole; standard output gets
  // the bytes only after the whole download succeeded.
  if (cmd.output && *cmd.output != "-") return download_media_to_file(client, cmd.input, *cmd.output);
  const std::string bytes = SORN_TRY(download_media(client, cmd.input));
  return write_media_output(bytes, std::nullopt);
}

}  // namespace sorn::cli::commands::upload
