// Blossom blob descriptors, upload classes and the authorisation of uploads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "nostr/keys.h"
#include "util/expected.h"
#include "util/json.h"

namespace sorn::client {

struct BlobDescriptor {
  std::string url;
  std::string sha256;
  std::uint64_t size = 0;
  std::string type;
  std::int64_t uploaded = 0;
  std::optional<std::string> dim;
  std::optional<std::string> blurhash;
  std::optional<std::string> thumb;
  std::optional<double> duration;
  std::optional<std::string> disposition;
  std::optional<std::string> filename;
};

// Reads the object form (unknown members ignored; "missing field `x`", "duplicate field `x`") or the
// eleven-value array form.
Expected<BlobDescriptor, std::string> parse_blob_descriptor(std::string_view text);
// Members in declared order, absent optionals left out.
json::Value blob_descriptor_to_json(const BlobDescriptor& d);
std::string blob_descriptor_json(const BlobDescriptor& d);

// NIP-92 "imeta" tag entries.
std::vector<std::string> build_imeta_tag(const BlobDescriptor& d);
// The last path component, cleaned, at most 255 bytes; "file" when nothing usable remains.
std::string safe_upload_filename(std::string_view path);

struct UploadClass {
  std::string content_type;  // sent as Content-Type
  bool attachment = false;   // intent "attachment", else "media"
  std::uint64_t max_bytes = 0;
  std::uint32_t timeout_secs = 0;
};
// Detected from the leading bytes: PNG, GIF, JPEG, WebP images; MP4 video; anything else an attachment.
UploadClass classify_upload(std::string_view leading_bytes);

// "Nostr " + URL-safe base64 (no padding) of a kind 24242 upload event; its "server" tag names server (the
// relay's authority), none when server is empty.
std::string sign_blossom_upload(const nostr::SecretKey& key, std::string_view sha256_hex,
                                std::string_view content_type, bool attachment, std::string_view server);

}  // namespace sorn::client
