// Pieces of `messages send` that its tests reach.
#pragma once

#include <string>

#include "client/blob.h"

namespace sorn::cli::commands::messages {

// The markdown that links an uploaded blob into the message: an image or video embed by its type, a
// named link for everything else (and for any blob marked as an attachment).
std::string uploaded_file_markdown(const client::BlobDescriptor& blob);

}  // namespace sorn::cli::commands::messages
