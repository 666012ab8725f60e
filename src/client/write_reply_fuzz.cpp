// Write replies and relay error bodies are outside input: the one-pass member reader must take any bytes,
// whole or cut short, without crashing, and agree with the strict tree reader on what is JSON.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "client/replies.h"
#include "client/write_reply.h"
#include "util/json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace sorn;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto read = client::read_write_reply(text, "00");
  (void)client::relay_error_message(text);
  (void)client::relay_error_message(client::whole_chars(text), true);
  (void)client::json_string_member(text, "workflow_id");
  // Text the strict reader takes is JSON for this one too (it may still be unreadable as a write reply).
  if (json::parse(text) && read.fault == client::WriteReply::Fault::NotJson) std::abort();
  return 0;
}
