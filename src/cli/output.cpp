/*
 * Sends every write for standard output and standard error either to the process's streams or,
 * while a CapturedOutput lives, into its buffers. The errno of the first failed stdout write is
 * kept until finish_stdout turns it into an error. Captures nest as a stack linked through outer_,
 * and each one sets aside the outer failure and gives it back when it ends.
 */
#include "cli/output.h"

#include <cerrno>
#include <cstdio>
#include <utility>

namespace sorn::cli {

namespace {

int first_failure = 0;  // errno of the first failed write; 0 while none failed
CapturedOutput* capture = nullptr;

void note_failure(int error) {
  // A failure that left errno at 0 is recorded as EIO, so that 0 keeps meaning that nothing
  // failed.
  if (first_failure == 0) first_failure = error != 0 ? error : EIO;
}

}  // namespace

void write_stdout(std::string_view bytes) {
  if (capture != nullptr) {
    // A capture told to fail records its errno and drops the bytes, as a lost write would.
    if (capture->stdout_error_ != 0) {
      note_failure(capture->stdout_error_);
    } else {
      capture->out_ += bytes;
    }
    return;
  }
  // errno is cleared first, so that a failure which sets no errno reaches note_failure as 0.
  errno = 0;
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size())
    note_failure(errno);
  if (std::fflush(stdout) != 0) note_failure(errno);
}

void write_stderr(std::string_view bytes) {
  if (capture != nullptr) {
    capture->err_ += bytes;
    return;
  }
  (void)std::fwrite(bytes.data(), 1, bytes.size(), stderr);
  (void)std::fflush(stderr);
}

CliResult<void> finish_stdout() {
  if (capture == nullptr) {
    errno = 0;
    // ferror also catches an error left on the stream by earlier writes, even when this flush
    // succeeds.
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) note_failure(errno);
  }
  if (first_failure == 0) return {};
  return unexpected(CliError::other("could not write stdout: " + os_error_text(first_failure)));
}

CapturedOutput::CapturedOutput() : outer_(capture), saved_failure_(first_failure) {
  capture = this;
  first_failure = 0;
}

CapturedOutput::~CapturedOutput() {
  capture = outer_;
  first_failure = saved_failure_;
}

std::string CapturedOutput::take_stdout() { return std::exchange(out_, {}); }
std::string CapturedOutput::take_stderr() { return std::exchange(err_, {}); }
void CapturedOutput::fail_stdout(int error) { stdout_error_ = error; }

}  // namespace sorn::cli
