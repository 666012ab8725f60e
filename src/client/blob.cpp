/*
 * Converts Blossom blob descriptors between JSON and BlobDescriptor, builds the NIP-92 imeta tag,
 * cleans upload file names, classifies uploads by their leading bytes and signs the upload
 * authorisation. Both descriptor forms go through read_field by index into kFields, so a name's
 * position there is also its array position and its switch case. sign_blossom_upload picks the
 * authorisation's lifetime from a content type and an attachment flag of the kind classify_upload
 * returns.
 */
#include "client/blob.h"

#include <array>
#include <charconv>
#include <cstring>

#include "client/url.h"
#include "nostr/base64.h"
#include "nostr/event.h"
#include "util/unicode.h"
#include "util/utf8.h"

namespace sorn::client {

namespace {

// Order matters: index i selects case i in read_field, and the first five entries are the required
// fields and the shortest array accepted.
constexpr std::array<std::string_view, 11> kFields = {"url",      "sha256",      "size",     "type",
                                                      "uploaded", "dim",         "blurhash", "thumb",
                                                      "duration", "disposition", "filename"};

using Err = std::string;

std::string invalid_type(std::string_view field, std::string_view expected) {
  return "invalid type for field `" + std::string(field) + "`: expected " + std::string(expected);
}

// One member into the descriptor; a null optional stays absent.
Expected<bool, Err> read_field(BlobDescriptor& d, std::size_t index, const json::Value& v) {
  const std::string_view name = kFields[index];
  auto str = [&](std::string& out) -> Expected<bool, Err> {
    if (!v.is_string()) return unexpected(invalid_type(name, "a string"));
    out = v.as_string();
    return true;
  };
  auto opt_str = [&](std::optional<std::string>& out) -> Expected<bool, Err> {
    if (v.is_null()) return true;
    if (!v.is_string()) return unexpected(invalid_type(name, "a string"));
    out = v.as_string();
    return true;
  };
  switch (index) {
    case 0:
      return str(d.url);
    case 1:
      return str(d.sha256);
    // size must be an integer within the unsigned 64-bit range, so -1 is refused; uploaded below
    // takes the signed range.
    case 2:
      if (!v.is_integer() || !v.fits_u64())
        return unexpected(invalid_type(name, "an unsigned 64-bit integer"));
      d.size = v.as_uint();
      return true;
    case 3:
      return str(d.type);
    case 4:
      if (!v.is_integer() || !v.fits_i64()) return unexpected(invalid_type(name, "a signed 64-bit integer"));
      d.uploaded = v.as_int();
      return true;
    case 5:
      return opt_str(d.dim);
    case 6:
      return opt_str(d.blurhash);
    case 7:
      return opt_str(d.thumb);
    case 8:
      if (v.is_null()) return true;
      if (!v.is_number()) return unexpected(invalid_type(name, "a number"));
      d.duration = v.as_double();
      return true;
    case 9:
      return opt_str(d.disposition);
    // Index 10, filename, is handled by the default case.
    default:
      return opt_str(d.filename);
  }
}

bool has_prefix(std::string_view s, std::string_view p) {
  return s.size() >= p.size() && s.substr(0, p.size()) == p;
}

bool is_mp4_brand(std::string_view brand) {
  static constexpr std::array<std::string_view, 26> kBrands = {
      "avc1", "dash", "iso2", "iso3", "iso4", "iso5", "iso6", "isom", "mmp4", "mp41", "mp42", "mp4v", "mp71",
      "MSNV", "NDAS", "NDSC", "NDSH", "NDSM", "NDSP", "NDSS", "NDXC", "NDXH", "NDXM", "NDXP", "NDXS", "F4V "};
  for (auto b : kBrands) {
    if (b == brand) return true;
  }
  return false;
}

std::string detect_media_type(std::string_view b) {
  if (has_prefix(b, "\x89PNG\r\n\x1a\n")) return "image/png";
  if (has_prefix(b, "GIF87a") || has_prefix(b, "GIF89a")) return "image/gif";
  if (has_prefix(b, "\xFF\xD8\xFF")) return "image/jpeg";
  if (b.size() >= 12 && has_prefix(b, "RIFF") && b.substr(8, 4) == "WEBP") return "image/webp";
  if (b.size() >= 12 && b.substr(4, 4) == "ftyp" && is_mp4_brand(b.substr(8, 4))) return "video/mp4";
  return {};
}

}  // namespace

Expected<BlobDescriptor, std::string> parse_blob_descriptor(std::string_view text) {
  auto parsed = json::parse(text);
  if (!parsed) return unexpected(parsed.error().message);
  BlobDescriptor d;
  if (parsed->is_array()) {
    const auto& a = parsed->as_array();
    // Arrays of 5 to 11 values are read by position; fields past the array's end keep their
    // defaults.
    if (a.size() < 5 || a.size() > kFields.size()) {
      return unexpected("invalid length " + std::to_string(a.size()) +
                        ", expected a blob descriptor of 11 elements");
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
      auto r = read_field(d, i, a[i]);
      if (!r) return unexpected(std::move(r).error());
    }
    return d;
  }
  if (!parsed->is_object()) return unexpected(std::string("invalid type: expected a blob descriptor object"));
  std::array<bool, kFields.size()> seen{};
  // Unknown keys match nothing and are skipped; a repeated known key is refused rather than
  // overwriting the first.
  for (const auto& [key, value] : parsed->as_object()) {
    for (std::size_t i = 0; i < kFields.size(); ++i) {
      if (key != kFields[i]) continue;
      if (seen[i]) return unexpected("duplicate field `" + std::string(kFields[i]) + "`");
      seen[i] = true;
      auto r = read_field(d, i, value);
      if (!r) return unexpected(std::move(r).error());
    }
  }
  // After all members are read, the first of the five required fields that was not seen is
  // reported.
  for (std::size_t i = 0; i < 5; ++i) {
    if (!seen[i]) return unexpected("missing field `" + std::string(kFields[i]) + "`");
  }
  return d;
}

json::Value blob_descriptor_to_json(const BlobDescriptor& d) {
  json::Value o = json::Value::object();
  o.set("url", d.url);
  o.set("sha256", d.sha256);
  o.set("size", static_cast<unsigned long long>(d.size));
  o.set("type", d.type);
  o.set("uploaded", static_cast<long long>(d.uploaded));
  // Optionals are written only when present, in kFields order, which blob_descriptor_json keeps
  // through insertion key order.
  if (d.dim) o.set("dim", *d.dim);
  if (d.blurhash) o.set("blurhash", *d.blurhash);
  if (d.thumb) o.set("thumb", *d.thumb);
  if (d.duration) o.set("duration", *d.duration);
  if (d.disposition) o.set("disposition", *d.disposition);
  if (d.filename) o.set("filename", *d.filename);
  return o;
}

std::string blob_descriptor_json(const BlobDescriptor& d) {
  return json::dump(blob_descriptor_to_json(d), json::KeyOrder::Insertion);
}

// filename comes before disposition here, the reverse of the JSON order.
std::vector<std::string> build_imeta_tag(const BlobDescriptor& d) {
  std::vector<std::string> tag = {"imeta", "url " + d.url, "m " + d.type, "x " + d.sha256,
                                  "size " + std::to_string(d.size)};
  if (d.dim) tag.push_back("dim " + *d.dim);
  if (d.blurhash) tag.push_back("blurhash " + *d.blurhash);
  if (d.thumb) tag.push_back("thumb " + *d.thumb);
  if (d.duration) {
    // The shortest text that reads back as the same double, never with an exponent.
    std::array<char, 512> buf{};
    auto r = std::to_chars(buf.data(), buf.data() + buf.size(), *d.duration, std::chars_format::fixed);
    tag.push_back("duration " + std::string(buf.data(), r.ec == std::errc{} ? r.ptr : buf.data()));
  }
  if (d.filename) tag.push_back("filename " + *d.filename);
  if (d.disposition) tag.push_back("disposition " + *d.disposition);
  return tag;
}

std::string safe_upload_filename(std::string_view path) {
  // The last normal component: empty parts and "." are skipped; ".." or nothing means no name.
  std::string_view last;
  std::size_t pos = 0;
  // Using <= yields an empty final part after a trailing slash, which is skipped, so "docs/" gives
  // "docs".
  while (pos <= path.size()) {
    const auto slash = path.find('/', pos);
    const std::string_view part =
        path.substr(pos, slash == std::string_view::npos ? std::string_view::npos : slash - pos);
    if (!part.empty() && part != ".") last = part;
    if (slash == std::string_view::npos) break;
    pos = slash + 1;
  }
  if (last.empty() || last == "..") return "file";
  if (!utf8::is_valid(last)) return "file";
  std::string out;
  bool all_space = true;
  bool full = false;
  utf8::for_each(last, [&](const utf8::Decoded& d, std::size_t at) {
    if (full) return;
    const char32_t cp = d.cp;
    // C0 controls, DEL and C1 controls are dropped without ending the name.
    if (cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp <= 0x9F)) return;
    // A character that would reach 256 bytes ends the name, so at most 255 bytes are kept and no
    // character is split: 254 bytes followed by a two-byte character keeps 254.
    if (out.size() + d.len >= 256) {
      full = true;
      return;
    }
    out.append(last.substr(at, d.len));
    if (!unicode::is_white_space(cp)) all_space = false;
  });
  // Also true when every character was dropped, so a name with nothing kept or with only white
  // space gives "file".
  if (all_space) return "file";
  return out;
}

UploadClass classify_upload(std::string_view leading_bytes) {
  const std::string type = detect_media_type(leading_bytes);
  // MP4 allows 500 MiB and 600 s, the other detected images 50 MiB and 120 s, and anything else
  // 100 MiB and 600 s as an attachment.
  if (type == "video/mp4") return {type, false, 524288000ull, 600};
  if (!type.empty()) return {type, false, 52428800ull, 120};
  return {"application/octet-stream", true, 104857600ull, 600};
}

std::string sign_blossom_upload(const nostr::SecretKey& key, std::string_view sha256_hex,
                                std::string_view content_type, bool attachment, std::string_view server) {
  const std::int64_t now = nostr::unix_now();
  // Attachments and video types expire after an hour and all others after ten minutes, counted
  // from now, the same value passed to sign_event.
  const bool long_lived = attachment || (content_type.size() >= 6 && content_type.substr(0, 6) == "video/");
  nostr::Tags tags = {{"t", "upload"},
                      {"x", std::string(sha256_hex)},
                      {"expiration", std::to_string(now + (long_lived ? 3600 : 600))}};
  if (!server.empty()) tags.push_back({"server", std::string(server)});
  const nostr::Event ev = nostr::sign_event(key, now, 24242, std::move(tags), "Upload file");
  return "Nostr " + base64::encode_url(json::dump(nostr::to_json(ev), json::KeyOrder::Insertion));
}

}  // namespace sorn::client
