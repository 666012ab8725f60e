// sorn:// deep links: written for issues, pull requests, repositories and projects; message links
// are read, strictly.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "cli/error.h"

namespace sorn::cli {

// The values are inserted as they are, without escaping.
std::string issue_link(std::string_view event_id, std::string_view owner, std::string_view d);
std::string pull_request_link(std::string_view event_id, std::string_view owner, std::string_view d);
std::string repo_link(std::string_view owner, std::string_view d);
std::string project_link(std::string_view owner, std::string_view d);

// Whether a d tag may stand in a link: the repository-id rules as a yes-or-no answer.
bool is_linkable_dtag(std::string_view d);

// 64 hex digits of either case, lower-cased; else usage error
// "Sorn message link contains an invalid <param> event ID".
CliResult<std::string> canonical_event_id(std::string_view value, std::string_view param);

struct MessageLink {
  std::string channel;                // hyphenated lower-case UUID
  std::string id;                     // 64 lower-case hex digits
  std::optional<std::string> thread;  // likewise, when the link names a thread root
};

// "sorn://message?channel=<uuid>&id=<hex>[&thread=<hex>]", parameters in any order.
CliResult<MessageLink> parse_message_link(std::string_view text);

}  // namespace sorn::cli
