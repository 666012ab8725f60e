/*
 * Writes a file whole or not at all. create makes a uniquely named temporary file beside the
 * target with the target's permission bits or the umask default. write appends all bytes, restart
 * empties the file for a new attempt, and commit syncs, closes and renames it over the target.
 * Until commit succeeds, the destructor deletes the temporary file.
 */
#include "cli/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace sorn::cli {

namespace {

std::string os_error(int e) { return std::strerror(e); }

}  // namespace

Expected<AtomicFile, std::string> AtomicFile::create(const std::string& target) {
  if (target.empty() || target.find('\0') != std::string::npos) return unexpected(os_error(ENOENT));
  const auto slash = target.rfind('/');
  // For "/tmp/a.bin" dir is "/tmp/", and for "a.bin" it is ".", which then gets a slash. Staying
  // in the same folder keeps rename on one filesystem.
  const std::string dir = slash == std::string::npos ? std::string(".") : target.substr(0, slash + 1);
  std::string temp = dir + (dir.back() == '/' ? "" : "/") + ".sorn-tmp-XXXXXX";
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return unexpected(os_error(errno));
  // The file is wrapped before fchmod so that a failure there still removes the temporary file.
  AtomicFile file(target, std::move(temp), fd);
  mode_t mode = 0;
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    mode = st.st_mode & 07777;
  } else {
    // umask can only be read by setting it, so it is set to 0 and restored at once; with a mask of
    // 022 the new file gets 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  if (::fchmod(fd, mode) != 0) return unexpected(os_error(errno));
  return file;
}

AtomicFile::AtomicFile(AtomicFile&& o) noexcept
    : target_(std::move(o.target_)), temp_(std::move(o.temp_)), fd_(std::exchange(o.fd_, -1)) {
  // Clearing the moved-from path keeps its destructor from unlinking the file now owned here.
  o.temp_.clear();
}

AtomicFile::~AtomicFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!temp_.empty()) ::unlink(temp_.c_str());
}

Expected<void, std::string> AtomicFile::write(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return unexpected(os_error(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

Expected<void, std::string> AtomicFile::restart() {
  if (::ftruncate(fd_, 0) != 0 || ::lseek(fd_, 0, SEEK_SET) != 0) return unexpected(os_error(errno));
  return {};
}

Expected<void, std::string> AtomicFile::commit() {
  if (::fsync(fd_) != 0) return unexpected(os_error(errno));
  // fd_ becomes -1 before close, so the destructor never closes the descriptor twice. temp_ stays
  // set until rename succeeds, so a failed rename still deletes the temporary file.
  const int fd = std::exchange(fd_, -1);
  if (::close(fd) != 0) return unexpected(os_error(errno));
  if (::rename(temp_.c_str(), target_.c_str()) != 0) return unexpected(os_error(errno));
  temp_.clear();
  return {};
}

}  // namespace sorn::cli
