/*
 * Sends one page's filter through the client and turns its failure into a command error, and
 * prints on standard error the single note left after an incomplete paged read.
 */
#include "cli/commands/paging.h"

#include "cli/output.h"
#include "client/sorn_client.h"

namespace sorn::cli::commands {

CliResult<std::string> query_page(const client::SornClient& client, const json::Value& filter) {
  return SORN_TRY(client.query_raw({filter}));
}

void note_incomplete_read(std::string_view what, std::size_t read, std::string_view consequence) {
  write_stderr("note: the relay did not hand over every " + std::string(what) + " (" + std::to_string(read) +
               " read); " + std::string(consequence) + "\n");
}

}  // namespace sorn::cli::commands
