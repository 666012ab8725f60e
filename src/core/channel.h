// Channel member roles and channel-name canonicalisation. The rules live in sorn_sdk, below the channel
// builders that apply them; this is where the domain layer's callers find them.
#pragma once

#include "sdk/channel_rules.h"

namespace sorn::core::channel {

using sdk::canonical_channel_name;
using sdk::MemberRole;

}  // namespace sorn::core::channel
