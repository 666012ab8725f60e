// Blossom uploads: read and classify the file, then PUT it under the retry loop, with one fallback path.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "cli/client/sorn_client.h"
#include "nostr/crypto.h"
#include "util/hex.h"

namespace sorn::cli {

namespace {

// classify_upload sees this many leading bytes in both check_upload_file and upload_file, so the
// two pick the same class and limit.
constexpr std::size_t kSniffBytes = 64;

// Closes the descriptor on every return path; copying is deleted so that one descriptor is never
// closed twice.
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
  // Appends to whatever out already holds, so calls can be chained; it grows the buffer by at most
  // 1 MiB, reads into it, then shrinks it to the bytes actually read.
  while (out.size() < limit) {
    const std::size_t want = std::min<std::size_t>(limit - out.size(), 1 << 20);
    const std::size_t old = out.size();
    out.resize(old + want);
    const ssize_t n = ::read(fd, out.data() + old, want);
    if (n < 0) {
      out.resize(old);
      // A read interrupted by a signal is retried with the same buffer size.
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

// Runs the same stat, regular-file and size-against-class checks as upload_file but reads only the
// head, so a file can be refused before any request is made.
CliResult<void> check_upload_file(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    return unexpected(CliError::other("cannot access " + path + ": " + std::strerror(errno)));
  }
  if (!S_ISREG(st.st_mode)) return unexpected(CliError::usage(path + " is not a file"));
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  std::string head;
  // The message takes errno from whichever of open or read failed.
  if (fd.get() < 0 || !read_up_to(fd.get(), head, kSniffBytes)) {
    return unexpected(CliError::other("failed to read " + path + ": " + std::strerror(errno)));
  }
  const UploadClass cls = classify_upload(head);
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (size > cls.max_bytes) return unexpected(too_large(size, cls.max_bytes));
  return {};
}

CliResult<BlobDescriptor> SornClient::upload_file(const std::string& path) const {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    return unexpected(CliError::other("cannot access " + path + ": " + std::strerror(errno)));
  }
  if (!S_ISREG(st.st_mode)) return unexpected(CliError::usage(path + " is not a file"));

  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0)
    return unexpected(CliError::other("failed to read " + path + ": " + std::strerror(errno)));
  // Held by shared pointer so that both upload paths and every retry attempt use one buffer as the
  // request body.
  auto data = std::make_shared<std::string>();
  if (!read_up_to(fd.get(), *data, kSniffBytes)) {
    return unexpected(CliError::other("failed to read " + path + ": " + std::strerror(errno)));
  }
  // The class (and so the limit) comes from the leading bytes; a file above its limit is refused from its
  // size before the rest of it is read.
  const UploadClass cls = classify_upload(*data);
  const auto meta_size = static_cast<std::uint64_t>(st.st_size);
  if (meta_size > cls.max_bytes) return unexpected(too_large(meta_size, cls.max_bytes));
  data->reserve(static_cast<std::size_t>(meta_size));
  // One byte past the limit tells a file that grew since it was measured.
  if (!read_up_to(fd.get(), *data, static_cast<std::size_t>(cls.max_bytes) + 1)) {
    return unexpected(CliError::other("failed to read " + path + ": " + std::strerror(errno)));
  }
  if (data->size() > cls.max_bytes) return unexpected(too_large(data->size(), cls.max_bytes));

  // Computed once; every attempt on either path signs and sends this same hash.
  const std::string sha256_hex = hex::encode(crypto::sha256(*data));
  std::shared_ptr<const std::string> body = std::move(data);
  auto result = upload_series(base_url_ + "/upload", body, cls, sha256_hex);
  // Only a relay answer of 404 or 405 switches to the second path; network errors and other
  // statuses are returned unchanged.
  if (!result && result.error().kind == CliError::Kind::Relay &&
      (result.error().status == 404 || result.error().status == 405)) {
    result = upload_series(base_url_ + "/media/upload", body, cls, sha256_hex);
  }
  if (!result) return result;
  // Disposition and filename are set here on the returned descriptor, after a successful upload.
  if (cls.attachment) {
    result->disposition = "attachment";
    result->filename = safe_upload_filename(path);
  }
  return result;
}

CliResult<BlobDescriptor> SornClient::upload_series(const std::string& url,
                                                    const std::shared_ptr<const std::string>& body,
                                                    const UploadClass& cls,
                                                    const std::string& sha256_hex) const {
  // The closure is one attempt; the authorization is signed inside it, so each attempt carries a
  // fresh one, and the attempt index is unused.
  return with_retry_body([&](int) -> CliResult<BlobDescriptor> {
    auto auth = sign_blossom_upload(key_, sha256_hex, cls.content_type, cls.attachment, base_url_);
    if (!auth) return unexpected(std::move(auth).error());
    HttpRequest req;
    req.method = "PUT";
    req.url = url;
    req.timeout = std::chrono::seconds(cls.timeout_secs);
    req.headers.emplace_back("Authorization", std::move(*auth));
    req.headers.emplace_back("Content-Type", cls.content_type);
    req.headers.emplace_back("X-SHA-256", sha256_hex);
    req.headers.emplace_back("X-Sorn-Upload-Intent", cls.attachment ? "attachment" : "media");
    with_auth_tag(req);
    req.body = body;
    auto resp = http_->send(req);
    if (!resp) return unexpected(CliError::network(std::move(resp).error()));
    // A failing status becomes a relay error that carries the body text, or empty text when
    // reading the body failed.
    if (!resp_was_success(resp->status)) {
      return unexpected(
          CliError::relay(resp->status, resp->body_error ? std::string() : bounded_relay_text(resp->body)));
    }
    // A success status whose body could not be read counts as a network error, not a relay error.
    if (resp->body_error) return unexpected(CliError::network(*resp->body_error));
    auto descriptor = parse_blob_descriptor(resp->body);
    if (!descriptor) {
      // A body that does not parse as a blob descriptor becomes a decode-class transport error
      // that keeps the parser's message.
      return unexpected(
          CliError::network(transport_error(TransportError::Class::Decode, "error decoding response body",
                                            false, false, {std::move(descriptor).error()})));
    }
    return std::move(*descriptor);
  });
}

}  // namespace sorn::cli
