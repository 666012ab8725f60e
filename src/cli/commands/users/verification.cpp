// The verdict on an agent's profile: does it carry exactly one owner attestation, signed by the owner
// asked about for this agent key, whose conditions hold for the profile event itself?
#include <charconv>
#include <string>

#include "cli/commands/users/internal.h"
#include "cli/validate.h"
#include "nostr/keys.h"
#include "sdk/nip_oa.h"

namespace sorn::cli::commands::users {

namespace {

// An unsigned 64-bit decimal: one optional leading "+", then digits only.
std::optional<std::uint64_t> clause_number(std::string_view s) {
  // Only one '+' is stripped, so "++5" leaves "+5" and the digit scan rejects it; a bare "+"
  // becomes empty and returns nullopt.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  // Digits only: '-', spaces, a second sign or a decimal point are refused here, before from_chars
  // sees the text.
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::uint64_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // A value past 2^64−1, such as "18446744073709551616", makes from_chars report an out-of-range
  // error, so the clause fails instead of wrapping.
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}

// An absent key, a non-object event, a value integer_value does not read as an integer, or a
// negative number all give nullopt, so a profile with created_at -1 satisfies no condition string.
std::optional<std::uint64_t> non_negative(const json::Value& event, std::string_view key) {
  const json::Value* v = event.is_object() ? event.find(key) : nullptr;
  const auto i = v ? json::integer_value(*v) : std::nullopt;
  if (!i || *i < 0) return std::nullopt;
  return static_cast<std::uint64_t>(*i);
}

// Only the first element is checked; what follows "auth" is left to the signature check and the
// condition parser.
bool is_auth_tag(const json::Value& t) {
  return t.is_array() && !t.as_array().empty() && t.as_array()[0].is_string() &&
         t.as_array()[0].as_string() == "auth";
}

}  // namespace

// The condition string is tag element 2, split on '&'; every non-empty clause must hold, and empty
// clauses from "", "&&" or a leading or trailing '&' are skipped, so an empty string holds for any
// profile with a non-negative kind and created_at.
bool auth_conditions_apply(const json::Value& tag, const json::Value& profile) {
  if (!tag.is_array() || tag.as_array().size() < 3 || !tag.as_array()[2].is_string()) return false;
  const auto kind = non_negative(profile, "kind");
  const auto created_at = non_negative(profile, "created_at");
  if (!kind || !created_at) return false;
  const std::string& conditions = tag.as_array()[2].as_string();
  std::size_t start = 0;
  while (true) {
    // For "kind=0&created_at>100", the first pass finds '&' at 6 and reads "kind=0"; the next
    // starts at 7 and reads "created_at>100" to the end.
    const std::size_t amp = conditions.find('&', start);
    const std::string_view clause =
        std::string_view(conditions)
            .substr(start, amp == std::string::npos ? std::string::npos : amp - start);
    if (!clause.empty()) {
      // No accepted clause is this short; "kind=" (five characters) passes here and then fails in
      // clause_number on its empty number.
      if (clause.size() <= 4) return false;
      if (clause.starts_with("kind=")) {
        const auto n = clause_number(clause.substr(5));
        if (!n || *n != *kind) return false;
      } else if (clause.size() < 11) {
        return false;
      } else if (clause.starts_with("created_at<")) {
        const auto n = clause_number(clause.substr(11));
        // Strict: with created_at 100, "created_at<100" fails and "created_at<101" holds.
        if (!n || !(*n > *created_at)) return false;
      } else if (clause.starts_with("created_at>")) {
        const auto n = clause_number(clause.substr(11));
        // Strict as well: "created_at>99" holds for created_at 100, "created_at>100" does not.
        if (!n || !(*n < *created_at)) return false;
      } else {
        return false;
      }
    }
    if (amp == std::string::npos) break;
    start = amp + 1;
  }
  return true;
}

// Checks run in a fixed order and the first failure decides the verdict: agent key, count of auth
// tags, signature, owner, then conditions.
std::string owner_verification(const json::Value& profile, std::string_view owner_hex) {
  const json::Value* pk = profile.is_object() ? profile.find("pubkey") : nullptr;
  if (!pk || !pk->is_string()) return "invalid_agent_pubkey";
  const auto agent_hex = parse_public_key_hex(pk->as_string());
  if (!agent_hex) return "invalid_agent_pubkey";
  const auto agent = nostr::PublicKey::from_hex(*agent_hex);
  if (!agent) return "invalid_agent_pubkey";

  const json::Value* tags = profile.find("tags");
  const json::Value* auth = nullptr;
  std::size_t count = 0;
  // A missing or non-array "tags" counts as zero auth tags; when several are found, the last one
  // seen is kept, but only a count of exactly one goes on.
  if (tags && tags->is_array()) {
    for (const auto& t : tags->as_array()) {
      if (!is_auth_tag(t)) continue;
      ++count;
      auth = &t;
    }
  }
  if (count == 0) return "missing_auth";
  if (count > 1) return "multiple_auth_tags";

  // The tag is serialized again and checked against the agent's key; on success the result carries
  // the key that signed it.
  auto owner = sdk::verify_auth_tag(json::dump(*auth), *agent);
  if (!owner) return "invalid_auth";
  // A byte-for-byte string comparison, so owner_hex must be spelled exactly as hex() spells the
  // key.
  if (owner->hex() != owner_hex) return "owner_mismatch";
  // Conditions are checked only after the signature and owner match, so a tag that fails both
  // reports invalid_auth.
  if (!auth_conditions_apply(*auth, profile)) return "condition_mismatch";
  return "verified";
}

}  // namespace sorn::cli::commands::users
