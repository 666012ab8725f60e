// Any bytes as one relay frame: the parser returns a message or one of its two errors, never crashes or
// reads out of bounds; a malformed-message error carries the whole frame or names the unknown type.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ws_client/message.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using sorn::ws_client::WsClientError;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto m = sorn::ws_client::parse_relay_message(text);
  if (m) return 0;
  const WsClientError& e = m.error();
  if (e.kind == WsClientError::Kind::Json) return 0;
  if (e.kind != WsClientError::Kind::UnexpectedMessage) __builtin_trap();
  if (e.detail != text && !std::string_view(e.detail).starts_with("unknown message type: ")) __builtin_trap();
  return 0;
}
