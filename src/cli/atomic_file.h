// A file the user named, written whole or not at all: the bytes go to a temporary file in the same folder,
// which replaces the target only when everything was written and synced.
#pragma once

#include <string>
#include <string_view>

#include "util/expected.h"

namespace sorn::cli {

class AtomicFile {
 public:
  // Creates the temporary file beside target, with the permissions a new file would get (or those of the
  // regular file it will replace). Errors carry the system's message alone.
  static Expected<AtomicFile, std::string> create(const std::string& target);

  AtomicFile(AtomicFile&& o) noexcept;
  AtomicFile& operator=(AtomicFile&&) = delete;
  AtomicFile(const AtomicFile&) = delete;
  ~AtomicFile();  // an uncommitted temporary file is removed

  Expected<void, std::string> write(std::string_view bytes);
  // Empties the temporary file (a download that starts over).
  Expected<void, std::string> restart();
  // Syncs, closes and renames the temporary file over the target.
  Expected<void, std::string> commit();

 private:
  AtomicFile(std::string target, std::string temp, int fd)
      : target_(std::move(target)), temp_(std::move(temp)), fd_(fd) {}
  std::string target_;
  std::string temp_;
  int fd_ = -1;
};

}  // namespace sorn::cli
