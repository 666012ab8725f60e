// Multi-repository projects (kind 30621) and the envelope rules every project event must pass.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sdk/unsigned_event.h"

namespace sorn::sdk {

// One member repository of a project.
struct ProjectMemberCoord {
  std::string coordinate;            // "30617:<owner, 64 lower-case hex>:<repository d>"
  std::optional<std::string> relay;  // relay hint

  static SdkResult<ProjectMemberCoord> parse_full(std::string_view text);
  // "a", the coordinate, then the relay hint when present.
  std::vector<std::string> to_tag_parts() const;
};

SdkResult<void> validate_project_envelope(const Tags& tags);

SdkResult<UnsignedEvent> build_project(std::string_view slug, const std::optional<std::string>& name,
                                       const std::optional<std::string>& description,
                                       const std::vector<ProjectMemberCoord>& members,
                                       const std::optional<std::string>& channel,
                                       const std::optional<std::string>& visibility);
SdkResult<UnsignedEvent> build_project_with_tags(std::string content, Tags tags);

}  // namespace sorn::sdk
