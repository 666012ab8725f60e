// NIP-34 repository announcements (kind 30617).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sdk/unsigned_event.h"

namespace sorn::sdk {

SdkResult<UnsignedEvent> build_repo_announcement(std::string_view repo_id,
                                                 const std::optional<std::string>& name,
                                                 const std::optional<std::string>& description,
                                                 const std::vector<std::string>& clone_urls,
                                                 const std::optional<std::string>& web_url,
                                                 const std::vector<std::string>& relays);

// Republishes an announcement from a prepared tag list: every `d` tag is replaced by one ["d", repo_id] in
// front, and all other tags (protection rules among them) keep their order.
SdkResult<UnsignedEvent> build_repo_announcement_with_tags(std::string_view repo_id, std::string content,
                                                           Tags tags);

}  // namespace sorn::sdk
