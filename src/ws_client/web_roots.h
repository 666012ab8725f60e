// The public web root certificates the relay WebSocket trusts over TLS: the Mozilla set as Debian's
// ca-certificates package ships it, built into the program as PEM text when it is compiled (see
// CMakeLists.txt). Built in rather than read from the system at run time so that a wss:// publish
// checks the relay against the same roots on every machine, whatever its local trust store holds.
//
// For tests only: when SORN_WS_TEST_CA_FILE names a PEM file, its certificates are trusted as well,
// so that end-to-end tests can run wss:// against a certificate authority of their own.
#pragma once

#include <string_view>

namespace sorn::ws_client {

std::string_view web_roots_pem();

inline constexpr const char* kTestCaFileVariable = "SORN_WS_TEST_CA_FILE";

}  // namespace sorn::ws_client
