// Code-diff messages posted into a channel (kind 40008).
#pragma once

#include <optional>
#include <string_view>

#include "nostr/uuid.h"
#include "sdk/diff_meta.h"
#include "sdk/types.h"
#include "sdk/unsigned_event.h"

namespace sorn::sdk {

// Largest accepted diff content in bytes (60 × 1024); one more byte is refused.
inline constexpr std::size_t kMaxDiffBytes = 61440;

// Returns kind 40008 with h, repo and commit tags first; thread may be absent.
SdkResult<UnsignedEvent> build_diff_message(const Uuid& channel, std::string_view content,
                                            const DiffMeta& meta, const std::optional<ThreadRef>& thread);

}  // namespace sorn::sdk
