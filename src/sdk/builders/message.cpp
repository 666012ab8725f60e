/*
 * Builds channel events of kinds 9, 40003, 45002, 45001, 45003 and 9005, each starting with an h
 * tag that names the channel. The three helpers append to the caller's tag list in a fixed order:
 * thread e tags, deduplicated p mentions, an optional broadcast tag, then attachment tags. Content
 * size is checked first, then mentions, then attachments, and the first failure returns without an
 * event. detail::event receives the kind, tags and content, plus a true self-tag flag for
 * messages, forum posts and forum comments.
 */
#include "sdk/builders/message.h"

#include <algorithm>

#include "sdk/builders/common.h"
#include "util/text.h"

namespace sorn::sdk {

using detail::id_hex;

void thread_tags(Tags& out, const ThreadRef& thread) {
  // A reply straight to the root gets one e tag, marked "reply" rather than "root".
  if (thread.root == thread.parent) {
    out.push_back(make_tag({"e", id_hex(thread.root), "", "reply"}));
    return;
  }
  out.push_back(make_tag({"e", id_hex(thread.root), "", "root"}));
  out.push_back(make_tag({"e", id_hex(thread.parent), "", "reply"}));
}

SdkResult<void> mention_tags(Tags& out, std::span<const std::string> mentions) {
  // The count includes duplicates, so 51 copies of one key fail even though only one tag would
  // result.
  if (mentions.size() > kMaxMentions) return unexpected(SdkError::too_many_mentions());
  // Duplicate lookups cover only the tags appended from here on, so p tags already in out are not
  // consulted.
  const std::size_t first = out.size();
  for (const std::string& m : mentions) {
    // Only ASCII is lowered, and nothing checks that a mention is a key. "Not-A-Key" becomes
    // "not-a-key", and UTF-8 bytes pass through unchanged.
    std::string key = text::ascii_lower(m);
    // At most 50 entries, so a linear look-back over the tags added here is enough.
    const bool seen = std::any_of(out.begin() + static_cast<std::ptrdiff_t>(first), out.end(),
                                  [&](const Tag& t) { return t[1] == key; });
    if (!seen) out.push_back(Tag{"p", std::move(key)});
  }
  return {};
}

SdkResult<void> imeta_tags(Tags& out, std::span<const Tag> attachments) {
  for (const Tag& a : attachments) {
    // tag() validates each attachment. An empty one fails here, after the earlier attachments have
    // already been appended to out.
    auto t = tag(a);
    if (!t) return unexpected(std::move(t).error());
    out.push_back(std::move(*t));
  }
  return {};
}

SdkResult<UnsignedEvent> build_message(const Uuid& channel, std::string_view content,
                                       const std::optional<ThreadRef>& thread,
                                       std::span<const std::string> mentions, bool broadcast,
                                       std::span<const Tag> attachments) {
  SORN_SDK_CHECK(check_content_size(content));
  Tags tags{make_tag({"h", channel.str()})};
  if (thread) thread_tags(tags, *thread);
  SORN_SDK_CHECK(mention_tags(tags, mentions));
  // Placed after the mentions and before the attachments, which fixes its position in the tag
  // list.
  if (broadcast) tags.push_back(make_tag({"broadcast", "1"}));
  SORN_SDK_CHECK(imeta_tags(tags, attachments));
  // The final true sets the self-tag flag, so a mention of the signer survives signing.
  return detail::event(9, std::move(tags), std::string(content), true);
}

SdkResult<UnsignedEvent> build_edit(const Uuid& channel, const EventId& target, std::string_view content) {
  SORN_SDK_CHECK(check_content_size(content));
  // An edit carries no mentions and no self-tag flag.
  return detail::event(40003, {make_tag({"h", channel.str()}), make_tag({"e", id_hex(target)})},
                       std::string(content));
}

SdkResult<UnsignedEvent> build_vote(const Uuid& channel, const EventId& target, VoteDirection direction) {
  // The content is always one character, so a vote skips the size check.
  return detail::event(45002, {make_tag({"h", channel.str()}), make_tag({"e", id_hex(target)})},
                       direction == VoteDirection::Up ? "+" : "-");
}

SdkResult<UnsignedEvent> build_forum_post(const Uuid& channel, std::string_view content,
                                          std::span<const std::string> mentions,
                                          std::span<const Tag> attachments) {
  SORN_SDK_CHECK(check_content_size(content));
  Tags tags{make_tag({"h", channel.str()})};
  SORN_SDK_CHECK(mention_tags(tags, mentions));
  SORN_SDK_CHECK(imeta_tags(tags, attachments));
  return detail::event(45001, std::move(tags), std::string(content), true);
}

SdkResult<UnsignedEvent> build_forum_comment(const Uuid& channel, std::string_view content,
                                             const ThreadRef& thread, std::span<const std::string> mentions,
                                             std::span<const Tag> attachments) {
  SORN_SDK_CHECK(check_content_size(content));
  Tags tags{make_tag({"h", channel.str()})};
  thread_tags(tags, thread);
  SORN_SDK_CHECK(mention_tags(tags, mentions));
  SORN_SDK_CHECK(imeta_tags(tags, attachments));
  return detail::event(45003, std::move(tags), std::string(content), true);
}

SdkResult<UnsignedEvent> build_delete_message_with_options(const Uuid& channel, const EventId& target,
                                                           const DeletionOptions& options) {
  // Each option adds its tag only when set, always in this order, and its text is kept exactly,
  // whitespace included.
  Tags tags{make_tag({"h", channel.str()}), make_tag({"e", id_hex(target)})};
  if (options.action_id) tags.push_back(make_tag({"action_id", options.action_id->str()}));
  if (options.reason_code) tags.push_back(make_tag({"reason_code", *options.reason_code}));
  if (options.public_reason) tags.push_back(make_tag({"public_reason", *options.public_reason}));
  return detail::event(9005, std::move(tags));
}

}  // namespace sorn::sdk
