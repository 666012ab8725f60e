/*
 * Builds, hashes, signs and checks nostr events. The id is SHA-256 over the text
 * [0,pubkey,created_at,kind,tags,content]: serialize_for_id builds that text whole for an owned
 * Event, while IdHasher streams the same bytes into a hasher for an EventRef whose tags are still
 * JSON views, so both paths must write identical text. Signing and verifying use libsecp256k1
 * Schnorr calls, and both JSON readers check every field's type and hex form before returning.
 */
#include "nostr/event.h"

#include <secp256k1.h>
#include <secp256k1_extrakeys.h>
#include <secp256k1_schnorrsig.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "nostr/crypto.h"
#include "nostr/secp_context.h"
#include "util/hex.h"
#include "util/json_out.h"
#include "util/wipe.h"

namespace sorn::nostr {

std::string serialize_for_id(std::string_view pubkey_hex, std::int64_t created_at, std::uint16_t kind,
                             const Tags& tags, std::string_view content) {
  std::string out;
  // A capacity guess so typical events need one allocation; the string still grows if escapes or
  // long tags need more.
  out.reserve(96 + content.size() + tags.size() * 80);
  out += "[0,";
  json::append_quoted(out, pubkey_hex);
  out += ',';
  out += std::to_string(created_at);
  out += ',';
  out += std::to_string(kind);
  out += ",[";
  for (std::size_t i = 0; i < tags.size(); ++i) {
    if (i != 0) out += ',';
    out += '[';
    for (std::size_t j = 0; j < tags[i].size(); ++j) {
      if (j != 0) out += ',';
      // The id depends on these exact bytes; IdHasher writes through json::Out::quoted, and the
      // two must escape alike for an Event and its EventRef to share an id.
      json::append_quoted(out, tags[i][j]);
    }
    out += ']';
  }
  out += "],";
  json::append_quoted(out, content);
  out += ']';
  return out;
}

std::string compute_id(std::string_view pubkey_hex, std::int64_t created_at, std::uint16_t kind,
                       const Tags& tags, std::string_view content) {
  return hex::encode(crypto::sha256(serialize_for_id(pubkey_hex, created_at, kind, tags, content)));
}

// out's sink captures this, so State lives on the heap behind s_ and never moves; sha is declared
// first so it exists before out can write to it.
struct IdHasher::State {
  crypto::Sha256 sha;
  json::Out out{[this](std::string_view piece) { sha.update(piece); }, std::size_t{1} << 14};
};

// Writes the prefix up to the opening of the tags array; callers then give each tag as begin_tag,
// values, end_tag, and call finish last.
IdHasher::IdHasher(std::string_view pubkey_hex, std::int64_t created_at, std::uint16_t kind)
    : s_(std::make_unique<State>()) {
  s_->out.raw("[0,");
  s_->out.quoted(pubkey_hex);
  s_->out.put(',');
  s_->out.number(created_at);
  s_->out.put(',');
  s_->out.number(std::uint64_t{kind});
  s_->out.raw(",[");
}

IdHasher::~IdHasher() = default;

// first_tag_ puts a comma before every tag but the first; resetting first_value_ does the same for
// this tag's values.
void IdHasher::begin_tag() {
  if (!first_tag_) s_->out.put(',');
  first_tag_ = false;
  first_value_ = true;
  s_->out.put('[');
}

void IdHasher::value(std::string_view v) {
  if (!first_value_) s_->out.put(',');
  first_value_ = false;
  s_->out.quoted(v);
}

void IdHasher::end_tag() { s_->out.put(']'); }

// The flush must come before finish on sha, or bytes still in the 16384-byte buffer would be left
// out of the digest.
std::array<std::uint8_t, 32> IdHasher::finish(std::string_view content) {
  s_->out.raw("],");
  s_->out.quoted(content);
  s_->out.put(']');
  s_->out.flush();
  return s_->sha.finish();
}

// Feeds tag views straight into IdHasher without building Tags; as_string on each value relies on
// event_ref_from_json having checked every value is a string.
std::array<std::uint8_t, 32> id_hash(const EventRef& ev) {
  IdHasher h(ev.pubkey, ev.created_at, ev.kind);
  for (const json::View t : ev.tags.elements()) {
    h.begin_tag();
    for (const json::View s : t.elements()) h.value(s.as_string());
    h.end_tag();
  }
  return h.finish(ev.content);
}

std::array<std::uint8_t, 64> schnorr_sign(const SecretKey& key, std::span<const std::uint8_t> msg,
                                          const std::array<std::uint8_t, 32>& aux_rand) {
  const secp256k1_context* ctx = detail::secp_context();
  std::array<std::uint8_t, 64> sig{};
  secp256k1_keypair keypair;
  secp256k1_schnorrsig_extraparams extra = SECP256K1_SCHNORRSIG_EXTRAPARAMS_INIT;
  // The library only reads the auxiliary randomness.
  extra.ndata = const_cast<std::uint8_t*>(aux_rand.data());  // NOLINT(cppcoreguidelines-pro-type-const-cast)
  // A SecretKey always holds a verified scalar, except a default-constructed or wiped one.
  const bool ok =
      secp256k1_keypair_create(ctx, &keypair, key.bytes().data()) == 1 &&
      secp256k1_schnorrsig_sign_custom(ctx, sig.data(), msg.data(), msg.size(), &keypair, &extra) == 1;
  // The keypair holds the secret scalar, so it is wiped on both the success and the abort path.
  secure_wipe(&keypair, sizeof keypair);
  if (!ok) {
    std::fprintf(stderr, "fatal: signing with an empty or wiped secret key\n");
    std::abort();
  }
  return sig;
}

bool schnorr_verify(const PublicKey& key, std::span<const std::uint8_t> msg,
                    const std::array<std::uint8_t, 64>& sig) {
  // Verification needs no signing tables: the static context spares creating one.
  secp256k1_xonly_pubkey pk;
  // A key that is not a valid x-only point fails parsing and is reported as a bad signature
  // instead of aborting.
  if (secp256k1_xonly_pubkey_parse(secp256k1_context_static, &pk, key.bytes().data()) != 1) return false;
  return secp256k1_schnorrsig_verify(secp256k1_context_static, sig.data(), msg.data(), msg.size(), &pk) == 1;
}

// The raw digest, not its hex, is what gets signed, with fresh kernel randomness as aux, so two
// signings of one event give different signatures.
Event sign_event(const SecretKey& key, std::int64_t created_at, std::uint16_t kind, Tags tags,
                 std::string content) {
  Event ev;
  ev.pubkey = key.public_key().hex();
  ev.created_at = created_at;
  ev.kind = kind;
  ev.tags = std::move(tags);
  ev.content = std::move(content);
  const crypto::Hash32 id =
      crypto::sha256(serialize_for_id(ev.pubkey, ev.created_at, ev.kind, ev.tags, ev.content));
  ev.id = hex::encode(id);
  std::array<std::uint8_t, 32> aux{};
  crypto::random_bytes(aux);
  ev.sig = hex::encode(schnorr_sign(key, id, aux));
  return ev;
}

// Checks the id alone, never sig. Lower-case hex is required first because hex::encode output is
// compared byte for byte, so an upper-case id could never match.
bool has_valid_id(const Event& ev) {
  if (!hex::is_lower_hex(ev.id, 64) || !hex::is_lower_hex(ev.pubkey, 64)) return false;
  return hex::encode(crypto::sha256(
             serialize_for_id(ev.pubkey, ev.created_at, ev.kind, ev.tags, ev.content))) == ev.id;
}

bool verify_signature(std::string_view pubkey_hex, const std::array<std::uint8_t, 32>& id,
                      std::string_view sig_hex) {
  std::array<std::uint8_t, 32> pub{};
  std::array<std::uint8_t, 64> sig{};
  // Validated first, so the ignored decode results are known to fill exactly 32 and 64 bytes.
  if (!hex::is_lower_hex(pubkey_hex, 64) || !hex::is_lower_hex(sig_hex, 128)) return false;
  (void)hex::decode_into(pubkey_hex, pub);
  (void)hex::decode_into(sig_hex, sig);
  return schnorr_verify(PublicKey(pub), id, sig);
}

// The signature is checked against the recomputed digest, so a sig made over some other id fails.
bool verify_event(const Event& ev) {
  if (!hex::is_lower_hex(ev.id, 64) || !hex::is_lower_hex(ev.pubkey, 64) || !hex::is_lower_hex(ev.sig, 128)) {
    return false;
  }
  const crypto::Hash32 id =
      crypto::sha256(serialize_for_id(ev.pubkey, ev.created_at, ev.kind, ev.tags, ev.content));
  if (hex::encode(id) != ev.id) return false;
  return verify_signature(ev.pubkey, id, ev.sig);
}

bool has_valid_id(const EventRef& ev) {
  if (!hex::is_lower_hex(ev.id, 64) || !hex::is_lower_hex(ev.pubkey, 64)) return false;
  return hex::encode(id_hash(ev)) == ev.id;
}

bool verify_event(const EventRef& ev) {
  if (!hex::is_lower_hex(ev.id, 64) || !hex::is_lower_hex(ev.pubkey, 64) || !hex::is_lower_hex(ev.sig, 128)) {
    return false;
  }
  const auto id = id_hash(ev);
  if (hex::encode(id) != ev.id) return false;
  return verify_signature(ev.pubkey, id, ev.sig);
}

json::Value to_json(const Event& ev) {
  json::Value tags = json::Value::array();
  for (const Tag& t : ev.tags) {
    json::Value tag = json::Value::array();
    for (const std::string& s : t) tag.push(s);
    tags.push(std::move(tag));
  }
  json::Value v = json::Value::object();
  v.set("id", ev.id);
  v.set("pubkey", ev.pubkey);
  v.set("created_at", ev.created_at);
  v.set("kind", static_cast<unsigned>(ev.kind));
  v.set("tags", std::move(tags));
  v.set("content", ev.content);
  v.set("sig", ev.sig);
  return v;
}

namespace {

// created_at and kind are numbers read by their value (json::integer_value): 1765001000.0 is the integer
// 1765001000, and is hashed as JSON.stringify writes it; a fraction or a value beyond 2^53 is no integer.
Expected<std::int64_t, std::string> created_at_of(std::optional<std::int64_t> v) {
  if (!v) return unexpected(std::string("invalid `created_at`: expected an integer"));
  return *v;
}

// Checked on the 64-bit value before narrowing: 70000 or -1 fail here instead of wrapping to
// another kind.
Expected<std::uint16_t, std::string> kind_of(std::optional<std::int64_t> v) {
  if (!v || *v < 0 || *v > 65535)
    return unexpected(std::string("invalid `kind`: expected an integer from 0 to 65535"));
  return static_cast<std::uint16_t>(*v);
}

Expected<const json::Value*, std::string> field(const json::Value& obj, std::string_view name) {
  const json::Value* f = obj.find(name);
  if (f == nullptr) return unexpected("missing field `" + std::string(name) + "`");
  return f;
}

Expected<std::string, std::string> lower_hex_field(const json::Value& obj, std::string_view name,
                                                   std::size_t len) {
  // A present field that is not a string, or not exactly len lower-case hex digits, gets its own
  // message.
  const json::Value* f = SORN_TRY(field(obj, name));
  if (!f->is_string() || !hex::is_lower_hex(f->as_string(), len)) {
    return unexpected("invalid `" + std::string(name) + "`: expected " + std::to_string(len) +
                      " lower-case hex characters");
  }
  return f->as_string();
}

}  // namespace

// Fields are read in a fixed order, so with several faults the earliest in id, pubkey, created_at,
// kind, tags, content, sig is reported; nothing here checks the id hash or the signature.
Expected<Event, std::string> event_from_json(const json::Value& v) {
  if (!v.is_object()) return unexpected(std::string("expected an event object"));
  Event ev;
  ev.id = SORN_TRY(lower_hex_field(v, "id", 64));
  ev.pubkey = SORN_TRY(lower_hex_field(v, "pubkey", 64));

  const json::Value* created = SORN_TRY(field(v, "created_at"));
  ev.created_at = SORN_TRY(created_at_of(json::integer_value(*created)));
  const json::Value* kind = SORN_TRY(field(v, "kind"));
  ev.kind = SORN_TRY(kind_of(json::integer_value(*kind)));

  const json::Value* tags = SORN_TRY(field(v, "tags"));
  // One message covers all three tag faults: tags not an array, a tag not an array, or a value not
  // a string.
  const std::string bad_tags = "invalid `tags`: expected an array of arrays of strings";
  if (!tags->is_array()) return unexpected(bad_tags);
  ev.tags.reserve(tags->as_array().size());
  for (const json::Value& t : tags->as_array()) {
    if (!t.is_array()) return unexpected(bad_tags);
    Tag tag;
    tag.reserve(t.as_array().size());
    for (const json::Value& s : t.as_array()) {
      if (!s.is_string()) return unexpected(bad_tags);
      tag.push_back(s.as_string());
    }
    ev.tags.push_back(std::move(tag));
  }

  const json::Value* content = SORN_TRY(field(v, "content"));
  if (!content->is_string()) return unexpected(std::string("invalid `content`: expected a string"));
  ev.content = content->as_string();

  ev.sig = SORN_TRY(lower_hex_field(v, "sig", 128));
  return ev;
}

namespace {

Expected<json::View, std::string> field(json::View obj, std::string_view name) {
  const json::View f = obj.find(name);
  if (!f) return unexpected("missing field `" + std::string(name) + "`");
  return f;
}

Expected<std::string_view, std::string> lower_hex_field(json::View obj, std::string_view name,
                                                        std::size_t len) {
  const json::View f = SORN_TRY(field(obj, name));
  if (!f.is_string() || !hex::is_lower_hex(f.as_string(), len)) {
    return unexpected("invalid `" + std::string(name) + "`: expected " + std::to_string(len) +
                      " lower-case hex characters");
  }
  return f.as_string();
}

}  // namespace

// Every tag value is type-checked, but tags is kept as the original view and the strings as views,
// so the EventRef borrows from the parsed document and must not outlive it.
Expected<EventRef, std::string> event_ref_from_json(json::View v) {
  if (!v.is_object()) return unexpected(std::string("expected an event object"));
  EventRef ev;
  ev.id = SORN_TRY(lower_hex_field(v, "id", 64));
  ev.pubkey = SORN_TRY(lower_hex_field(v, "pubkey", 64));

  const json::View created = SORN_TRY(field(v, "created_at"));
  ev.created_at = SORN_TRY(created_at_of(json::integer_value(created)));
  const json::View kind = SORN_TRY(field(v, "kind"));
  ev.kind = SORN_TRY(kind_of(json::integer_value(kind)));

  const json::View tags = SORN_TRY(field(v, "tags"));
  const std::string bad_tags = "invalid `tags`: expected an array of arrays of strings";
  if (!tags.is_array()) return unexpected(bad_tags);
  for (const json::View t : tags.elements()) {
    if (!t.is_array()) return unexpected(bad_tags);
    for (const json::View s : t.elements()) {
      if (!s.is_string()) return unexpected(bad_tags);
    }
  }
  ev.tags = tags;

  const json::View content = SORN_TRY(field(v, "content"));
  if (!content.is_string()) return unexpected(std::string("invalid `content`: expected a string"));
  ev.content = content.as_string();

  ev.sig = SORN_TRY(lower_hex_field(v, "sig", 128));
  return ev;
}

// Calls as_string without type checks, so it expects tags that passed event_ref_from_json.
Tags copy_tags(json::View tags) {
  Tags out;
  out.reserve(tags.size());
  for (const json::View t : tags.elements()) {
    Tag tag;
    tag.reserve(t.size());
    for (const json::View s : t.elements()) tag.emplace_back(s.as_string());
    out.push_back(std::move(tag));
  }
  return out;
}

// Copies each borrowed field into owned strings, so the Event outlives the JSON document.
Event to_event(const EventRef& ref) {
  Event ev;
  ev.id = ref.id;
  ev.pubkey = ref.pubkey;
  ev.created_at = ref.created_at;
  ev.kind = ref.kind;
  ev.tags = copy_tags(ref.tags);
  ev.content = ref.content;
  ev.sig = ref.sig;
  return ev;
}

// Going through event_ref_from_json gives this overload the same checks and messages as the view
// reader.
Expected<Event, std::string> event_from_json(json::View v) {
  return to_event(SORN_TRY(event_ref_from_json(v)));
}

// Whole seconds since the Unix epoch, truncated by duration_cast.
std::int64_t unix_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace sorn::nostr
