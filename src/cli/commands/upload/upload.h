// The `upload` and `media` command families: one file into the relay's Blossom store, and one blob of
// that store back to a file or standard output.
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

// The descriptor as indented JSON: one member per line, two spaces in, keys in the record's order.
std::string indented_descriptor(const client::BlobDescriptor& d);

}  // namespace sorn::cli::commands::upload
