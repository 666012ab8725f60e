// Channel conversation events: messages, edits, votes, forum posts and comments, deletions.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "nostr/uuid.h"
#include "sdk/types.h"
#include "sdk/unsigned_event.h"

namespace sorn::sdk {

inline constexpr std::size_t kMaxMentions = 50;

enum class VoteDirection { Up, Down };

struct DeletionOptions {
  std::optional<Uuid> action_id;
  std::optional<std::string> reason_code;
  std::optional<std::string> public_reason;
};

// NIP-10 reply markers: one ["e", root, "", "reply"] when the parent is the root, else a "root" then a
// "reply" tag.
void thread_tags(Tags& out, const ThreadRef& thread);
// One ["p", key] per distinct ASCII-lower-cased mention, first occurrence first; more than 50 given
// (duplicates counted) fails before anything is added.
SdkResult<void> mention_tags(Tags& out, std::span<const std::string> mentions);
// One tag per attachment, its strings in order; an empty attachment is "invalid tag: Empty tag".
SdkResult<void> imeta_tags(Tags& out, std::span<const Tag> attachments);

// Kind 9; self-tag allowance on.
SdkResult<UnsignedEvent> build_message(const Uuid& channel, std::string_view content,
                                       const std::optional<ThreadRef>& thread,
                                       std::span<const std::string> mentions, bool broadcast,
                                       std::span<const Tag> attachments);
// Kind 40003.
SdkResult<UnsignedEvent> build_edit(const Uuid& channel, const EventId& target, std::string_view content);
// Kind 45002: content "+" or "-".
SdkResult<UnsignedEvent> build_vote(const Uuid& channel, const EventId& target, VoteDirection direction);
// Kind 45001; self-tag allowance on.
SdkResult<UnsignedEvent> build_forum_post(const Uuid& channel, std::string_view content,
                                          std::span<const std::string> mentions,
                                          std::span<const Tag> attachments);
// Kind 45003; self-tag allowance on.
SdkResult<UnsignedEvent> build_forum_comment(const Uuid& channel, std::string_view content,
                                             const ThreadRef& thread, std::span<const std::string> mentions,
                                             std::span<const Tag> attachments);
// Kind 9005; the option texts are carried unchanged.
SdkResult<UnsignedEvent> build_delete_message_with_options(const Uuid& channel, const EventId& target,
                                                           const DeletionOptions& options);

}  // namespace sorn::sdk
