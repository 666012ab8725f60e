/*
 * Builds and reads encrypted memory records an agent keeps for an owner. To write, a Body (the
 * core profile or a named memory) is serialised to JSON, encrypted with a NIP-44 conversation key
 * and signed as an event whose d tag is an HMAC of the slug under that key and whose p tag is the
 * owner. To read, validate_and_decrypt checks kind, author and the single d and p tags, then
 * decrypts and parses the body. It also re-derives the d tag from the decrypted slug. Plaintexts
 * are wiped when they leave scope on either path.
 */
#include "core/engram.h"

#include <array>
#include <limits>
#include <span>

#include "nostr/crypto.h"
#include "util/hex.h"
#include "util/json.h"
#include "util/quote.h"
#include "util/text.h"
#include "util/utf8.h"
#include "util/wipe.h"

namespace sorn::core::engram {

namespace {

// Versioned format constant of the address derivation: changing it makes every stored record unfindable.
constexpr std::string_view kDTagDomain = "agent-memory/v1/d-tag";

// Slug bytes: a segment starts with [a-z0-9], and any later byte may also be '_' or '-'.
bool is_slug_first(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }
bool is_slug_rest(char c) { return is_slug_first(c) || c == '_' || c == '-'; }

// Overwrites the bytes before clearing, because clear only resets the size and leaves the
// plaintext in the buffer.
void wipe(std::string& s) {
  if (!s.empty()) secure_wipe(s.data(), s.size());
  s.clear();
}

// Zeroes a plaintext when it goes out of scope, on every path.
struct WipeOnExit {
  // Holds a reference, so the guard must be declared after its string to be destroyed before it,
  // as in build_event.
  std::string& s;
  ~WipeOnExit() { wipe(s); }
};

EngramError envelope(std::string text) { return EngramError::invalid_envelope(std::move(text)); }

}  // namespace

std::string EngramError::message() const {
  switch (kind) {
    case Kind::InvalidSlug:
      return "invalid slug: " + text;
    case Kind::InvalidBody:
      return "invalid body: " + text;
    case Kind::InvalidEnvelope:
      return "invalid envelope: " + text;
    case Kind::DecryptFailed:
      return "decrypt failed";
    case Kind::EncryptFailed:
      return "encrypt failed: " + text;
    case Kind::BodyTooLarge:
      return "body exceeds " + std::to_string(kMaxPlaintextBytes) + "-byte plaintext limit (" +
             std::to_string(size) + " bytes)";
    case Kind::SignFailed:
      return "sign failed: " + text;
  }
  // Reached only for a kind outside the listed enumerators, since every case above returns.
  return "invalid body: " + text;
}

std::string_view Body::slug() const {
  if (const auto* m = std::get_if<Memory>(&v)) return m->slug;
  // Any alternative other than Memory is the core record, whose slug is always "core".
  return "core";
}

// Accepts exactly "core", or "mem/" followed by '/'-separated segments, each non-empty, within
// kMaxSegmentBytes and of slug bytes, with the whole slug within kMaxSlugBytes. For example,
// "mem/x/" fails: after "x", rest is "" and segment 2 is empty.
EngramResult<void> validate_slug(std::string_view slug) {
  if (slug == "core") return {};
  if (slug.size() > kMaxSlugBytes) {
    return unexpected(EngramError::invalid_slug("length " + std::to_string(slug.size()) + " exceeds " +
                                                std::to_string(kMaxSlugBytes)));
  }
  if (!slug.starts_with("mem/")) {
    return unexpected(
        EngramError::invalid_slug("expected `core` or `mem/\xE2\x80\xA6`, got " + debug_quote(slug)));
  }
  // "mem/" alone gets its own message. The loop would report it as an empty segment 1.
  if (slug.size() == 4) return unexpected(EngramError::invalid_slug("empty after `mem/`"));

  std::string_view rest = slug.substr(4);
  std::size_t number = 1;
  while (true) {
    std::size_t slash = rest.find('/');
    std::string_view seg = rest.substr(0, slash);
    const char* reason = nullptr;
    if (seg.empty()) {
      reason = "empty";
    } else if (seg.size() > kMaxSegmentBytes) {
      reason = "longer than 64 bytes";
    } else if (!is_slug_first(seg[0])) {
      reason = "first byte must be [a-z0-9]";
    } else {
      for (char c : seg.substr(1)) {
        if (!is_slug_rest(c)) {
          reason = "only [a-z0-9_-] allowed after the first byte";
          break;
        }
      }
    }
    if (reason) {
      return unexpected(EngramError::invalid_slug("segment " + std::to_string(number) + " (" +
                                                  debug_quote(seg) + "): " + reason));
    }
    // The last segment has no slash after it: find gives npos, substr took the rest whole, and the
    // loop ends.
    if (slash == std::string_view::npos) break;
    rest = rest.substr(slash + 1);
    ++number;
  }
  return {};
}

// A name without a prefix is put under "mem/", so "notes/a" becomes "mem/notes/a". "Core" becomes
// "mem/Core" and fails, because its first byte is upper case.
EngramResult<std::string> normalize_slug(std::string_view typed) {
  std::string slug =
      (typed == "core" || typed.starts_with("mem/")) ? std::string(typed) : "mem/" + std::string(typed);
  if (auto ok = validate_slug(slug); !ok) return unexpected(std::move(ok).error());
  return slug;
}

// Any failure, such as a public key that is not a curve point, is reported as EncryptFailed. The
// reading path maps the same failure to DecryptFailed instead.
EngramResult<nip44::ConversationKey> conversation_key(const nostr::SecretKey& sk,
                                                      const nostr::PublicKey& pk) {
  auto key = nip44::conversation_key(sk, pk);
  if (!key) return unexpected(EngramError::encrypt_failed(key.error()));
  return std::move(*key);
}

// HMAC-SHA256 under the conversation key over the domain, a NUL and the slug, hex-encoded. The NUL
// keeps domain and slug apart, and the address reveals nothing of the slug without the key.
std::string d_tag(const nip44::ConversationKey& key, std::string_view slug) {
  std::string msg;
  msg.reserve(kDTagDomain.size() + 1 + slug.size());
  msg.append(kDTagDomain);
  msg.push_back('\0');
  msg.append(slug);
  auto mac = crypto::hmac_sha256(key.bytes(),
                                 std::span(reinterpret_cast<const std::uint8_t*>(msg.data()), msg.size()));
  return hex::encode(mac);
}

// Never earlier than previous + 1, so successive versions keep increasing even when the clock
// stalls or runs back. For example, now 100 with previous 100 gives 101, and now 200 with previous
// 100 gives 200. The value saturates at the maximum.
std::uint64_t monotonic_created_at(std::uint64_t now, std::optional<std::uint64_t> previous) {
  if (!previous) return now;
  std::uint64_t next = *previous == std::numeric_limits<std::uint64_t>::max() ? *previous : *previous + 1;
  return now > next ? now : next;
}

void write_json_string(std::string& out, std::string_view text) { json::append_quoted(out, text); }

// Members are written in a fixed order with slug first. A memory without a value is written as
// null. Each reserve adds an eighth of the text as room for escapes.
std::string Body::to_json_bytes() const {
  std::string out;
  out.reserve(32);
  out += "{\"slug\":";
  if (const auto* c = std::get_if<Core>(&v)) {
    out.reserve(32 + c->profile.size() + c->profile.size() / 8);
    write_json_string(out, "core");
    out += ",\"profile\":";
    write_json_string(out, c->profile);
  } else {
    const auto& m = std::get<Memory>(v);
    out.reserve(32 + m.slug.size() + (m.value ? m.value->size() + m.value->size() / 8 : 0));
    write_json_string(out, m.slug);
    out += ",\"value\":";
    if (m.value) {
      write_json_string(out, *m.value);
    } else {
      out += "null";
    }
  }
  out += "}";
  return out;
}

EngramResult<Body> Body::from_json_bytes(std::string_view bytes) {
  // Read as JSON.parse reads it, as the other clients that write memories read them: of a repeated member
  // the last counts, and a member the body does not use is never a reason to refuse it, whatever it holds.
  // A strict reading would take a memory another client wrote and reads whole for unreadable, and a write
  // would then build on an older version. Bytes that are no UTF-8 are no text.
  auto parsed = utf8::is_valid(bytes) ? json::parse_carried(bytes) : json::parse(bytes);
  if (!parsed) {
    const auto& e = parsed.error();
    // Trailing data is told apart only by the parser's message wording.
    if (e.message.find("trailing characters") != std::string::npos) {
      return unexpected(EngramError::invalid_body("trailing data after JSON body: " + e.message));
    }
    return unexpected(EngramError::invalid_body("invalid JSON body: " + e.message));
  }
  const json::Value& root = *parsed;
  if (!root.is_object()) return unexpected(EngramError::invalid_body("top-level not an object"));
  const json::Value* slug = root.find("slug");
  if (!slug) return unexpected(EngramError::invalid_body("missing `slug`"));
  if (!slug->is_string()) return unexpected(EngramError::invalid_body("`slug` is not a string"));
  // A slug that fails validate_slug makes the body invalid even though it decrypted.
  if (auto ok = validate_slug(slug->as_string()); !ok) return unexpected(std::move(ok).error());

  if (slug->as_string() == "core") {
    const json::Value* profile = root.find("profile");
    if (!profile) return unexpected(EngramError::invalid_body("core missing `profile`"));
    if (!profile->is_string()) return unexpected(EngramError::invalid_body("`profile` is not a string"));
    return Body::core(profile->as_string());
  }
  const json::Value* value = root.find("value");
  if (!value) return unexpected(EngramError::invalid_body("memory missing `value`"));
  // null is the only non-string value taken, read as a memory with no value.
  if (value->is_null()) return Body::memory(slug->as_string(), std::nullopt);
  if (!value->is_string()) return unexpected(EngramError::invalid_body("`value` is not a string"));
  return Body::memory(slug->as_string(), value->as_string());
}

EngramResult<nostr::Event> build_event(const nostr::SecretKey& agent, const nostr::PublicKey& owner,
                                       const Body& body, std::uint64_t created_at) {
  std::string plaintext = body.to_json_bytes();
  WipeOnExit guard{plaintext};
  // The size is checked before the key is derived, so an oversized body is reported even for a bad
  // owner key. The overload below serialises and checks it again.
  if (plaintext.size() > kMaxPlaintextBytes) return unexpected(EngramError::body_too_large(plaintext.size()));
  // An owner key that is not a curve point ends here with an error.
  auto key = SORN_TRY(conversation_key(agent, owner));
  return build_event(agent, owner, key, body, created_at);
}

EngramResult<nostr::Event> build_event(const nostr::SecretKey& agent, const nostr::PublicKey& owner,
                                       const nip44::ConversationKey& key, const Body& body,
                                       std::uint64_t created_at) {
  std::string plaintext = body.to_json_bytes();
  WipeOnExit guard{plaintext};
  if (plaintext.size() > kMaxPlaintextBytes) return unexpected(EngramError::body_too_large(plaintext.size()));
  auto content = nip44::encrypt(plaintext, key);
  if (!content) return unexpected(EngramError::encrypt_failed(content.error()));
  std::string d = d_tag(key, body.slug());
  // sign_event takes a signed 64-bit time, so larger values are refused rather than wrapped
  // negative.
  if (created_at > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return unexpected(EngramError::sign_failed("created_at out of range"));
  }
  nostr::Tags tags{{"d", std::move(d)}, {"p", owner.hex()}};
  return nostr::sign_event(agent, static_cast<std::int64_t>(created_at), kKind, std::move(tags),
                           std::move(*content));
}

// Derives the key from the reader's secret and the peer's public key. Any failure is reported as
// DecryptFailed with no detail.
EngramResult<Body> validate_and_decrypt(const nostr::Event& ev, const nostr::PublicKey& expected_agent,
                                        const nostr::PublicKey& expected_owner,
                                        const nostr::SecretKey& reader, const nostr::PublicKey& peer) {
  auto key = nip44::conversation_key(reader, peer);
  if (!key) return unexpected(EngramError::decrypt_failed());
  return validate_and_decrypt(ev, expected_agent, expected_owner, *key);
}

EngramResult<Body> validate_and_decrypt(const nostr::Event& ev, const nostr::PublicKey& expected_agent,
                                        const nostr::PublicKey& expected_owner,
                                        const nip44::ConversationKey& key) {
  // All envelope checks run before decryption, so a malformed event costs no decrypt.
  if (ev.kind != kKind) return unexpected(envelope("wrong kind: " + std::to_string(ev.kind)));
  if (ev.pubkey != expected_agent.hex()) return unexpected(envelope("pubkey != expected_agent"));

  // d tags are scanned before p tags, so a fault in d is reported first. Empty tags are skipped,
  // and a second d tag is refused even when identical.
  const std::string* d = nullptr;
  const std::string* p = nullptr;
  bool d_seen = false, p_seen = false;
  for (const auto& t : ev.tags) {
    if (t.empty()) continue;
    if (t[0] == "d") {
      if (d_seen) return unexpected(envelope("multiple d tags"));
      d_seen = true;
      if (t.size() < 2) return unexpected(envelope("missing d tag"));
      d = &t[1];
    }
  }
  if (!d) return unexpected(envelope("missing d tag"));
  // Exactly the shape d_tag produces: 64 lower-case hex characters.
  if (!hex::is_lower_hex(*d, 64)) return unexpected(envelope("d tag must be 64 lowercase hex chars"));
  for (const auto& t : ev.tags) {
    if (t.empty()) continue;
    if (t[0] == "p") {
      if (p_seen) return unexpected(envelope("multiple p tags"));
      p_seen = true;
      if (t.size() < 2) return unexpected(envelope("missing p tag"));
      p = &t[1];
    }
  }
  if (!p) return unexpected(envelope("missing p tag"));
  // The p tag is compared after lower-casing, so an upper-case owner hex is accepted. The d tag
  // gets no such folding.
  if (text::ascii_lower(*p) != expected_owner.hex()) return unexpected(envelope("p tag != expected_owner"));

  auto decrypted = nip44::decrypt(ev.content, key);
  if (!decrypted) return unexpected(EngramError::decrypt_failed());
  WipeOnExit guard{*decrypted};

  Body body = SORN_TRY(Body::from_json_bytes(*decrypted));
  // Binds the decrypted name to the address the record was stored under: a record copied under another
  // memory's address is refused.
  if (d_tag(key, body.slug()) != *d) return unexpected(envelope("body slug does not re-derive to d tag"));
  return body;
}

}  // namespace sorn::core::engram
