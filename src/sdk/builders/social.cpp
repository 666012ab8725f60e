/*
 * Builds unsigned social events from checked input: plain and custom-emoji reactions, reaction
 * deletion, a custom emoji set, notes, contact lists, profiles, user status and presence. Custom
 * emoji shortcodes and URLs pass through normalize_custom_emoji_shortcode and
 * check_custom_emoji_url before they are placed in tags. Each builder returns its first validation
 * error instead of an event. Otherwise detail::event produces the event from a fixed kind, the
 * built tags and any content.
 */
#include "sdk/builders/social.h"

#include <algorithm>
#include <unordered_set>

#include "sdk/builders/common.h"
#include "util/json.h"
#include "util/text.h"
#include "util/unicode.h"
#include "util/utf8.h"

namespace sorn::sdk {

using detail::id_hex;

namespace {

// Byte cap on a shortcode, measured after trimming and colon removal.
constexpr std::size_t kMaxShortcodeBytes = 64;
// Byte cap shared by emoji image URLs and contact relay URLs.
constexpr std::size_t kMaxUrlBytes = 2048;
// Counted in characters by utf8::count_chars, not in bytes.
constexpr std::size_t kMaxReactionChars = 64;
constexpr std::size_t kMaxPetnameBytes = 256;

// ASCII only, so any byte of a multi-byte UTF-8 character fails.
bool is_shortcode_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

}  // namespace

// Steps in order: trim, strip colons at both ends, empty check, byte length, character set, lower
// case. Example: " :Party_Parrot: " trims to ":Party_Parrot:", strips to "Party_Parrot" and
// returns "party_parrot". Trimming happens only before the colons are stripped, so ": a :" keeps "
// a " and fails on the spaces.
SdkResult<std::string> normalize_custom_emoji_shortcode(std::string_view shortcode) {
  std::string_view s = unicode::trim(shortcode);
  while (!s.empty() && s.front() == ':') s.remove_prefix(1);
  while (!s.empty() && s.back() == ':') s.remove_suffix(1);
  if (s.empty()) return unexpected(SdkError::invalid_input("emoji shortcode must not be empty"));
  // Length is measured in bytes before the character check, so 33 two-byte letters (66 bytes)
  // report the length error.
  if (s.size() > kMaxShortcodeBytes) {
    return unexpected(
        SdkError::invalid_input("emoji shortcode exceeds 64 bytes (got " + std::to_string(s.size()) + ")"));
  }
  if (!std::all_of(s.begin(), s.end(), is_shortcode_char)) {
    return unexpected(SdkError::invalid_input(
        "emoji shortcode may only contain ASCII letters, digits, hyphens, and underscores"));
  }
  // Lower-casing makes "Wave" and "wave" the same code, which the emoji set's duplicate check
  // relies on.
  return text::ascii_lower(s);
}

SdkResult<void> check_custom_emoji_url(std::string_view url) {
  if (url.empty()) return unexpected(SdkError::invalid_input("emoji image URL must not be empty"));
  if (url.size() > kMaxUrlBytes) {
    return unexpected(SdkError::invalid_input("emoji image URL exceeds 2048 bytes (got " +
                                              std::to_string(url.size()) + ")"));
  }
  if (!url.starts_with("http://") && !url.starts_with("https://")) {
    return unexpected(SdkError::invalid_input("emoji image URL must start with http:// or https://"));
  }
  return {};
}

SdkResult<UnsignedEvent> build_reaction(const EventId& target, std::string_view emoji) {
  // Because the limit is in characters, 64 four-byte emoji (256 bytes) pass. The empty string also
  // passes, and the content is kept untrimmed.
  if (utf8::count_chars(emoji) > kMaxReactionChars) return unexpected(SdkError::emoji_too_long());
  return detail::event(7, {make_tag({"e", id_hex(target)})}, std::string(emoji));
}

SdkResult<UnsignedEvent> build_custom_emoji_reaction(const EventId& target, std::string_view shortcode,
                                                     std::string_view url) {
  // Shortcode errors are reported before URL errors when both are bad.
  std::string code = SORN_TRY(normalize_custom_emoji_shortcode(shortcode));
  SORN_SDK_CHECK(check_custom_emoji_url(url));
  std::string content = ":" + code + ":";
  // The content and the emoji tag both use the normalised code; the URL is stored as given.
  return detail::event(7, {make_tag({"e", id_hex(target)}), make_tag({"emoji", code, url})},
                       std::move(content));
}

SdkResult<UnsignedEvent> build_remove_reaction(const EventId& reaction) {
  // No content argument is passed, so the content comes out empty.
  return detail::event(5, {make_tag({"e", id_hex(reaction)})});
}

// The d tag is added first. Each entry is then checked for shortcode, URL and duplicate in that
// order, so an entry with a bad URL reports the URL error even when its shortcode repeats. An
// empty span yields an event with only the d tag.
SdkResult<UnsignedEvent> build_custom_emoji_set(std::span<const CustomEmoji> emojis) {
  Tags tags{make_tag({"d", kCustomEmojiSetD})};
  std::unordered_set<std::string> seen;
  for (const CustomEmoji& e : emojis) {
    std::string code = SORN_TRY(normalize_custom_emoji_shortcode(e.shortcode));
    SORN_SDK_CHECK(check_custom_emoji_url(e.url));
    // Duplicates are judged on the lower-cased code, so "Wave" followed by "wave" fails.
    if (!seen.insert(code).second) {
      return unexpected(SdkError::invalid_input("duplicate emoji shortcode: " + code));
    }
    tags.push_back(Tag{"emoji", std::move(code), e.url});
  }
  return detail::event(30030, std::move(tags));
}

SdkResult<UnsignedEvent> build_note(std::string_view content, const std::optional<EventId>& reply_to) {
  SORN_SDK_CHECK(check_content_size(content));
  Tags tags;
  // The third element is an empty relay slot and the fourth is the "reply" marker.
  if (reply_to) tags.push_back(make_tag({"e", id_hex(*reply_to), "", "reply"}));
  return detail::event(1, std::move(tags), std::string(content));
}

// The count cap is checked on the input size before any entry, duplicates included, so 10,001
// invalid entries report the cap.
SdkResult<UnsignedEvent> build_contact_list(std::span<const Contact> contacts) {
  if (contacts.size() > kMaxContacts) {
    return unexpected(SdkError::invalid_input("contact list exceeds maximum of 10000 contacts (got " +
                                              std::to_string(contacts.size()) + ")"));
  }
  Tags tags;
  std::unordered_set<std::string> seen;
  for (const Contact& c : contacts) {
    // Upper-case hex is accepted here; case is folded below.
    if (!hex::is_hex(c.pubkey, 64)) {
      return unexpected(SdkError::invalid_input("contact pubkey must be exactly 64 hex chars, got len=" +
                                                std::to_string(c.pubkey.size())));
    }
    if (c.relay_url && c.relay_url->size() > kMaxUrlBytes) {
      return unexpected(SdkError::invalid_input("relay_url exceeds 2048 bytes (got " +
                                                std::to_string(c.relay_url->size()) + ")"));
    }
    if (c.petname && c.petname->size() > kMaxPetnameBytes) {
      return unexpected(SdkError::invalid_input("petname exceeds 256 bytes (got " +
                                                std::to_string(c.petname->size()) + ")"));
    }
    // Every check above runs before the duplicate test, so a repeated key still fails on an
    // over-long relay or petname. The first entry for a key wins with its relay and petname.
    // Example: an upper-case key followed by the same key in lower case yields one tag carrying
    // the first entry's relay and petname.
    std::string key = text::ascii_lower(c.pubkey);
    if (!seen.insert(key).second) continue;
    // An absent relay or petname becomes an empty string, so every p tag has four elements.
    tags.push_back(Tag{"p", std::move(key), c.relay_url.value_or(""), c.petname.value_or("")});
  }
  return detail::event(3, std::move(tags));
}

SdkResult<UnsignedEvent> build_profile(const ProfileFields& fields) {
  json::Value obj = json::Value::object();
  // Only present fields are set, but an empty string counts as present and is emitted. Insertion
  // order does not matter because the dump sorts keys.
  if (fields.display_name) obj.set("display_name", *fields.display_name);
  if (fields.name) obj.set("name", *fields.name);
  if (fields.picture) obj.set("picture", *fields.picture);
  if (fields.about) obj.set("about", *fields.about);
  if (fields.nip05) obj.set("nip05", *fields.nip05);
  return detail::event(0, {}, json::dump(obj, json::KeyOrder::Sorted));
}

SdkResult<UnsignedEvent> build_user_status(std::string_view status, const std::optional<std::string>& emoji) {
  // Size is checked after trimming, so 65,536 bytes surrounded by white space pass while 65,537
  // fail.
  std::string_view text = unicode::trim(status);
  SORN_SDK_CHECK(check_content_size(text));
  Tags tags{make_tag({"d", "general"})};
  if (emoji) {
    std::string_view e = unicode::trim(*emoji);
    // An emoji of only white space adds no tag.
    if (!e.empty()) tags.push_back(make_tag({"emoji", e}));
  }
  return detail::event(30315, std::move(tags), std::string(text));
}

SdkResult<UnsignedEvent> build_presence_update(std::string_view status) {
  // Exact, case-sensitive match, so "Online" and "" are rejected.
  if (status != "online" && status != "away" && status != "offline") {
    return unexpected(SdkError::invalid_input(
        "status must be online, away, or offline (got: " + std::string(status) + ")"));
  }
  // The status goes into both the tag and the content.
  return detail::event(20001, {make_tag({"status", status})}, std::string(status));
}

}  // namespace sorn::sdk
