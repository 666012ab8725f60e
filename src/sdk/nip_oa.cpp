/*
 * Parses and checks an auth tag given as JSON text: a four-string array of "auth", owner key,
 * conditions and signature. Both entry points share the array-shape check. parse_auth_tag checks
 * only the formats and returns the Tag. verify_auth_tag decodes the owner key, rejects an owner
 * equal to the agent, and checks a Schnorr signature over the SHA-256 of the preimage; it returns
 * the owner. Conditions are '&'-joined kind=, created_at< and created_at> clauses, each a
 * canonical decimal within its range.
 */
#include "sdk/nip_oa.h"

#include <array>
#include <charconv>
#include <limits>

#include "nostr/crypto.h"
#include "nostr/event.h"
#include "util/hex.h"
#include "util/quote.h"

namespace sorn::sdk {

namespace {

// The preimage is this prefix, the agent key in hex, ':' and the conditions verbatim. Changing any
// part changes the digest the owner must have signed.
constexpr std::string_view kPreimagePrefix = "nostr:agent-auth:";

SdkError invalid(std::string message) { return SdkError::invalid_input(std::move(message)); }

// A vertical tab passes this test, but it still fails the clause and digit checks that follow.
bool is_ascii_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// Steps shared by both entry points: a JSON array of four elements whose first is the string "auth".
SdkResult<json::Array> four_elements_named_auth(std::string_view text) {
  json::Array elements = SORN_TRY(parse_json_array(text));
  if (elements.size() != 4) {
    return unexpected(invalid("auth tag must have 4 elements, got " + std::to_string(elements.size())));
  }
  if (!elements[0].is_string()) return unexpected(invalid("element 0 must be a string"));
  if (elements[0].as_string() != "auth") {
    return unexpected(invalid("first element must be \"auth\", got \"" + elements[0].as_string() + "\""));
  }
  return elements;
}

// Indexed by element position, so both entry points report the same message for the same element.
constexpr const char* kNotString[] = {
    "element 0 must be a string", "element 1 (owner pubkey) must be a string",
    "element 2 (conditions) must be a string", "element 3 (signature) must be a string"};

}  // namespace

SdkResult<json::Array> parse_json_array(std::string_view text) {
  auto value = json::parse_carried(text);
  if (!value) return unexpected(invalid("invalid JSON: " + value.error().message));
  if (!value->is_array()) return unexpected(invalid("auth tag must be a JSON array"));
  return std::move(value->as_array());
}

// Checks run in element order, so the first bad element is the one reported. Owner and signature
// must pass hex::is_lower_hex with lengths 64 and 128; verify_auth_tag instead leaves this to
// PublicKey::from_hex and hex::decode_into.
SdkResult<Tag> parse_auth_tag(std::string_view text) {
  json::Array e = SORN_TRY(four_elements_named_auth(text));
  if (!e[1].is_string()) return unexpected(invalid(kNotString[1]));
  const std::string& owner = e[1].as_string();
  if (!hex::is_lower_hex(owner, 64))
    return unexpected(invalid("owner pubkey must be 64 hex chars, got " + debug_quote(owner)));
  if (!e[2].is_string()) return unexpected(invalid(kNotString[2]));
  const std::string& conditions = e[2].as_string();
  if (auto ok = validate_conditions(conditions); !ok) return unexpected(std::move(ok).error());
  if (!e[3].is_string()) return unexpected(invalid(kNotString[3]));
  const std::string& signature = e[3].as_string();
  if (!hex::is_lower_hex(signature, 128)) {
    return unexpected(
        invalid("signature must be 128 hex chars, got length " + std::to_string(signature.size())));
  }
  return Tag{"auth", owner, conditions, signature};
}

SdkResult<nostr::PublicKey> verify_auth_tag(std::string_view text, const nostr::PublicKey& agent) {
  json::Array e = SORN_TRY(four_elements_named_auth(text));
  // All three elements are type-checked before any content, so a non-string signature is reported
  // even when the owner key is also malformed.
  for (std::size_t i = 1; i < 4; ++i) {
    if (!e[i].is_string()) return unexpected(invalid(kNotString[i]));
  }
  const std::string& conditions = e[2].as_string();

  auto owner = nostr::PublicKey::from_hex(e[1].as_string());
  if (!owner) return unexpected(invalid("invalid owner pubkey: " + owner.error()));
  if (auto ok = validate_conditions(conditions); !ok) return unexpected(std::move(ok).error());
  // Compared on raw bytes and only after the conditions check, so malformed conditions are
  // reported before self-attestation.
  if (owner->bytes() == agent.bytes()) {
    return unexpected(invalid("owner and agent pubkeys must differ (self-attestation rejected)"));
  }
  std::array<std::uint8_t, 64> signature{};
  // The buffer holds 64 bytes, the decoded size of a 128-character hex signature; any text
  // decode_into rejects stops here.
  if (!hex::decode_into(e[3].as_string(), signature)) {
    return unexpected(invalid("invalid signature hex: malformed signature"));
  }
  // The digest is computed before the point check but is only used once the owner key is a valid
  // point.
  const crypto::Hash32 digest = crypto::sha256(build_preimage(agent, conditions));
  if (!owner->is_valid_point()) {
    return unexpected(invalid("owner pubkey xonly conversion failed: malformed public key"));
  }
  // The agent key passed in goes into the preimage, so a signature made for another agent fails
  // here.
  if (!nostr::schnorr_verify(*owner, digest, signature)) {
    return unexpected(invalid("signature verification failed: signature failed verification"));
  }
  return *owner;
}

// For conditions "kind=1" the result is "nostr:agent-auth:", the agent's hex, then ":kind=1".
// Empty conditions still leave the trailing ':'.
std::string build_preimage(const nostr::PublicKey& agent, std::string_view conditions) {
  std::string out;
  out.reserve(kPreimagePrefix.size() + 64 + 1 + conditions.size());
  out.append(kPreimagePrefix).append(agent.hex()).append(":").append(conditions);
  return out;
}

SdkResult<void> validate_conditions(std::string_view conditions) {
  // Empty conditions are accepted without parsing. A lone "&" is not empty and fails on its empty
  // clause.
  if (conditions.empty()) return {};
  for (char c : conditions) {
    if (is_ascii_ws(c)) return unexpected(invalid("conditions must not contain whitespace"));
  }
  constexpr std::uint64_t kU64Max = std::numeric_limits<std::uint64_t>::max();
  std::size_t start = 0;
  // Splits on '&' one clause at a time. "kind=1&created_at>5" checks 1 against 65535, then 5
  // against the 64-bit maximum, and succeeds after the last clause.
  for (;;) {
    const std::size_t amp = conditions.find('&', start);
    const std::string_view clause =
        conditions.substr(start, amp == std::string_view::npos ? std::string_view::npos : amp - start);
    SdkResult<void> ok;
    if (clause.empty()) {
      return unexpected(invalid("empty clause in conditions (leading/trailing/double '&')"));
    } else if (clause.starts_with("kind=")) {
      ok = validate_canonical_decimal(clause.substr(5), 65535, "kind");
    } else if (clause.starts_with("created_at<")) {
      // 11 is the length of both "created_at<" and "created_at>".
      ok = validate_canonical_decimal(clause.substr(11), kU64Max, "created_at<");
    } else if (clause.starts_with("created_at>")) {
      ok = validate_canonical_decimal(clause.substr(11), kU64Max, "created_at>");
    } else {
      return unexpected(invalid("unsupported clause: " + debug_quote(clause)));
    }
    if (!ok) return ok;
    if (amp == std::string_view::npos) return {};
    start = amp + 1;
  }
}

SdkResult<void> validate_canonical_decimal(std::string_view value, std::uint64_t maximum,
                                           std::string_view label) {
  const std::string name(label);
  if (value.empty()) return unexpected(invalid(name + " value must not be empty"));
  // Each number has one spelling: "0" passes, "07" fails.
  if (value.size() > 1 && value[0] == '0') {
    return unexpected(invalid(name + " value has leading zero: " + debug_quote(value)));
  }
  // Digits only, which also rules out a '+' or '-' sign.
  for (char c : value) {
    if (c < '0' || c > '9')
      return unexpected(invalid(name + " value is not a valid decimal: " + debug_quote(value)));
  }
  std::uint64_t n = 0;
  // After the digit check, overflow is the failure left for from_chars. "18446744073709551616"
  // (2^64) is reported as out of range.
  const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
  if (ec == std::errc::result_out_of_range) {
    return unexpected(invalid(name + " value out of range: number too large to fit in target type"));
  }
  if (ec != std::errc() || end != value.data() + value.size()) {
    return unexpected(invalid(name + " value is not a valid decimal: " + debug_quote(value)));
  }
  // "kind=65536" parses but fails here with the range [0, 65535].
  if (n > maximum) {
    return unexpected(
        invalid(name + " value " + std::to_string(n) + " out of range [0, " + std::to_string(maximum) + "]"));
  }
  return {};
}

}  // namespace sorn::sdk
