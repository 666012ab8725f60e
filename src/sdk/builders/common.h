// Helpers shared by the builder sources; not part of the library's interface.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "sdk/types.h"
#include "sdk/unsigned_event.h"
#include "util/hex.h"

// Returns the error of a failed SdkResult<void> from the enclosing builder.
#define SORN_SDK_CHECK(...)                                          \
  do {                                                               \
    if (auto sorn_sdk_check_ = (__VA_ARGS__); !sorn_sdk_check_) {    \
      return ::sorn::unexpected(std::move(sorn_sdk_check_).error()); \
    }                                                                \
  } while (0)

namespace sorn::sdk::detail {

inline std::string id_hex(const EventId& id) { return hex::encode(id); }

inline UnsignedEvent event(std::uint16_t kind, Tags tags, std::string content = {},
                           bool allow_self_tag = false) {
  UnsignedEvent ev;
  ev.kind = kind;
  ev.tags = std::move(tags);
  ev.content = std::move(content);
  ev.allow_self_tag = allow_self_tag;
  return ev;
}

}  // namespace sorn::sdk::detail
