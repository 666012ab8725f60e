#include "cli/output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace sorn::cli {

namespace {

int first_failure = 0;  // errno of the first failed write; 0 while none failed

void note_failure() {
  if (first_failure == 0) first_failure = errno != 0 ? errno : EIO;
}

}  // namespace

void write_stdout(std::string_view bytes) {
  errno = 0;
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size()) note_failure();
  if (std::fflush(stdout) != 0) note_failure();
}

CliResult<void> finish_stdout() {
  errno = 0;
  if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) note_failure();
  if (first_failure == 0) return {};
  return unexpected(CliError::other("failed to write stdout: " + std::string(std::strerror(first_failure)) +
                                    " (os error " + std::to_string(first_failure) + ")"));
}

}  // namespace sorn::cli
