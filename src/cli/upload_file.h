// Uploads of local files: the file is read and checked here, the blob sent by the relay client.
#pragma once

#include <string>

#include "cli/error.h"
#include "client/blob.h"

namespace sorn::client {
class SornClient;
}  // namespace sorn::client

namespace sorn::cli {

// The local checks of upload_file, with its errors, sending nothing: the path names a readable regular
// file within the size limit of its upload class. Lets a command refuse a bad file before any upload.
CliResult<void> check_upload_file(const std::string& path);

// Blossom upload of a local file (SornClient::upload_blob); an attachment's descriptor gets the
// disposition "attachment" and the file's name.
CliResult<client::BlobDescriptor> upload_file(const client::SornClient& client, const std::string& path);

}  // namespace sorn::cli
