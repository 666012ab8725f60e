// A file the user named for a command's output.
//
// A regular file, or a path that names nothing yet, is written whole or not at all: the bytes go to a
// temporary file in the same folder, which replaces the target (keeping its permission bits) only when
// everything was written and synced. A symbolic link is followed and the file it names is replaced the
// same way, in that file's folder; the link stays. Anything else that exists (a device such as /dev/null,
// a FIFO, /dev/stdout or the /dev/fd/N of a process substitution) is never replaced: the bytes are
// written straight into it, and a failure part way is reported. A folder is refused.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "util/expected.h"

namespace sorn::cli {

class OutputFile {
 public:
  // Errors carry the system's message alone ("Read-only file system", "Is a directory").
  static Expected<OutputFile, std::string> open(const std::string& target);

  OutputFile(OutputFile&& o) noexcept;
  OutputFile& operator=(OutputFile&&) = delete;
  OutputFile(const OutputFile&) = delete;
  ~OutputFile();  // an uncommitted temporary file is removed

  // True when the target is replaced through a temporary file.
  bool replaces() const { return !temp_.empty(); }

  Expected<void, std::string> write(std::string_view bytes);
  // Starts over (a download that is tried again). Bytes already written straight into a device or pipe
  // cannot be taken back: then this fails and the command must give up.
  bool can_restart() const { return replaces() || written_ == 0; }
  Expected<void, std::string> restart();
  // Replaced: syncs, closes and renames the temporary file over the target. Written straight: closes.
  Expected<void, std::string> commit();

 private:
  OutputFile(std::string target, std::string temp, int fd)
      : target_(std::move(target)), temp_(std::move(temp)), fd_(fd) {}
  std::string target_;  // what is replaced: the file at the end of any symbolic links
  std::string temp_;    // empty when written straight
  int fd_ = -1;
  std::uint64_t written_ = 0;
};

// Opens, writes and commits in one call.
Expected<void, std::string> write_output_file(const std::string& target, std::string_view bytes);

}  // namespace sorn::cli
