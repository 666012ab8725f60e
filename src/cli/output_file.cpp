#include "cli/output_file.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <climits>
#include <cstring>
#include <utility>

namespace sorn::cli {

namespace {

constexpr long kProcSuperMagic = 0x9fa0;
constexpr int kMaxLinks = 40;  // as the kernel's own limit on a path's symbolic links

std::string os_error(int e) { return std::strerror(e); }

// The folder part of a path, "." for a bare name.
std::string folder_of(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string name_of(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool on_procfs(const std::string& folder) {
  struct statfs fs {};
  return ::statfs(folder.c_str(), &fs) == 0 && static_cast<long>(fs.f_type) == kProcSuperMagic;
}

// Our own descriptor N when `link` is /proc/self/fd/N (however it was reached); -1 otherwise.
int own_descriptor(const std::string& link) {
  struct stat dir {};
  struct stat self {};
  if (::stat(folder_of(link).c_str(), &dir) != 0 || ::stat("/proc/self/fd", &self) != 0) return -1;
  if (dir.st_dev != self.st_dev || dir.st_ino != self.st_ino) return -1;
  const std::string name = name_of(link);
  int n = -1;
  const auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), n);
  if (ec != std::errc() || end != name.data() + name.size() || n < 0) return -1;
  return n;
}

struct Plan {
  enum class Kind { Replace, Straight } kind = Kind::Replace;
  std::string path;     // Replace: the file to replace; Straight: what to open
  int descriptor = -1;  // Straight: one of our own descriptors to write through instead
  bool exists = false;  // Replace: the file exists (its permission bits are kept)
  mode_t mode = 0;
};

Expected<Plan, std::string> plan_for(const std::string& target) {
  std::string cur = target;
  for (int links = 0;; ++links) {
    struct stat st {};
    if (::lstat(cur.c_str(), &st) != 0) {
      if (errno != ENOENT) return unexpected(os_error(errno));
      return Plan{Plan::Kind::Replace, cur, -1, false, 0};  // created beside where it will stand
    }
    if (S_ISLNK(st.st_mode)) {
      if (links >= kMaxLinks) return unexpected(os_error(ELOOP));
      // The links under /proc/<pid>/fd (what /dev/fd/N and /dev/stdout lead to) name an open file, not a
      // path: a pipe's text reads "pipe:[…]". Such a target is written into, never replaced.
      if (on_procfs(folder_of(cur))) return Plan{Plan::Kind::Straight, target, own_descriptor(cur), false, 0};
      std::string to(PATH_MAX, '\0');
      const ssize_t n = ::readlink(cur.c_str(), to.data(), to.size());
      if (n < 0) return unexpected(os_error(errno));
      to.resize(static_cast<std::size_t>(n));
      cur = !to.empty() && to[0] == '/' ? to : folder_of(cur) + "/" + to;
      continue;
    }
    if (S_ISDIR(st.st_mode)) return unexpected(os_error(EISDIR));
    if (S_ISREG(st.st_mode)) return Plan{Plan::Kind::Replace, cur, -1, true, st.st_mode & 07777};
    return Plan{Plan::Kind::Straight, cur, -1, false, 0};
  }
}

}  // namespace

Expected<OutputFile, std::string> OutputFile::open(const std::string& target) {
  if (target.empty() || target.find('\0') != std::string::npos) return unexpected(os_error(ENOENT));
  Plan plan = SORN_TRY(plan_for(target));
  if (plan.kind == Plan::Kind::Straight) {
    int fd = -1;
    if (plan.descriptor >= 0) {
      // Our own descriptor: written through a copy of it, so that the bytes land where that descriptor
      // points (its offset, its append mode), as a write to standard output would.
      fd = ::fcntl(plan.descriptor, F_DUPFD_CLOEXEC, 0);
    } else {
      // A FIFO without a reader waits for one here, as a shell redirection does.
      fd = ::open(plan.path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    }
    if (fd < 0) return unexpected(os_error(errno));
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
      ::close(fd);
      return unexpected(os_error(EISDIR));
    }
    return OutputFile(std::move(plan.path), std::string(), fd);
  }

  const std::string folder = folder_of(plan.path);
  std::string temp = folder + (folder.back() == '/' ? "" : "/") + ".sorn-tmp-XXXXXX";
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return unexpected(os_error(errno));
  OutputFile file(std::move(plan.path), std::move(temp), fd);
  mode_t mode = plan.mode;
  if (!plan.exists) {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  if (::fchmod(fd, mode) != 0) return unexpected(os_error(errno));
  return file;
}

OutputFile::OutputFile(OutputFile&& o) noexcept
    : target_(std::move(o.target_)),
      temp_(std::move(o.temp_)),
      fd_(std::exchange(o.fd_, -1)),
      written_(o.written_) {
  o.temp_.clear();
}

OutputFile::~OutputFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!temp_.empty()) ::unlink(temp_.c_str());
}

Expected<void, std::string> OutputFile::write(std::string_view bytes) {
  if (fd_ < 0) return unexpected(os_error(EBADF));
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        // A pipe someone left in non-blocking mode: wait until it takes more.
        struct pollfd p {};
        p.fd = fd_;
        p.events = POLLOUT;
        if (::poll(&p, 1, -1) < 0 && errno != EINTR) return unexpected(os_error(errno));
        continue;
      }
      return unexpected(os_error(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
    written_ += static_cast<std::uint64_t>(n);
  }
  return {};
}

Expected<void, std::string> OutputFile::restart() {
  if (written_ == 0) return {};
  if (!replaces()) return unexpected(std::string("the bytes already written cannot be taken back"));
  if (::ftruncate(fd_, 0) != 0 || ::lseek(fd_, 0, SEEK_SET) != 0) return unexpected(os_error(errno));
  written_ = 0;
  return {};
}

Expected<void, std::string> OutputFile::commit() {
  if (fd_ < 0) return unexpected(os_error(EBADF));
  if (!replaces()) {
    if (::close(std::exchange(fd_, -1)) != 0) return unexpected(os_error(errno));
    return {};
  }
  if (::fsync(fd_) != 0) return unexpected(os_error(errno));
  if (::close(std::exchange(fd_, -1)) != 0) return unexpected(os_error(errno));
  if (::rename(temp_.c_str(), target_.c_str()) != 0) return unexpected(os_error(errno));
  temp_.clear();
  return {};
}

Expected<void, std::string> write_output_file(const std::string& target, std::string_view bytes) {
  auto file = OutputFile::open(target);
  if (!file) return unexpected(std::move(file).error());
  if (auto w = file->write(bytes); !w) return w;
  return file->commit();
}

}  // namespace sorn::cli
