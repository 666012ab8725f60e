// The read side every mem subcommand shares: whom a command acts for, the records of one slug, and its
// head (the newest record that verifies and decrypts).
#include <algorithm>
#include <array>
#include <chrono>
#include <utility>

#include "cli/commands/checked.h"
#include "cli/commands/mem/internal.h"
#include "client/sorn_client.h"
#include "nostr/crypto.h"
#include "util/hex.h"
#include "util/json.h"
#include "util/json_doc.h"
#include "util/utf8.h"

namespace sorn::cli::commands::mem {

namespace {

// A key that is well-formed hex but no curve point would fail only when the conversation key is derived;
// refuse it where it is read, naming the option.
CliResult<nostr::PublicKey> parse_key_option(std::string_view option, const std::string& text) {
  auto key = nostr::PublicKey::from_hex(text);
  if (!key)
    return unexpected(CliError::usage(std::string(option) + " must be a 64-hex pubkey: " + key.error()));
  if (!key->is_valid_point()) {
    return unexpected(CliError::usage(std::string(option) + " is not a valid public key: " + text +
                                      " is not the x coordinate of a secp256k1 point"));
  }
  return *key;
}

CliResult<nip44::ConversationKey> derive(const client::SornClient& client, const nostr::PublicKey& peer) {
  auto key = engram::conversation_key(client.secret_key(), peer);
  if (!key) return unexpected(CliError::other(key.error().message()));
  return std::move(*key);
}

}  // namespace

CliResult<nostr::PublicKey> resolve_owner(const client::SornClient& client,
                                          const std::optional<std::string>& owner) {
  if (owner) return parse_key_option("--owner", *owner);
  if (auto from_tag = client.auth_tag_owner_hex()) {
    auto key = nostr::PublicKey::from_hex(*from_tag);
    if (!key) return unexpected(CliError::other("auth_tag owner pubkey is not valid hex: " + key.error()));
    if (!key->is_valid_point()) {
      return unexpected(
          CliError::other("auth_tag owner pubkey is not the x coordinate of a secp256k1 point"));
    }
    return *key;
  }
  return unexpected(
      CliError::usage("owner pubkey required (set SORN_AUTH_TAG with a NIP-OA attestation or pass --owner)"));
}

CliResult<Reader> writer_for(const client::SornClient& client, const std::optional<std::string>& owner) {
  const nostr::PublicKey o = SORN_TRY(resolve_owner(client, owner));
  return Reader{client.public_key(), o, o, SORN_TRY(derive(client, o))};
}

CliResult<Reader> resolve_reader(const client::SornClient& client, const std::optional<std::string>& owner,
                                 const std::optional<std::string>& agent) {
  if (!agent) return writer_for(client, owner);
  if (owner)
    return unexpected(CliError::usage("--owner and --agent are mutually exclusive for read commands"));
  const nostr::PublicKey a = SORN_TRY(parse_key_option("--agent", *agent));
  if (a == client.public_key()) {
    return unexpected(
        CliError::usage("--agent must differ from the CLI identity; omit --agent for agent-side reads"));
  }
  return Reader{a, client.public_key(), a, SORN_TRY(derive(client, a))};
}

CliResult<ReadableEvents> readable_events(std::string reply, const client::EventCheck& check) {
  ReadableEvents out{SORN_TRY(read_events_array(std::move(reply), kReplyErrors)), {}};
  // Reserved once: a vector grown by doubling would hold two copies of its records while it moves.
  out.events.reserve(out.doc.root().size());
  for (const json::View v : out.doc.root().elements()) {
    auto ev = nostr::event_ref_from_json(v);
    if (ev && check.passes(*ev)) out.events.push_back(Candidate{ev->created_at, ev->id, v});
  }
  return out;
}

namespace {

// Newest first, then the first that verifies and decrypts: the same choice as walking the reply with the
// newest rule over the valid records, but it verifies and decrypts only as many as it must.
template <class E, class Verifies, class Take>
std::optional<Head> newest_readable(std::vector<E> events, const Reader& r, const Verifies& verifies,
                                    const Take& take) {
  std::stable_sort(events.begin(), events.end(), [](const E& a, const E& b) {
    return client::is_newer(a.created_at, a.id, b.created_at, b.id);
  });
  for (auto& e : events) {
    if (!verifies(e)) continue;
    nostr::Event ev = take(e);
    auto body = engram::validate_and_decrypt(ev, r.agent, r.owner, r.key);
    if (!body) continue;
    return Head{std::move(ev), std::move(*body)};
  }
  return std::nullopt;
}

}  // namespace

std::optional<Head> choose_head(std::vector<nostr::Event> events, const Reader& r) {
  return newest_readable(
      std::move(events), r, [](const nostr::Event& ev) { return nostr::verify_event(ev); },
      [](nostr::Event& ev) { return std::move(ev); });
}

std::optional<Head> choose_head_in_reply(std::vector<Candidate> events, const Reader& r) {
  return newest_readable(
      std::move(events), r,
      [](const Candidate& c) {
        // The id is the hash of the fields: the signature is verified over it, not hashed again.
        const auto ev = nostr::event_ref_from_json(c.event);
        std::array<std::uint8_t, 32> id{};
        return ev && hex::decode_into(ev->id, id) && nostr::verify_signature(ev->pubkey, id, ev->sig);
      },
      [](const Candidate& c) { return nostr::to_event(*nostr::event_ref_from_json(c.event)); });
}

CliResult<std::optional<Head>> fetch_head(const client::SornClient& client, const Reader& r,
                                          std::string_view slug) {
  json::Value filter = json::Value::object();
  filter.set("#d", json::Value(json::Array{engram::d_tag(r.key, slug)}));
  filter.set("#p", json::Value(json::Array{r.owner.hex()}));
  filter.set("authors", json::Value(json::Array{r.agent.hex()}));
  filter.set("kinds", json::Value(json::Array{json::Value(unsigned{engram::kKind})}));
  filter.set("limit", kHeadQueryLimit);
  // Checked where they stand in the reply: records the query did not ask for, or whose id is not the hash
  // of their fields, never become the head; choose_head verifies the signatures of as many of the rest as
  // it must, and copies out only those it decrypts.
  auto reply = SORN_TRY(readable_events(SORN_TRY(client.query_raw({filter})),
                                        client::EventCheck({filter}, Signature::Unchecked)));
  return choose_head_in_reply(std::move(reply.events), r);
}

CliResult<Value> fetch_value(const client::SornClient& client, const Reader& r, std::string_view slug) {
  auto head = SORN_TRY(fetch_head(client, r, slug));
  if (!head) return unexpected(CliError::not_found("not found: " + std::string(slug)));
  if (const auto* core = std::get_if<engram::Body::Core>(&head->body.v))
    return Value{std::move(head->event), core->profile};
  const auto& memory = std::get<engram::Body::Memory>(head->body.v);
  if (!memory.value) return unexpected(CliError::not_found("tombstoned: " + std::string(slug)));
  return Value{std::move(head->event), *memory.value};
}

std::string sha256_hex(std::string_view bytes) { return hex::encode(crypto::sha256(bytes)); }

std::string value_text(std::string_view value) { return utf8::text_of(value); }

std::uint64_t now_secs() {
  const auto secs =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  return secs < 0 ? 0 : static_cast<std::uint64_t>(secs);
}

}  // namespace sorn::cli::commands::mem
