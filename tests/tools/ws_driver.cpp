// Test driver for the WebSocket publisher: signs one event with the key in SORN_PRIVATE_KEY and publishes
// it to the relay whose HTTP base URL is the first argument, the way the relay client does (the URL turned
// into a WebSocket URL, NIP-42 authentication with the SORN_AUTH_TAG attestation when set). Prints the
// normalised write reply on standard output, or one JSON error line on standard error, with the exit
// codes of sorn (a refused event, like every refused write, is "relay rejected event: ..." with 4).
//
//   ws_driver <base-url> [--kind N] [--content TEXT] [--tag JSON-ARRAY]... [--limits-ms C,A,E,O]
//
// --limits-ms replaces the challenge, auth-OK, event-OK and overall limits (milliseconds) so that tests
// of the waits run fast; without it the publish goes through cli::publish_ephemeral_event with the
// real limits. Either way the OK is read by cli::ephemeral_reply and errors are sorn's own error lines.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "cli/error.h"
#include "cli/commands/replies.h"
#include "cli/relay_client.h"
#include "client/sorn_client.h"
#include "nostr/event.h"
#include "nostr/keys.h"
#include "util/json.h"
#include "ws_client/connection.h"
#include "ws_client/publish.h"

namespace {

using namespace sorn;

int usage(const char* why) {
  std::fprintf(stderr, "ws_driver: %s\n", why);
  return 64;
}

std::optional<nostr::Tag> parse_tag(const char* text) {
  auto v = json::parse(text);
  if (!v || !v->is_array()) return std::nullopt;
  nostr::Tag tag;
  for (const auto& s : v->as_array()) {
    if (!s.is_string()) return std::nullopt;
    tag.push_back(s.as_string());
  }
  return tag;
}

int print_outcome(const cli::CliResult<client::WriteReply>& reply) {
  if (!reply) {
    cli::print_error(reply.error());
    return reply.error().exit_code();
  }
  std::printf("%s\n", cli::commands::normalize_write_response(*reply).c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage("missing base URL");
  const std::string base_url = argv[1];
  std::uint16_t kind = 20001;
  std::string content = "online";
  nostr::Tags tags;
  std::optional<std::vector<long>> limits;
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    if (i + 1 >= argc) return usage("option without value");
    const char* value = argv[++i];
    if (arg == "--kind") {
      kind = static_cast<std::uint16_t>(std::strtoul(value, nullptr, 10));
    } else if (arg == "--content") {
      content = value;
    } else if (arg == "--tag") {
      auto tag = parse_tag(value);
      if (!tag) return usage("--tag needs a JSON array of strings");
      tags.push_back(*tag);
    } else if (arg == "--limits-ms") {
      std::vector<long> v;
      std::string list = value;
      for (std::size_t at = 0; at <= list.size();) {
        const std::size_t comma = std::min(list.find(',', at), list.size());
        v.push_back(std::strtol(list.substr(at, comma - at).c_str(), nullptr, 10));
        at = comma + 1;
      }
      if (v.size() != 4) return usage("--limits-ms needs four numbers");
      limits = v;
    } else {
      return usage("unknown option");
    }
  }
  const char* key_text = std::getenv("SORN_PRIVATE_KEY");
  if (key_text == nullptr) return usage("SORN_PRIVATE_KEY is not set");
  auto key = nostr::SecretKey::parse(key_text);
  if (!key) return usage("SORN_PRIVATE_KEY does not parse");
  std::optional<nostr::Tag> auth_tag;
  if (const char* t = std::getenv("SORN_AUTH_TAG"); t != nullptr) {
    auth_tag = parse_tag(t);
    if (!auth_tag) return usage("SORN_AUTH_TAG needs a JSON array of strings");
  }
  const nostr::Event event = nostr::sign_event(*key, nostr::unix_now(), kind, tags, content);

  if (!limits) {
    std::optional<std::string> header;
    if (auth_tag) header = std::getenv("SORN_AUTH_TAG");
    auto client = cli::open_relay_client(base_url, *key, auth_tag, header);
    if (!client) {
      cli::print_error(client.error());
      return client.error().exit_code();
    }
    return print_outcome(cli::publish_ephemeral_event(*client, event));
  }
  using std::chrono::milliseconds;
  const auto overall = ws_client::Clock::now() + milliseconds((*limits)[3]);
  auto result = [&]() -> Expected<ws_client::OkResponse, ws_client::WsClientError> {
    auto conn = ws_client::NostrWsConnection::connect(ws_client::to_ws_url(base_url), overall);
    if (!conn) return unexpected(conn.error());
    const ws_client::PublishLimits l{milliseconds((*limits)[0]), milliseconds((*limits)[1]),
                                     milliseconds((*limits)[2])};
    return ws_client::publish_on(*conn, *key, event, auth_tag, l);
  }();
  return print_outcome(cli::ephemeral_reply(result));
}
