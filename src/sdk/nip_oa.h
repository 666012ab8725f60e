// NIP-OA owner attestations: the auth tag an agent's human owner signs, stating that the agent key
// acts for them under some conditions. Parsed and verified here; never created.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "nostr/keys.h"
#include "sdk/unsigned_event.h"
#include "util/json.h"

namespace sorn::sdk {

// Reads the text as one JSON value that must be an array; returns its elements.
SdkResult<json::Array> parse_json_array(std::string_view text);

// Checks the shape strictly (lower-case hex owner and signature, valid conditions) and returns the
// tag ["auth", owner, conditions, signature]. No signature check.
SdkResult<Tag> parse_auth_tag(std::string_view text);

// Checks the tag again (hex of either case), refuses an owner equal to the agent, and verifies the
// owner's BIP-340 signature over the agent key and the conditions. Returns the owner's key.
SdkResult<nostr::PublicKey> verify_auth_tag(std::string_view text, const nostr::PublicKey& agent);

// "nostr:agent-auth:<agent hex>:<conditions>".
std::string build_preimage(const nostr::PublicKey& agent, std::string_view conditions);

// "" or clauses joined by '&': "kind=N" (N <= 65535), "created_at<N", "created_at>N" (N fits u64).
SdkResult<void> validate_conditions(std::string_view conditions);

// One or more digits, no sign, no leading zero, at most `maximum`. `label` names the clause in messages.
SdkResult<void> validate_canonical_decimal(std::string_view value, std::uint64_t maximum,
                                           std::string_view label);

}  // namespace sorn::sdk
