// Standard output for results. A write that fails (a full disk, a closed pipe) is remembered, so that a
// command whose result was lost does not end as a success.
#pragma once

#include <string_view>

#include "cli/error.h"
#include "util/json_out.h"

namespace sorn::cli {

// Writes the bytes and flushes; the first failure is kept for finish_stdout.
void write_stdout(std::string_view bytes);

// Flushes standard output; the first failed write since start (or this flush) as the other error
// "failed to write stdout: <reason>".
CliResult<void> finish_stdout();

// The buffered writer of results: JSON text written piece by piece and handed to write_stdout in large
// pieces. A command writes its result only once nothing can fail any more, then flushes; what is not
// flushed is dropped.
class ResultWriter : public json::Out {
 public:
  ResultWriter() : json::Out([](std::string_view bytes) { write_stdout(bytes); }) {}
};

}  // namespace sorn::cli
