// The one writer of the process's output: results on standard output, notes, warnings and error lines on
// standard error. A write to standard output that fails (a full disk, a closed pipe) is remembered, so
// that a command whose result was lost does not end as a success.
#pragma once

#include <string>
#include <string_view>

#include "cli/error.h"
#include "util/json_out.h"

namespace sorn::cli {

// Writes the bytes and flushes; the first failure is kept for finish_stdout.
void write_stdout(std::string_view bytes);

// Writes the bytes on standard error and flushes. A failure is not reported: nothing is left to report it
// on.
void write_stderr(std::string_view bytes);

// Flushes standard output; the first failed write since start as the other error
// "could not write stdout: <reason> (os error <n>)". A command that must stop once its output is lost
// returns this right after writing; the run's end asks again.
CliResult<void> finish_stdout();

// The buffered writer of results: JSON text written piece by piece and handed to write_stdout in large
// pieces. A command writes its result only once nothing can fail any more, then flushes; what is not
// flushed is dropped.
class ResultWriter : public json::Out {
 public:
  ResultWriter() : json::Out([](std::string_view bytes) { write_stdout(bytes); }) {}
};

// For tests: while one lives, what the writers above would write goes into it instead of the process's
// streams, and failures of standard output seen so far are set aside (and given back when it ends).
class CapturedOutput {
 public:
  CapturedOutput();
  ~CapturedOutput();
  CapturedOutput(const CapturedOutput&) = delete;
  CapturedOutput& operator=(const CapturedOutput&) = delete;

  // What was written on each stream; taking it empties the capture.
  std::string take_stdout();
  std::string take_stderr();
  // Every later write to standard output fails with this errno, as a full disk or a closed pipe would.
  void fail_stdout(int error);

 private:
  friend void write_stdout(std::string_view bytes);
  friend void write_stderr(std::string_view bytes);

  CapturedOutput* outer_;
  int saved_failure_;
  int stdout_error_ = 0;
  std::string out_;
  std::string err_;
};

}  // namespace sorn::cli
