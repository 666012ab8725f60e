// Paged reads as the commands run them: the loop of client/paging.h with the command's errors, and the
// one note a read ends with when the relay did not hand over every page.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "cli/error.h"
#include "client/paging.h"
#include "util/json.h"

namespace sorn::client {
class SornClient;
}  // namespace sorn::client

namespace sorn::cli::commands {

// The reply to one page's filter as the relay sent it.
CliResult<std::string> query_page(const client::SornClient& client, const json::Value& filter);

// On standard error: "note: the relay did not hand over every <what> (<read> read); <consequence>".
void note_incomplete_read(std::string_view what, std::size_t read, std::string_view consequence);

}  // namespace sorn::cli::commands
