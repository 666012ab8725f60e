/*
 * Tag construction, size and hex checks, and the signing step for UnsignedEvent. sign_unsigned
 * applies the self-tag rule to a copy of the tags. It then hands kind, tags and content to
 * nostr::sign_event with the caller's timestamp.
 */
#include "sdk/unsigned_event.h"

#include <algorithm>
#include <utility>

#include "util/hex.h"
#include "util/quote.h"
#include "util/text.h"

namespace sorn::sdk {

SdkResult<Tag> tag(std::vector<std::string> values) {
  // The empty list is the only refused input; empty strings inside a tag are kept.
  if (values.empty()) return unexpected(SdkError::invalid_tag("Empty tag"));
  return Tag(std::move(values));
}

// Performs no emptiness check, unlike tag.
Tag make_tag(std::initializer_list<std::string_view> values) {
  Tag t;
  t.reserve(values.size());
  for (std::string_view v : values) t.emplace_back(v);
  return t;
}

SdkResult<void> check_content_size(std::string_view content, std::size_t max) {
  // Compares byte counts with a strict test, so content exactly max bytes long passes.
  if (content.size() > max) return unexpected(SdkError::content_too_large(max, content.size()));
  return {};
}

SdkResult<void> check_hex_len(std::string_view value, std::size_t min, std::string_view field) {
  // Sets only a floor on length, so longer hex of either case passes; for example, 66 digits pass
  // against a minimum of 64.
  if (value.size() < min || !hex::is_hex(value)) {
    return unexpected(SdkError::invalid_diff_metadata(std::string(field) + " must be at least " +
                                                      std::to_string(min) + " hex characters (got " +
                                                      debug_quote(value) + ")"));
  }
  return {};
}

SdkResult<std::string> check_hex_exact(std::string_view value, std::string_view field) {
  if (!hex::is_hex(value, 64)) {
    return unexpected(SdkError::invalid_input(std::string(field) + " must be a 64-character hex string"));
  }
  // Accepts either case and returns the lower-cased string. check_pubkey_hex does the same and
  // differs only in its message.
  return text::ascii_lower(value);
}

SdkResult<std::string> check_pubkey_hex(std::string_view value, std::string_view field) {
  if (!hex::is_hex(value, 64)) {
    return unexpected(SdkError::invalid_input(std::string(field) + " must be a 64-character hex pubkey"));
  }
  return text::ascii_lower(value);
}

void apply_self_tag_rule(Tags& tags, bool allow_self_tag, std::string_view signer_hex) {
  if (allow_self_tag) return;
  // The match is exact and case-sensitive. A tag is removed only if it has at least two values,
  // the first is exactly "p" and the second equals signer_hex. "P" tags, and keys written in
  // another case, are kept.
  std::erase_if(tags, [&](const Tag& t) { return t.size() >= 2 && t[0] == "p" && t[1] == signer_hex; });
}

nostr::Event sign_unsigned(const UnsignedEvent& ev, const nostr::SecretKey& key, std::int64_t created_at) {
  // Works on a copy, so the caller's event keeps its tags.
  Tags tags = ev.tags;
  apply_self_tag_rule(tags, ev.allow_self_tag, key.public_key().hex());
  return nostr::sign_event(key, created_at, ev.kind, std::move(tags), ev.content);
}

}  // namespace sorn::sdk
