// Memory records are read back from the relay: any event JSON, and any content under a well-formed
// envelope, must end in a body or an error, never a crash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/engram.h"
#include "nostr/event.h"
#include "util/json.h"

namespace {

using namespace sorn;

struct Parties {
  nostr::SecretKey agent, owner;
  nostr::PublicKey agent_pub, owner_pub;
  std::string d;
};

const Parties& parties() {
  static const Parties p = [] {
    Parties out;
    out.agent = *nostr::SecretKey::parse("1d45fa976ece844229b0ae2f9e72ebccd2c10d4f8cf4ef1a8d353c1eb661b43d");
    out.owner = *nostr::SecretKey::parse("1b21f17c67936c66d625bc264b957eb7fd10f5c55de1ba136f44c804fc920eb6");
    out.agent_pub = out.agent.public_key();
    out.owner_pub = out.owner.public_key();
    out.d = core::engram::d_tag(*core::engram::conversation_key(out.agent, out.owner_pub), "mem/x");
    return out;
  }();
  return p;
}

void check(const nostr::Event& ev) {
  const auto& p = parties();
  auto body = core::engram::validate_and_decrypt(ev, p.agent_pub, p.owner_pub, p.owner, p.agent_pub);
  if (!body) (void)body.error().message();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto& p = parties();

  // A body read as JSON.parse reads it is written back in a form that reads as the same body.
  auto body = core::engram::Body::from_json_bytes(input);
  if (body) {
    const std::string written = body->to_json_bytes();
    auto again = core::engram::Body::from_json_bytes(written);
    if (!again || again->to_json_bytes() != written) std::abort();
  }

  if (auto value = json::parse(input)) {
    if (auto ev = nostr::event_from_json(*value)) check(*ev);
  }

  // The input as the content of a record whose envelope passes, so decryption and the body reader run.
  nostr::Event ev;
  ev.kind = core::engram::kKind;
  ev.pubkey = p.agent_pub.hex();
  ev.tags = {{"d", p.d}, {"p", p.owner_pub.hex()}};
  ev.content = std::string(input);
  check(ev);
  return 0;
}
