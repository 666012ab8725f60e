// Uploads of local files: read and classify the file, refuse it when too large, then hand it to the client.
#include "cli/upload_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "client/sorn_client.h"
#include "core/tenant.h"

namespace sorn::cli {

namespace {

constexpr std::size_t kSniffBytes = 64;

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Reads until end of file or until the text holds `limit` bytes; false (errno set) on a read error.
bool read_up_to(int fd, std::string& out, std::size_t limit) {
  while (out.size() < limit) {
    const std::size_t want = std::min<std::size_t>(limit - out.size(), 1 << 20);
    const std::size_t old = out.size();
    out.resize(old + want);
    const ssize_t n = ::read(fd, out.data() + old, want);
    if (n < 0) {
      out.resize(old);
      if (errno == EINTR) continue;
      return false;
    }
    out.resize(old + static_cast<std::size_t>(n));
    if (n == 0) break;
  }
  return true;
}

CliError too_large(std::uint64_t size, std::uint64_t max) {
  return CliError::usage("file too large: " + std::to_string(size) + " bytes (max " + std::to_string(max) +
                         ")");
}

}  // namespace

CliResult<void> check_upload_file(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    return unexpected(CliError::other("cannot access " + path + ": " + std::strerror(errno)));
  }
  if (!S_ISREG(st.st_mode)) return unexpected(CliError::usage(path + " is not a file"));
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  std::string head;
  if (fd.get() < 0 || !read_up_to(fd.get(), head, kSniffBytes)) {
    return unexpected(CliError::other("failed to read " + path + ": " + std::strerror(errno)));
  }
  const client::UploadClass cls = client::classify_upload(head);
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (size > cls.max_bytes) return unexpected(too_large(size, cls.max_bytes));
  return {};
}

CliResult<client::BlobDescriptor> upload_file(const client::SornClient& client, const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    return unexpected(CliError::other("cannot access " + path + ": " + std::strerror(errno)));
  }
  if (!S_ISREG(st.st_mode)) return unexpected(CliError::usage(path + " is not a file"));

  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0)
    return unexpected(CliError::other("failed to read " + path + ": " + std::strerror(errno)));
  auto data = std::make_shared<std::string>();
  if (!read_up_to(fd.get(), *data, kSniffBytes)) {
    return unexpected(CliError::other("failed to read " + path + ": " + std::strerror(errno)));
  }
  // The class (and so the limit) comes from the leading bytes; a file above its limit is refused from its
  // size before the rest of it is read.
  const client::UploadClass cls = client::classify_upload(*data);
  const auto meta_size = static_cast<std::uint64_t>(st.st_size);
  if (meta_size > cls.max_bytes) return unexpected(too_large(meta_size, cls.max_bytes));
  data->reserve(static_cast<std::size_t>(meta_size));
  // One byte past the limit tells a file that grew since it was measured.
  if (!read_up_to(fd.get(), *data, static_cast<std::size_t>(cls.max_bytes) + 1)) {
    return unexpected(CliError::other("failed to read " + path + ": " + std::strerror(errno)));
  }
  if (data->size() > cls.max_bytes) return unexpected(too_large(data->size(), cls.max_bytes));

  const std::string server = core::tenant::relay_url_authority(client.base_url());
  client::BlobDescriptor d = SORN_TRY(client.upload_blob(std::move(data), cls, server));
  if (cls.attachment) {
    d.disposition = "attachment";
    d.filename = client::safe_upload_filename(path);
  }
  return d;
}

}  // namespace sorn::cli
