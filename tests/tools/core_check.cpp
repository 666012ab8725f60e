// Test helper for tests/conformance/core.test.js: exposes the memory-record and observer-payload
// functions of sorn_core on the command line, so that nostr-tools can check what they produce and
// produce what they must read. Test keys only; never part of the product.
//
//   core_check d-tag <secret hex> <peer pubkey hex> <slug>          -> the d tag
//   core_check engram <agent secret> <owner pubkey> <slug> <created_at>
//              (stdin: the value, or nothing with --tombstone as a sixth argument) -> the signed event
//   core_check read <reader secret> <peer pubkey> <agent pubkey> <owner pubkey>
//              (stdin: event JSON)                                   -> the body JSON, or "error: ..."
//   core_check observer <sender secret> <recipient pubkey>  (stdin: payload JSON) -> the NIP-44 payload
//   core_check authority  (stdin: JSON array of URL strings)         -> JSON array of authorities
#include <cstdlib>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>

#include "core/engram.h"
#include "core/observer.h"
#include "core/tenant.h"
#include "nostr/event.h"
#include "util/json.h"

namespace {

using namespace sorn;

std::string read_stdin() {
  return std::string((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
}

int fail(std::string_view what) {
  std::cerr << what << "\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return fail("usage: core_check <command> ...");
  std::string_view cmd = argv[1];
  auto sk = [&](int i) { return nostr::SecretKey::parse(argv[i]); };
  auto pk = [&](int i) { return nostr::PublicKey::from_hex(argv[i]); };

  if (cmd == "d-tag" && argc == 5) {
    auto s = sk(2);
    auto p = pk(3);
    if (!s || !p) return fail("bad key");
    auto key = core::engram::conversation_key(*s, *p);
    if (!key) return fail(key.error().message());
    std::cout << core::engram::d_tag(*key, argv[4]) << "\n";
    return 0;
  }
  if (cmd == "engram" && (argc == 6 || argc == 7)) {
    auto s = sk(2);
    auto p = pk(3);
    if (!s || !p) return fail("bad key");
    std::string slug = argv[4];
    std::uint64_t created_at = std::strtoull(argv[5], nullptr, 10);
    bool tombstone = argc == 7 && std::string_view(argv[6]) == "--tombstone";
    std::string value = read_stdin();
    core::engram::Body body = slug == "core" ? core::engram::Body::core(value)
                              : tombstone    ? core::engram::Body::memory(slug, std::nullopt)
                                             : core::engram::Body::memory(slug, value);
    auto ev = core::engram::build_event(*s, *p, body, created_at);
    if (!ev) return fail(ev.error().message());
    std::cout << json::dump(nostr::to_json(*ev), json::KeyOrder::Insertion) << "\n";
    return 0;
  }
  if (cmd == "read" && argc == 6) {
    auto reader = sk(2);
    auto peer = pk(3), agent = pk(4), owner = pk(5);
    if (!reader || !peer || !agent || !owner) return fail("bad key");
    auto value = json::parse(read_stdin());
    if (!value) return fail("bad JSON");
    auto ev = nostr::event_from_json(*value);
    if (!ev) return fail(ev.error());
    auto body = core::engram::validate_and_decrypt(*ev, *agent, *owner, *reader, *peer);
    if (!body) {
      std::cout << "error: " << body.error().message() << "\n";
      return 0;
    }
    std::cout << body->to_json_bytes() << "\n";
    return 0;
  }
  if (cmd == "observer" && argc == 4) {
    auto s = sk(2);
    auto p = pk(3);
    if (!s || !p) return fail("bad key");
    auto payload = core::observer::encrypt_observer_payload(*s, *p, read_stdin());
    if (!payload) return fail(payload.error().message());
    std::cout << *payload << "\n";
    return 0;
  }
  if (cmd == "authority" && argc == 2) {
    auto list = json::parse(read_stdin());
    if (!list || !list->is_array()) return fail("expected a JSON array of strings");
    json::Value out = json::Value::array();
    for (const auto& item : list->as_array()) {
      if (!item.is_string()) return fail("expected strings");
      out.push(core::tenant::relay_url_authority(item.as_string()));
    }
    std::cout << json::dump(out) << "\n";
    return 0;
  }
  return fail("unknown command or wrong arguments");
}
