// `media get`: the input read as a blob on the relay's own origin, the download, and the writing of its
// bytes to a file or standard output.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "cli/error.h"
#include "client/sorn_client.h"

namespace sorn::cli::commands::upload {

// The media URL of an input: an http(s) URL of a /media/ path on the relay's own origin, or a path segment
// (sha256, sha256.ext, sha256.thumb.jpg, "/media/" prefixes dropped) appended to base_url + "/media/".
CliResult<std::string> media_url_from_input(std::string_view base_url, std::string_view input);
// The same with the authority its Blossom authorisation names.
CliResult<client::MediaLocation> media_location(std::string_view base_url, std::string_view input);
bool is_safe_media_path_segment(std::string_view segment);

// Bytes of one blob on the relay's own origin (see media_url_from_input).
CliResult<std::string> download_media(const client::SornClient& client, std::string_view input);
// The same download streamed into the file named by path (see output_file.h): a regular file is replaced
// only once the whole body has arrived, and a failure leaves it untouched; a device, FIFO or /dev/fd/N
// receives the bytes as they arrive. Write failures are "could not write <path>: <reason>".
CliResult<void> download_media_to_file(const client::SornClient& client, std::string_view input,
                                       const std::string& path);

// Writes downloaded bytes: no path or "-" to standard output as received; otherwise to the file named by
// path, as output_file.h writes it.
CliResult<void> write_media_output(std::string_view bytes, const std::optional<std::string>& path);

}  // namespace sorn::cli::commands::upload
