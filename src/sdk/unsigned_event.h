// What every builder returns, and the signing step that turns it into an event.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "nostr/event.h"
#include "nostr/keys.h"
#include "sdk/sdk_error.h"

namespace sorn::sdk {

using nostr::Tag;
using nostr::Tags;

struct UnsignedEvent {
  std::uint16_t kind = 0;
  Tags tags;
  std::string content;
  // When false, signing drops every ["p", <signer>, ...] tag.
  bool allow_self_tag = false;
};

// One tag from its values; an empty list is "invalid tag: Empty tag".
SdkResult<Tag> tag(std::vector<std::string> values);
// For builders, whose tags are never empty.
Tag make_tag(std::initializer_list<std::string_view> values);

// Default content limit: 65,536 bytes.
inline constexpr std::size_t kMaxContentBytes = 65536;
SdkResult<void> check_content_size(std::string_view content, std::size_t max = kMaxContentBytes);

SdkResult<void> check_hex_len(std::string_view value, std::size_t min, std::string_view field);
SdkResult<std::string> check_hex_exact(std::string_view value, std::string_view field);
SdkResult<std::string> check_pubkey_hex(std::string_view value, std::string_view field);

// Removes self p-tags unless allowed, stamps created_at, signs.
void apply_self_tag_rule(Tags& tags, bool allow_self_tag, std::string_view signer_hex);
nostr::Event sign_unsigned(const UnsignedEvent& ev, const nostr::SecretKey& key, std::int64_t created_at);

}  // namespace sorn::sdk
