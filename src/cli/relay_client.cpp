/*
 * Reads the relay client's settings from environment variables and builds the client with them. It
 * also turns the outcome of an ephemeral WebSocket publish into a write reply or a CliError.
 * open_relay_client reads both option sets on each call, so the environment is read when a client
 * is created.
 */
#include "cli/relay_client.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>

#include "cli/commands/common.h"
#include "client/replies.h"
#include "util/utf8.h"
#include "ws_client/publish.h"

namespace sorn::cli {

namespace {

constexpr std::string_view kAuthTagHint =
    " (SORN_AUTH_TAG is set \xE2\x80\x94 it may be stale or revoked; try unsetting it)";
// The ceiling that transport_settings_from_env puts on each timeout.
constexpr std::uint64_t kMaxTimeoutSecs = 1'000'000'000;

}  // namespace

std::uint64_t env_duration_secs(const char* name, std::uint64_t default_secs) {
  const char* raw = std::getenv(name);
  // A value that is not valid UTF-8 counts as unset.
  if (raw == nullptr || !utf8::is_valid(raw)) return default_secs;
  std::string_view v = raw;
  // from_chars accepts no '+', so the sign is stripped here; a lone "+" then leaves nothing and
  // gives the default.
  if (!v.empty() && v.front() == '+') v.remove_prefix(1);
  if (v.empty()) return default_secs;
  // This rejects "-5", " 7" and "1.5" before parsing, so only digits reach from_chars.
  for (char c : v) {
    if (c < '0' || c > '9') return default_secs;
  }
  std::uint64_t n = 0;
  const auto r = std::from_chars(v.data(), v.data() + v.size(), n);
  // "18446744073709551616" fails as out of range and "0" is refused; both give the default.
  if (r.ec != std::errc{} || r.ptr != v.data() + v.size() || n == 0) return default_secs;
  return n;
}

client::TransportSettings transport_settings_from_env() {
  client::TransportSettings settings;
  // Any value is accepted; beyond about 30 years it is held there, so that deadline arithmetic cannot
  // overflow.
  auto secs = [](std::uint64_t n) {
    // For example, "99999999999999" becomes 1'000'000'000 seconds.
    return std::chrono::seconds(std::min<std::uint64_t>(n, kMaxTimeoutSecs));
  };
  settings.timeout = secs(env_duration_secs("SORN_TIMEOUT_SECS", 30));
  settings.connect_timeout = secs(env_duration_secs("SORN_CONNECT_TIMEOUT_SECS", 15));
  // The lookup runs when the transport asks, not now.
  settings.proxy_env = [](const char* name) { return std::getenv(name); };
  return settings;
}

client::ClientOptions client_options_from_env() {
  client::ClientOptions options;
  const char* tag = std::getenv("SORN_AUTH_TAG");
  // Only the variable's presence matters: "" and "x" both add the hint.
  if (tag != nullptr && utf8::is_valid(tag)) options.forbidden_note = std::string(kAuthTagHint);
  return options;
}

CliResult<client::SornClient> open_relay_client(std::string base_url, nostr::SecretKey key,
                                                std::optional<nostr::Tag> auth_tag,
                                                std::optional<std::string> auth_tag_header) {
  auto c = client::SornClient::create(std::move(base_url), std::move(key), std::move(auth_tag),
                                      std::move(auth_tag_header), transport_settings_from_env(),
                                      client_options_from_env());
  if (!c) return unexpected(std::move(c).error());
  return std::move(*c);
}

CliResult<client::WriteReply> ephemeral_reply(const Expected<ws_client::OkResponse, ws_client::WsClientError>& ok) {
  if (!ok) {
    // The detail can be the relay's own text (a message, a whole frame).
    ws_client::WsClientError e = ok.error();
    e.detail = client::bounded_relay_text(e.detail);
    return unexpected(CliError::other(e.text()));
  }
  auto reply = client::WriteReply::from_ok(ok->event_id, ok->accepted, ok->message);
  // A refused OK comes back here as the error every refused write gets; an accepted one passes
  // through unchanged.
  SORN_TRY(commands::accepted_reply(reply));
  return reply;
}

CliResult<client::WriteReply> publish_ephemeral_event(const client::SornClient& client, const nostr::Event& ev) {
  // The WebSocket publish uses the client's base URL, secret key and auth tag.
  return ephemeral_reply(ws_client::publish_ephemeral(client.base_url(), client.secret_key(), ev, client.auth_tag()));
}

}  // namespace sorn::cli
