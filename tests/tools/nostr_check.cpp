// Test-only bridge to the Nostr layer for tests/conformance/nostr.test.js: reads a JSON array of
// requests on standard input and writes a JSON array of results, one per request, in order.
//
//   {"op":"sign","secret":hex,"created_at":n,"kind":n,"tags":[[..]],"content":s}   -> the signed event
//   {"op":"verify_event","event":{..}}                                            -> {"valid":b}
//   {"op":"schnorr_sign","secret":hex,"msg":hex,"aux":hex}                         -> {"sig":hex}
//   {"op":"schnorr_verify","pubkey":hex,"msg":hex,"sig":hex}                       -> {"valid":b}
//   {"op":"conversation_key","secret":hex,"pubkey":hex}                           -> {"key":hex}
//   {"op":"encrypt","secret":hex,"pubkey":hex,"plaintext":s}                       -> {"payload":s}
//   {"op":"decrypt","secret":hex,"pubkey":hex,"payload":s}                         -> {"plaintext":s}
//   {"op":"nip19_encode","type":t, ...data}                                        -> {"bech32":s}
//   {"op":"nip19_decode","text":s}                                                 -> {"type":t, ...data}
// Any failure is {"error":s}.
#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>
#include <variant>

#include "nostr/event.h"
#include "nostr/keys.h"
#include "nostr/nip19.h"
#include "nostr/nip44.h"
#include "util/hex.h"
#include "util/json.h"

namespace {

using namespace sorn;
using json::Value;

// Builds the {"error": message} object. Every handler returns this on failure, so the output keeps
// exactly one entry per request even when a request is bad.
Value error(std::string message) { return Value::object().set("error", std::move(message)); }

// Returns an empty string when the key is absent or not a string. Callers therefore cannot tell a
// missing field from an empty one, and the field's own parser decides whether empty text is
// acceptable.
std::string str(const Value& req, std::string_view key) {
  const Value* v = req.find(key);
  return v != nullptr && v->is_string() ? v->as_string() : std::string();
}

// Decodes the hex text at key into an array of exactly N bytes and reports success as a bool. The
// result of hex::decode_into is passed on unchanged, and each caller turns false into its own
// error message.
template <std::size_t N>
bool bytes(const Value& req, std::string_view key, std::array<std::uint8_t, N>& out) {
  return hex::decode_into(str(req, key), out);
}

// Keeps the input order, so decoded relay lists come out in the order the decoder produced them.
Value strings(const std::vector<std::string>& v) {
  Value a = Value::array();
  for (const auto& s : v) a.push(s);
  return a;
}

// A null pointer or a non-array gives an empty list. Elements that are not strings are dropped, so
// ["a",1,"b"] yields {"a","b"}. In sign, a tag that is not an array therefore becomes an empty tag
// instead of an error.
std::vector<std::string> strings_of(const Value* v) {
  std::vector<std::string> out;
  if (v == nullptr || !v->is_array()) return out;
  for (const Value& s : v->as_array()) {
    if (s.is_string()) out.push_back(s.as_string());
  }
  return out;
}

// The secret key is checked before created_at and kind, so a request with both faults reports the
// key error. The kind is cast to 16 bits without a range check: 65537 is signed as kind 1.
Value sign(const Value& req) {
  auto key = nostr::SecretKey::parse(str(req, "secret"));
  if (!key) return error(key.error());
  nostr::Tags tags;
  if (const Value* t = req.find("tags"); t != nullptr && t->is_array()) {
    for (const Value& tag : t->as_array()) tags.push_back(strings_of(&tag));
  }
  const Value* created = req.find("created_at");
  const Value* kind = req.find("kind");
  if (created == nullptr || !created->is_integer() || kind == nullptr || !kind->is_integer()) {
    return error("created_at and kind must be integers");
  }
  return nostr::to_json(nostr::sign_event(*key, created->as_int(),
                                          static_cast<std::uint16_t>(kind->as_uint()), std::move(tags),
                                          str(req, "content")));
}

// Only an unparsable event is an error. A well-formed event that fails verification returns
// {"valid":false}.
Value verify_event(const Value& req) {
  const Value* ev = req.find("event");
  if (ev == nullptr) return error("no event");
  auto parsed = nostr::event_from_json(*ev);
  if (!parsed) return error(parsed.error());
  return Value::object().set("valid", nostr::verify_event(*parsed));
}

// The key, msg and aux are all parsed before any check, then reported in order: key first, then
// msg and aux together. msg may be any length of hex, but aux must fill exactly 32 bytes.
Value schnorr_sign(const Value& req) {
  auto key = nostr::SecretKey::parse(str(req, "secret"));
  const auto msg = hex::decode(str(req, "msg"));
  std::array<std::uint8_t, 32> aux{};
  if (!key) return error(key.error());
  if (!msg || !bytes(req, "aux", aux)) return error("msg must be hex and aux 32 bytes of hex");
  return Value::object().set("sig", hex::encode(nostr::schnorr_sign(*key, *msg, aux)));
}

// The signature must fill exactly 64 bytes. A bad pubkey is reported before bad msg or sig.
Value schnorr_verify(const Value& req) {
  auto pk = nostr::PublicKey::from_hex(str(req, "pubkey"));
  const auto msg = hex::decode(str(req, "msg"));
  std::array<std::uint8_t, 64> sig{};
  if (!pk) return error(pk.error());
  if (!msg || !bytes(req, "sig", sig)) return error("msg and sig must be hex");
  return Value::object().set("valid", nostr::schnorr_verify(*pk, *msg, sig));
}

// Shared by conversation_key, encrypt and decrypt. The secret is checked before the pubkey, so
// only the first bad one is reported.
Expected<nip44::ConversationKey, std::string> conversation(const Value& req) {
  auto key = nostr::SecretKey::parse(str(req, "secret"));
  if (!key) return unexpected(key.error());
  auto pk = nostr::PublicKey::from_hex(str(req, "pubkey"));
  if (!pk) return unexpected(pk.error());
  return nip44::conversation_key(*key, *pk);
}

Value conversation_key(const Value& req) {
  auto ck = conversation(req);
  if (!ck) return error(ck.error());
  return Value::object().set("key", hex::encode(ck->bytes()));
}

// The plaintext goes to nip44::encrypt as is, so a missing plaintext field is encrypted as an
// empty string.
Value encrypt(const Value& req) {
  auto ck = conversation(req);
  if (!ck) return error(ck.error());
  auto payload = nip44::encrypt(str(req, "plaintext"), *ck);
  if (!payload) return error(payload.error());
  return Value::object().set("payload", *payload);
}

Value decrypt(const Value& req) {
  auto ck = conversation(req);
  if (!ck) return error(ck.error());
  auto plain = nip44::decrypt(str(req, "payload"), *ck);
  if (!plain) return error(plain.error());
  return Value::object().set("plaintext", *plain);
}

// Turns a failed encoder result into an error entry, or wraps the text as {"bech32":s}.
Value encoded(Expected<std::string, std::string> r) {
  if (!r) return error(r.error());
  return Value::object().set("bech32", *r);
}

// Relays are read once for every type, and npub, nsec and note ignore them. For npub, nsec and
// note the 32 bytes come from "hex". The other types read them from "pubkey" or "id".
Value nip19_encode(const Value& req) {
  const std::string type = str(req, "type");
  nip19::Bytes32 a{};
  const std::vector<std::string> relays = strings_of(req.find("relays"));
  if (type == "npub" || type == "nsec" || type == "note") {
    if (!bytes(req, "hex", a)) return error("hex must be 32 bytes");
    if (type == "npub") return encoded(nip19::encode_npub(a));
    if (type == "nsec") return encoded(nip19::encode_nsec(a));
    return encoded(nip19::encode_note(a));
  }
  if (type == "nprofile") {
    if (!bytes(req, "pubkey", a)) return error("pubkey must be 32 bytes");
    return encoded(nip19::encode_nprofile({a, relays}));
  }
  if (type == "nevent") {
    if (!bytes(req, "id", a)) return error("id must be 32 bytes");
    nip19::EventPointer p{a, relays, std::nullopt, std::nullopt};
    // Author is optional, but once the key is present it must decode to 32 bytes.
    if (req.find("author") != nullptr) {
      nip19::Bytes32 author{};
      if (!bytes(req, "author", author)) return error("author must be 32 bytes");
      p.author = author;
    }
    // Unlike naddr, a missing or non-integer kind here is skipped rather than rejected. The kind
    // is cast to 32 bits.
    if (const Value* k = req.find("kind"); k != nullptr && k->is_integer()) {
      p.kind = static_cast<std::uint32_t>(k->as_uint());
    }
    return encoded(nip19::encode_nevent(p));
  }
  if (type == "naddr") {
    if (!bytes(req, "pubkey", a)) return error("pubkey must be 32 bytes");
    const Value* k = req.find("kind");
    if (k == nullptr || !k->is_integer()) return error("kind must be an integer");
    return encoded(
        nip19::encode_naddr({str(req, "identifier"), a, static_cast<std::uint32_t>(k->as_uint()), relays}));
  }
  return error("unknown type " + type);
}

// Each decoded variant is written with the same field names that nip19_encode reads, so a decode
// result can be fed back to nip19_encode as a request to encode it again.
Value nip19_decode(const Value& req) {
  auto decoded = nip19::decode(str(req, "text"));
  if (!decoded) return error(decoded.error());
  struct Visitor {
    Value operator()(const nip19::Npub& v) const {
      return Value::object().set("type", "npub").set("hex", hex::encode(v.pubkey));
    }
    Value operator()(const nip19::Nsec& v) const {
      return Value::object().set("type", "nsec").set("hex", hex::encode(v.seckey));
    }
    Value operator()(const nip19::Note& v) const {
      return Value::object().set("type", "note").set("hex", hex::encode(v.id));
    }
    Value operator()(const nip19::Profile& v) const {
      return Value::object()
          .set("type", "nprofile")
          .set("pubkey", hex::encode(v.pubkey))
          .set("relays", strings(v.relays));
    }
    Value operator()(const nip19::EventPointer& v) const {
      Value out =
          Value::object().set("type", "nevent").set("id", hex::encode(v.id)).set("relays", strings(v.relays));
      // Optional nevent fields are left out when absent, matching the encoder, which treats a
      // missing author key as no author.
      if (v.author) out.set("author", hex::encode(*v.author));
      if (v.kind) out.set("kind", *v.kind);
      return out;
    }
    Value operator()(const nip19::AddressPointer& v) const {
      return Value::object()
          .set("type", "naddr")
          .set("identifier", v.identifier)
          .set("pubkey", hex::encode(v.pubkey))
          .set("kind", v.kind)
          .set("relays", strings(v.relays));
    }
  };
  return std::visit(Visitor{}, *decoded);
}

// Each request is dispatched on its "op" string independently. An unknown op or a non-object
// request becomes an error entry, and the remaining requests still run.
Value handle(const Value& req) {
  if (!req.is_object()) return error("request must be an object");
  const std::string op = str(req, "op");
  if (op == "sign") return sign(req);
  if (op == "verify_event") return verify_event(req);
  if (op == "schnorr_sign") return schnorr_sign(req);
  if (op == "schnorr_verify") return schnorr_verify(req);
  if (op == "conversation_key") return conversation_key(req);
  if (op == "encrypt") return encrypt(req);
  if (op == "decrypt") return decrypt(req);
  if (op == "nip19_encode") return nip19_encode(req);
  if (op == "nip19_decode") return nip19_decode(req);
  return error("unknown op " + op);
}

}  // namespace

// All of standard input is read before parsing. Only a failure at the top level (bad JSON or not
// an array) exits with 2 and writes nothing to standard output. Otherwise the exit code is 0 even
// if every request failed.
int main() {
  const std::string input((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
  auto requests = json::parse(input);
  if (!requests || !requests->is_array()) {
    std::fprintf(stderr, "nostr_check: expected a JSON array of requests\n");
    return 2;
  }
  Value out = Value::array();
  for (const Value& req : requests->as_array()) out.push(handle(req));
  // Insertion order keeps each object's fields in the order they were set, for example "type"
  // first in decode results.
  std::string text = json::dump(out, json::KeyOrder::Insertion);
  text += '\n';
  std::fwrite(text.data(), 1, text.size(), stdout);
  return 0;
}
