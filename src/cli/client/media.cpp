// Media download: resolve the input to a URL on the relay's own origin, sign a Blossom "get", fetch the
// bytes under the retry loop, and write them whole.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cli/atomic_file.h"
#include "cli/client/sorn_client.h"
#include "cli/client/url.h"
#include "core/tenant.h"
#include "nostr/base64.h"
#include "util/unicode.h"

namespace sorn::cli {

namespace {

// Download URLs are built as the base, then this prefix, then the checked segment.
constexpr std::string_view kMediaPrefix = "/media/";
// 524288000 bytes is 500 MiB; it goes out as each request's max_body_bytes.
constexpr std::uint64_t kMaxMediaBytes = 524288000;  // the largest blob an upload may store
constexpr auto kMediaTimeout = std::chrono::seconds(120);

bool starts_with(std::string_view s, std::string_view p) {
  return s.size() >= p.size() && s.substr(0, p.size()) == p;
}

// An extension is 1 to 8 lower-case letters or digits, so png and abcdefgh pass, while PNG, an
// empty extension and abcdefghi fail.
bool is_extension(std::string_view e) {
  if (e.empty() || e.size() > 8) return false;
  for (char c : e) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

CliError usage_segment() {
  return CliError::usage("media input must be sha256, sha256.ext, or sha256.thumb.jpg");
}

std::string os_error() { return std::strerror(errno); }

}  // namespace

// Exactly 64 characters of lower-case hex; upper-case digests are refused.
bool is_lower_hex_sha256(std::string_view text) {
  if (text.size() != 64) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// Splits on every dot and keeps empty pieces, so "H." gives [H, ""] and fails the extension check.
// Only H, H.ext and H.thumb.jpg pass. A slash stays inside a piece and fails the hex or extension
// test.
bool is_safe_media_path_segment(std::string_view segment) {
  std::vector<std::string_view> parts;
  std::size_t pos = 0;
  for (;;) {
    const auto dot = segment.find('.', pos);
    parts.push_back(segment.substr(pos, dot == std::string_view::npos ? std::string_view::npos : dot - pos));
    if (dot == std::string_view::npos) break;
    pos = dot + 1;
  }
  // parts always has at least one entry, because the loop pushes before it can break.
  if (!is_lower_hex_sha256(parts[0])) return false;
  if (parts.size() == 1) return true;
  if (parts.size() == 2) return is_extension(parts[1]);
  return parts.size() == 3 && parts[1] == "thumb" && parts[2] == "jpg";
}

// Turns a digest, a /media/ path or a full URL into the URL to fetch. A full URL is accepted only
// on the relay's own scheme, host and port, so the signed authorization is sent only to the relay.
CliResult<std::string> media_url_from_input(std::string_view base_url, std::string_view input) {
  const std::string_view trimmed = unicode::trim(input);
  if (starts_with(trimmed, "http://") || starts_with(trimmed, "https://")) {
    auto media = parse_http_url(trimmed);
    if (!media) return unexpected(CliError::usage("invalid media URL: " + media.error()));
    const std::string_view target = media->target;
    // Only the query is cut here. The checks use the target as parse_http_url returns it, while
    // the value returned is the trimmed input, unchanged.
    const std::string_view path = target.substr(0, target.find('?'));
    if (!starts_with(path, kMediaPrefix))
      return unexpected(CliError::usage("media URL must point at a /media/ path"));
    if (!is_safe_media_path_segment(path.substr(kMediaPrefix.size()))) {
      return unexpected(CliError::usage("media path must be sha256, sha256.ext, or sha256.thumb.jpg"));
    }
    auto relay = parse_http_url(base_url);
    if (!relay) return unexpected(CliError::usage("invalid relay URL: " + relay.error()));
    if (media->scheme != relay->scheme || media->host != relay->host || media->port != relay->port) {
      return unexpected(CliError::usage("refusing to sign media GET for a non-relay origin"));
    }
    return std::string(trimmed);
  }
  if (trimmed.find("://") != std::string_view::npos) {
    return unexpected(CliError::usage("media URL must use http:// or https://"));
  }
  std::string_view rest = trimmed;
  while (starts_with(rest, kMediaPrefix)) rest.remove_prefix(kMediaPrefix.size());
  if (rest.empty()) return unexpected(CliError::usage("media input must be a URL or sha256[.ext]"));
  if (!is_safe_media_path_segment(rest)) return unexpected(usage_segment());
  std::string base(base_url);
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base + std::string(kMediaPrefix) + std::string(rest);
}

// Builds the Authorization value. It signs a kind-24242 event tagged t=get, with an expiration 600
// seconds after now and a server tag holding the URL's authority. The event is serialised as JSON
// with keys in insertion order, encoded as URL-safe base64 and prefixed with "Nostr ".
CliResult<std::string> sign_blossom_get(const nostr::SecretKey& key, std::string_view media_url) {
  const std::string server = core::tenant::relay_url_authority(media_url);
  // An empty authority means the URL could not be read, so nothing is signed.
  if (server.empty()) return unexpected(CliError::usage("invalid media URL: " + std::string(media_url)));
  const std::int64_t now = nostr::unix_now();
  nostr::Tags tags = {{"t", "get"}, {"expiration", std::to_string(now + 600)}, {"server", server}};
  const nostr::Event ev = nostr::sign_event(key, now, 24242, std::move(tags), "Get media");
  return "Nostr " + base64::encode_url(json::dump(nostr::to_json(ev), json::KeyOrder::Insertion));
}

namespace {

// One GET of the media URL under the download's own limits; the body goes to sink when one is given.
HttpRequest media_request(std::string url, std::string auth) {
  HttpRequest req;
  req.method = "GET";
  req.url = std::move(url);
  // The download has its own limits: 120 s for the whole exchange, the client's settings do not apply.
  req.timeout = kMediaTimeout;
  req.connect_timeout = kMediaTimeout;
  req.max_body_bytes = kMaxMediaBytes;
  req.headers.emplace_back("Authorization", std::move(auth));
  return req;
}

}  // namespace

CliResult<std::string> SornClient::download_media(std::string_view input) const {
  auto url = media_url_from_input(base_url_, input);
  if (!url) return unexpected(std::move(url).error());
  // The request is signed anew on each attempt, so every try carries a fresh created_at and
  // expiration.
  return with_retry_body([&](int) -> CliResult<std::string> {
    auto auth = sign_blossom_get(key_, *url);
    if (!auth) return unexpected(std::move(auth).error());
    HttpRequest req = media_request(*url, std::move(*auth));
    with_auth_tag(req);
    auto resp = http_->send(req);
    if (!resp) return unexpected(CliError::network(std::move(resp).error()));
    // The status is checked before the body error, so a failed status whose body was cut off is
    // reported with the status and no text.
    if (!resp_was_success(resp->status)) {
      return unexpected(
          CliError::relay(resp->status, resp->body_error ? std::string() : bounded_relay_text(resp->body)));
    }
    if (resp->body_error) return unexpected(CliError::network(*resp->body_error));
    return std::move(resp->body);
  });
}

CliResult<void> SornClient::download_media_to_file(std::string_view input, const std::string& path) const {
  auto url = media_url_from_input(base_url_, input);
  if (!url) return unexpected(std::move(url).error());
  auto write_error = [&](const std::string& why) {
    return CliError::other("could not write " + path + ": " + why);
  };
  // Created before any request, so an unwritable folder fails without network traffic. On any
  // early return, file is destroyed, which deletes the temporary file.
  auto file = AtomicFile::create(path);
  if (!file) return unexpected(write_error(file.error()));
  // The body streams into the temporary file, so memory stays flat whatever the blob's size; the file
  // replaces the target only once a whole body has arrived.
  auto got = with_retry_body([&](int attempt) -> CliResult<void> {
    auto auth = sign_blossom_get(key_, *url);
    if (!auth) return unexpected(std::move(auth).error());
    // Bytes from an earlier attempt are discarded first, so the file holds only the last attempt's
    // body.
    if (attempt > 0) {
      if (auto r = file->restart(); !r) return unexpected(write_error(r.error()));
    }
    // The sink records why a write failed and returns false. That write error is reported ahead of
    // whatever the transport returns.
    std::optional<std::string> sink_error;
    HttpRequest req = media_request(*url, std::move(*auth));
    req.body_sink = [&](std::string_view chunk) {
      if (auto r = file->write(chunk); !r) {
        sink_error = r.error();
        return false;
      }
      return true;
    };
    with_auth_tag(req);
    auto resp = http_->send(req);
    if (sink_error) return unexpected(write_error(*sink_error));
    if (!resp) return unexpected(CliError::network(std::move(resp).error()));
    if (!resp_was_success(resp->status)) {
      return unexpected(
          CliError::relay(resp->status, resp->body_error ? std::string() : lossy_utf8(resp->body)));
    }
    if (resp->body_error) return unexpected(CliError::network(*resp->body_error));
    // A transport that does not stream hands the body back whole.
    if (!resp->body.empty()) {
      if (auto r = file->write(resp->body); !r) return unexpected(write_error(r.error()));
    }
    return {};
  });
  // On failure, returning here destroys file, which removes the temporary file and leaves the
  // target as it was.
  if (!got) return got;
  if (auto r = file->commit(); !r) return unexpected(write_error(r.error()));
  return {};
}

// With no path, or "-", the bytes go to stdout and are flushed so that a write error shows up
// here. Any other path is replaced whole through AtomicFile.
CliResult<void> write_media_output(std::string_view bytes, const std::optional<std::string>& path) {
  if (!path || *path == "-") {
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size()) {
      return unexpected(CliError::other("could not write stdout: " + os_error()));
    }
    if (std::fflush(stdout) != 0) return unexpected(CliError::other("could not write stdout: " + os_error()));
    return {};
  }
  const std::string& target = *path;
  auto fail = [&](const std::string& why) {
    return unexpected(CliError::other("could not write " + target + ": " + why));
  };
  auto file = AtomicFile::create(target);
  if (!file) return fail(file.error());
  if (auto r = file->write(bytes); !r) return fail(r.error());
  if (auto r = file->commit(); !r) return fail(r.error());
  return {};
}

}  // namespace sorn::cli
