// The relay's archive snapshot (kind 13535), trusted only when signed by the key the relay names as "self".
#include "cli/commands/agents/snapshot.h"

#include "client/replies.h"
#include "client/sorn_client.h"
#include "nostr/crypto.h"
#include "util/hex.h"
#include "util/json_doc.h"
#include "util/text.h"

namespace sorn::cli::commands::agents {

CliResult<std::string> normalize_relay_self_hex(std::string_view self) {
  if (!hex::is_hex(self, 64)) {
    return unexpected(
        CliError::other("relay 'self' field is not a valid 64-hex pubkey: " + client::bounded_relay_text(self)));
  }
  return text::ascii_lower(self);
}

CliResult<std::vector<std::string>> verify_archived_event(const nostr::Event& ev,
                                                          std::string_view relay_hex) {
  if (ev.kind != 13535) {
    return unexpected(
        CliError::other("archived-identities event has wrong kind: " + std::to_string(ev.kind)));
  }
  const std::string author = text::ascii_lower(ev.pubkey);
  if (author != relay_hex) {
    return unexpected(CliError::other("archived-identities event author " + author +
                                      " does not match relay self " + std::string(relay_hex)));
  }
  std::size_t protected_tags = 0;
  for (const auto& t : ev.tags) {
    if (t.empty() || t[0] != "-") continue;
    if (t.size() != 1) {
      return unexpected(
          CliError::other("archived-identities event has a malformed NIP-70 '-' tag (expected arity 1)"));
    }
    ++protected_tags;
  }
  if (protected_tags != 1) {
    return unexpected(
        CliError::other("archived-identities event must have exactly one NIP-70 '-' tag, found " +
                        std::to_string(protected_tags)));
  }
  const crypto::Hash32 id =
      crypto::sha256(nostr::serialize_for_id(ev.pubkey, ev.created_at, ev.kind, ev.tags, ev.content));
  if (hex::encode(id) != text::ascii_lower(ev.id)) {
    return unexpected(
        CliError::other("archived-identities event failed cryptographic verification: Invalid event ID"));
  }
  // The hash just computed is the id: it is not computed again for the signature.
  if (!hex::is_lower_hex(ev.id, 64) || !nostr::verify_signature(ev.pubkey, id, ev.sig)) {
    return unexpected(
        CliError::other("archived-identities event failed cryptographic verification: Invalid signature"));
  }
  std::vector<std::string> keys;
  for (const auto& t : ev.tags) {
    if (t.size() >= 2 && t[0] == "p" && hex::is_hex(t[1], 64)) keys.push_back(t[1]);
  }
  return keys;
}

CliResult<std::vector<std::string>> fetch_archived_snapshot(const client::SornClient& client) {
  auto doc = client.get_public("/");
  if (!doc) return unexpected(CliError::other("failed to fetch relay info document: " + doc.error().text()));
  // Read as JSON.parse reads it, into a tape: only "self" is taken from it, so a document of any shape
  // costs about its own size, never a tree of it.
  auto parsed = json::Doc::parse(std::move(*doc), /*valid_utf8=*/false, json::Reading::Carried);
  if (!parsed)
    return unexpected(CliError::other("relay info document is not valid JSON: " + parsed.error().message));
  const json::View info = parsed->root();
  const json::View self = info.is_object() ? info.find("self") : json::View();
  if (!self.is_string()) return unexpected(CliError::other("relay info document missing 'self' field"));
  const std::string relay_hex = SORN_TRY(normalize_relay_self_hex(self.as_string()));

  json::Value filter = json::Value::object();
  filter.set("authors", json::Array{json::Value(relay_hex)});
  filter.set("kinds", json::Array{json::Value(13535)});
  filter.set("limit", 1);
  // The reply as the relay sent it: an element that is not the relay's own snapshot is a failure of the
  // proof, never an empty list.
  auto reply = client.query_raw({filter});
  if (!reply)
    return unexpected(CliError::other("failed to query archived-identities list: " + reply.error().text()));
  // Read once into a tape; only the first element, the snapshot, is copied out of it.
  auto events = client::read_query_events(std::move(*reply));
  if (!events) return unexpected(CliError::other("invalid query response: " + events.error().message));
  const json::View root = events->root();
  if (!root.is_array())
    return unexpected(CliError::other("invalid query response: " + std::string(client::kNotAnArray)));
  if (root.size() == 0) return std::vector<std::string>{};
  auto ev = nostr::event_from_json(root.at(0));
  if (!ev) return unexpected(CliError::other("archived-identities event is malformed: " + ev.error()));
  return verify_archived_event(*ev, relay_hex);
}

}  // namespace sorn::cli::commands::agents
