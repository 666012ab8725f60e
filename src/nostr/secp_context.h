// The process's one libsecp256k1 context (internal to the Nostr layer).
#pragma once

#include <secp256k1.h>

namespace sorn::nostr::detail {

// Created and randomised on first use, so commands that never touch a key pay nothing at start-up.
// Thread-safe; lives until the process exits.
const secp256k1_context* secp_context();

}  // namespace sorn::nostr::detail
