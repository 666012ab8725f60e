// Reactions, custom emoji, notes, contact lists, profiles, user status and presence.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "sdk/types.h"
#include "sdk/unsigned_event.h"

namespace sorn::sdk {

inline constexpr std::string_view kCustomEmojiSetD = "sorn:custom-emoji";
inline constexpr std::size_t kMaxContacts = 10000;

struct Contact {
  std::string pubkey;
  std::optional<std::string> relay_url;
  std::optional<std::string> petname;
};

struct ProfileFields {
  std::optional<std::string> display_name;
  std::optional<std::string> name;
  std::optional<std::string> picture;
  std::optional<std::string> about;
  std::optional<std::string> nip05;
};

// Trims white space, then every ':' at both ends; 1 to 64 bytes of [A-Za-z0-9_-] remain, returned
// lower-cased.
SdkResult<std::string> normalize_custom_emoji_shortcode(std::string_view shortcode);
// Non-empty, at most 2,048 bytes, beginning with "http://" or "https://".
SdkResult<void> check_custom_emoji_url(std::string_view url);

// Kind 7 with the emoji text as content (at most 64 characters).
SdkResult<UnsignedEvent> build_reaction(const EventId& target, std::string_view emoji);
// Kind 7 (NIP-30): content ":shortcode:" and an emoji tag.
SdkResult<UnsignedEvent> build_custom_emoji_reaction(const EventId& target, std::string_view shortcode,
                                                     std::string_view url);
// Kind 5 deleting a reaction.
SdkResult<UnsignedEvent> build_remove_reaction(const EventId& reaction);
// Kind 30030, d "sorn:custom-emoji".
SdkResult<UnsignedEvent> build_custom_emoji_set(std::span<const CustomEmoji> emojis);
// Kind 1, optionally replying to an event.
SdkResult<UnsignedEvent> build_note(std::string_view content, const std::optional<EventId>& reply_to);
// Kind 3 (NIP-02): one p tag per distinct key, first occurrence wins.
SdkResult<UnsignedEvent> build_contact_list(std::span<const Contact> contacts);
// Kind 0: a compact JSON object of the given fields, keys in ascending byte order.
SdkResult<UnsignedEvent> build_profile(const ProfileFields& fields);
// Kind 30315 (NIP-38), d "general".
SdkResult<UnsignedEvent> build_user_status(std::string_view status, const std::optional<std::string>& emoji);
// Kind 20001: "online", "away" or "offline".
SdkResult<UnsignedEvent> build_presence_update(std::string_view status);

}  // namespace sorn::sdk
