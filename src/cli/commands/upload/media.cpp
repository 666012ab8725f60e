// Media download: resolve the input to a URL on the relay's own origin, have the client fetch the bytes,
// and write them whole.
#include "cli/commands/upload/media.h"

#include "cli/output.h"
#include "cli/output_file.h"
#include "client/url.h"
#include "core/tenant.h"
#include "util/hex.h"
#include "util/text.h"
#include "util/unicode.h"

namespace sorn::cli::commands::upload {

namespace {

// Used both to check the path of a full URL and to strip leading copies from a bare input. Its
// trailing slash keeps "/mediax" from matching.
constexpr std::string_view kMediaPrefix = "/media/";

bool starts_with(std::string_view s, std::string_view p) {
  return s.size() >= p.size() && s.substr(0, p.size()) == p;
}

// An extension is 1 to 8 characters, each a lowercase ASCII letter or a digit. "png" and
// "abcdefgh" pass; "PNG", "abcdefghi" (9 characters) and "" fail.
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

}  // namespace

// Splits on '.' and requires the first part to be exactly 64 lowercase hex digits. After it,
// either nothing, one valid extension, or exactly "thumb" then "jpg" may follow. For example,
// H.tar.gz has three parts with "tar" second and is refused. Any '/' fails the hex or extension
// check.
bool is_safe_media_path_segment(std::string_view segment) {
  const std::vector<std::string_view> parts = text::split(segment, '.');
  if (!hex::is_lower_hex(parts[0], 64)) return false;
  if (parts.size() == 1) return true;
  if (parts.size() == 2) return is_extension(parts[1]);
  return parts.size() == 3 && parts[1] == "thumb" && parts[2] == "jpg";
}

CliResult<std::string> media_url_from_input(std::string_view base_url, std::string_view input) {
  const std::string_view trimmed = unicode::trim(input);
  if (starts_with(trimmed, "http://") || starts_with(trimmed, "https://")) {
    auto media = client::parse_http_url(trimmed);
    if (!media) return unexpected(CliError::usage("invalid media URL: " + media.error()));
    const std::string_view target = media->target;
    // Anything after '?' is ignored for the path check, but the URL that is returned keeps its
    // query.
    const std::string_view path = target.substr(0, target.find('?'));
    if (!starts_with(path, kMediaPrefix))
      return unexpected(CliError::usage("media URL must point at a /media/ path"));
    // The segment after "/media/" is checked on the target as parse_http_url produced it. That is
    // why "/media/../files/..." fails the prefix check above.
    if (!is_safe_media_path_segment(path.substr(kMediaPrefix.size()))) {
      return unexpected(CliError::usage("media path must be sha256, sha256.ext, or sha256.thumb.jpg"));
    }
    auto relay = client::parse_http_url(base_url);
    if (!relay) return unexpected(CliError::usage("invalid relay URL: " + relay.error()));
    if (media->scheme != relay->scheme || media->host != relay->host || media->port != relay->port) {
      return unexpected(CliError::usage("refusing to sign media GET for a non-relay origin"));
    }
    // The trimmed input is returned unchanged, query and all, rather than rebuilt.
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

CliResult<client::MediaLocation> media_location(std::string_view base_url, std::string_view input) {
  std::string url = SORN_TRY(media_url_from_input(base_url, input));
  // This is the authority the Blossom server tag names; the tests show a default port is dropped.
  // A base such as "nope" gives "nope/media/H", which has none and becomes a usage error.
  std::string server = core::tenant::relay_url_authority(url);
  if (server.empty()) return unexpected(CliError::usage("invalid media URL: " + url));
  return client::MediaLocation{std::move(url), std::move(server)};
}

CliResult<std::string> download_media(const client::SornClient& client, std::string_view input) {
  const client::MediaLocation media = SORN_TRY(media_location(client.base_url(), input));
  // The whole body is returned in memory; download_media_to_file below streams instead.
  return SORN_TRY(client.download_media(media));
}

CliResult<void> download_media_to_file(const client::SornClient& client, std::string_view input,
                                       const std::string& path) {
  // The input is resolved before the output is opened, so a refused input never touches the
  // target.
  const client::MediaLocation media = SORN_TRY(media_location(client.base_url(), input));
  auto write_error = [&](const std::string& why) { return "could not write " + path + ": " + why; };
  auto file = OutputFile::open(path);
  if (!file) return unexpected(CliError::other(write_error(file.error())));
  // The body streams into the file as it arrives, so memory stays flat whatever the blob's size. A file
  // that is replaced gets the new bytes only once a whole body has arrived; a device or pipe receives them
  // as they come, so a download that breaks off after some of them cannot start over.
  client::BodySink sink;
  // Called when the client starts a download over. Whether the target can take back what it was
  // already given is decided by file->can_restart; if not, the download ends with this error
  // instead of repeating bytes.
  sink.restart = [&]() -> std::optional<std::string> {
    if (!file->can_restart()) return write_error("the download broke off after part of it was written");
    if (auto r = file->restart(); !r) return write_error(r.error());
    return std::nullopt;
  };
  // Each chunk goes straight to the file. A returned string reports the write failure back to the
  // client.
  sink.write = [&](std::string_view chunk) -> std::optional<std::string> {
    if (auto r = file->write(chunk); !r) return write_error(r.error());
    return std::nullopt;
  };
  // A relay or transport error returns here before commit, so a replaced file keeps its old
  // contents.
  SORN_TRY(client.download_media_into(media, sink));
  if (auto r = file->commit(); !r) return unexpected(CliError::other(write_error(r.error())));
  return {};
}

CliResult<void> write_media_output(std::string_view bytes, const std::optional<std::string>& path) {
  // A missing path and "-" both mean standard output. finish_stdout turns a lost or full stdout
  // into the command's error.
  if (!path || *path == "-") {
    write_stdout(bytes);
    return finish_stdout();
  }
  // Any failure of the whole-file write becomes an Other error naming the path.
  if (auto r = write_output_file(*path, bytes); !r)
    return unexpected(CliError::other("could not write " + *path + ": " + r.error()));
  return {};
}

}  // namespace sorn::cli::commands::upload
