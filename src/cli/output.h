// Standard output for results. A write that fails (a full disk, a closed pipe) is remembered, so that a
// command whose result was lost does not end as a success.
#pragma once

#include <string_view>

#include "cli/error.h"

namespace sorn::cli {

// Writes the bytes and flushes; the first failure is kept for finish_stdout.
void write_stdout(std::string_view bytes);

// Flushes standard output; the first failed write since start (or this flush) as the other error
// "failed to write stdout: <reason>".
CliResult<void> finish_stdout();

}  // namespace sorn::cli
