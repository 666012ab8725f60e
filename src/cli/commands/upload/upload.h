// The `upload` and `media` command families: one file into the relay's Blossom store, and one blob of
// that store back to a file or standard output. Their declarations are in define.cpp.
#pragma once

#include <optional>
#include <string>
#include <variant>

#include "cli/commands/family.h"

namespace sorn::client {
struct BlobDescriptor;
}  // namespace sorn::client

namespace sorn::cli::commands::upload {

struct UploadFileArgs {
  std::string file;
};
using UploadCmd = std::variant<UploadFileArgs>;

struct MediaGetArgs {
  std::string input;
  std::optional<std::string> output;
};
using MediaCmd = std::variant<MediaGetArgs>;

const Family<UploadCmd>& family();
const Family<MediaCmd>& media_family();

void define(args::Command& cmd);
CliResult<UploadCmd> from_matches(const args::Matches& m);
CliResult<void> dispatch(const client::SornClient& client, const UploadCmd& cmd);

void define_media(args::Command& cmd);
CliResult<MediaCmd> media_from_matches(const args::Matches& m);
CliResult<void> dispatch_media(const client::SornClient& client, const MediaCmd& cmd);

// The descriptor as indented JSON: one member per line, two spaces in, keys in the record's order.
std::string indented_descriptor(const client::BlobDescriptor& d);

}  // namespace sorn::cli::commands::upload
