// Events that change a channel: creation, updates, join and leave, membership, the canvas.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "nostr/uuid.h"
#include "sdk/channel_rules.h"
#include "sdk/unsigned_event.h"

namespace sorn::sdk {

enum class ChannelVisibility { Open, Private };
enum class ChannelType { Stream, Forum, Dm, Workflow };

// The time-to-live change of a channel update: leave it, clear it, or set it.
struct TtlChange {
  enum class Mode { Absent, Clear, Set };
  Mode mode = Mode::Absent;
  std::int32_t seconds = 0;

  static TtlChange absent() { return {}; }
  static TtlChange clear() { return {Mode::Clear, 0}; }
  static TtlChange set(std::int32_t s) { return {Mode::Set, s}; }
};

// Kind 9007.
SdkResult<UnsignedEvent> build_create_channel(const Uuid& channel, std::string_view name,
                                              std::optional<ChannelVisibility> visibility,
                                              std::optional<ChannelType> channel_type,
                                              const std::optional<std::string>& description,
                                              std::optional<std::int32_t> ttl);
// Kind 9002: name, about, visibility (text, "open" or "private") and ttl, each optional.
SdkResult<UnsignedEvent> build_update_channel(const Uuid& channel, const std::optional<std::string>& name,
                                              const std::optional<std::string>& description,
                                              const std::optional<std::string>& visibility, TtlChange ttl);
SdkResult<UnsignedEvent> build_join(const Uuid& channel);                                   // 9021
SdkResult<UnsignedEvent> build_leave(const Uuid& channel);                                  // 9022
SdkResult<UnsignedEvent> build_delete_channel(const Uuid& channel);                         // 9008
SdkResult<UnsignedEvent> build_set_topic(const Uuid& channel, std::string_view topic);      // 9002
SdkResult<UnsignedEvent> build_set_purpose(const Uuid& channel, std::string_view purpose);  // 9002
SdkResult<UnsignedEvent> build_archive(const Uuid& channel);                                // 9002
SdkResult<UnsignedEvent> build_unarchive(const Uuid& channel);                              // 9002
// Kind 9000. The key must be at least 64 hex characters; it is written lower-cased, whole.
SdkResult<UnsignedEvent> build_add_member(const Uuid& channel, std::string_view pubkey,
                                          std::optional<MemberRole> role);
// Kind 9001, with the key check of build_add_member.
SdkResult<UnsignedEvent> build_remove_member(const Uuid& channel, std::string_view pubkey);
// Kind 40100; the canvas has no size limit.
SdkResult<UnsignedEvent> build_set_canvas(const Uuid& channel, std::string_view canvas);
// Kind 41011: adds a member to a direct-message conversation.
SdkResult<UnsignedEvent> build_dm_add_member(const Uuid& conversation, std::string_view pubkey);

}  // namespace sorn::sdk
