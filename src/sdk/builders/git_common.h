// What every NIP-34 builder shares: the repository coordinate and the id validators.
#pragma once

#include <string>
#include <string_view>

#include "sdk/sdk_error.h"

namespace sorn::sdk {

// The repository an event refers to; becomes the event's `a` tag.
struct GitRepoCoord {
  std::string owner;    // 64 hex digits, either case
  std::string repo_id;  // the `d` tag of the repository announcement

  // "30617:<owner lower-cased>:<repo_id>".
  SdkResult<std::string> to_a_tag_value() const;
};

SdkResult<void> check_repo_id(std::string_view repo_id);
// A full commit id: exactly 40 (SHA-1) or 64 (SHA-256) hex digits of either case. Abbreviations are
// refused because a short id may name a different commit on the receiving side.
SdkResult<void> check_commit_hex(std::string_view value, std::string_view field);

}  // namespace sorn::sdk
