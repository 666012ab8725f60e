// archive, unarchive and archived: identity archive requests carrying the target's owner attestation,
// and the relay's verified archive snapshot.
#include <utility>

#include "cli/commands/agents/internal.h"
#include "cli/commands/agents/snapshot.h"
#include "cli/commands/checked.h"
#include "cli/commands/common.h"
#include "cli/output.h"
#include "cli/validate.h"
#include "client/sorn_client.h"
#include "sdk/builders/moderation.h"
#include "util/hex.h"
#include "util/text.h"

namespace sorn::cli::commands::agents {

namespace {

// Writes a one-line JSON object {"warning": text} to stderr, keeping stdout for the command's
// result line; it is the warn callback given to resolve_auth.
void warn_to_stderr(std::string_view text) {
  std::string line = json::dump(json::Value::object().set("warning", std::string(text)));
  line += '\n';
  write_stderr(line);
}

// Holds references into the caller's argument record, so it must not outlive that record. A
// non-null replaced_by selects the archive builder; null selects unarchive.
struct Request {
  const char* action;
  const std::string& target;
  const std::optional<std::string>& reason;
  const std::optional<std::string>* replaced_by;  // archive only
  const std::string& content;
  bool admin;
};

// The steps run in order: validate the target hex, resolve the owner attestation, build, sign,
// submit, then check acceptance. Any failure returns early, so the result line is printed only
// after the relay accepts the event.
CliResult<void> submit_request(const client::SornClient& client, const Request& r) {
  SORN_TRY(validate_hex64(r.target));
  const std::string& signer = client.public_key_hex();
  // When the target is the signer itself, ignoring case, resolve_auth returns no attestation and
  // the request goes out bare.
  const auto attestation = SORN_TRY(resolve_auth(client, r.target, signer, r.admin, warn_to_stderr));
  std::optional<sdk::OwnerAttestation> att;
  // Copies the four fields of the extracted tag into the SDK's attestation type in the same order:
  // label, owner, conditions, signature.
  if (attestation)
    att = sdk::OwnerAttestation{attestation->label, attestation->owner, attestation->conditions,
                                attestation->signature};
  // For archive, replaced_by may still be an empty optional; only the pointer's presence chooses
  // which builder runs.
  auto ev = r.replaced_by
                ? sdk::build_archive_identity_request(r.target, r.content, r.reason, *r.replaced_by, att)
                : sdk::build_unarchive_identity_request(r.target, r.content, r.reason, att);
  // Builder rejections are reported as usage errors naming the action, e.g. "invalid archive
  // request: " followed by the builder's text.
  if (!ev) {
    return unexpected(
        CliError::usage(std::string("invalid ") + r.action + " request: " + ev.error().display()));
  }
  // Signed as the identity itself: the configured attestation would name the signer's owner, not the
  // target's, so only the target's own attestation travels.
  const nostr::Event signed_ev = SORN_TRY(client.sign_event_unchecked(*ev));
  auto reply = SORN_TRY(client.submit_event(signed_ev));
  // A relay reply that is not an acceptance ends the command with an error before anything is
  // printed.
  SORN_TRY(accepted_reply(reply));
  print_line(json::dump(json::Value::object()
                            .set("action", r.action)
                            .set("event_id", signed_ev.id)
                            .set("ok", true)
                            .set("target", r.target)));
  return {};
}

}  // namespace

// text holds the target for NoProfile and NoTagsArray and the owner for BadOwnerHex and
// OwnerMismatch. count holds the tag count or the element count. Only the BadOwnerHex owner is
// bounded, because OwnerMismatch is reached only after the owner passed the 64-hex check.
std::string AuthFailure::message() const {
  switch (kind) {
    case Kind::NoProfile:
      return "no kind:0 profile found for target " + text;
    case Kind::NoTagsArray:
      return "target " + text + " kind:0 has no tags array";
    case Kind::NoAuthTag:
      return "target kind:0 has no \"auth\" tag";
    case Kind::MultipleAuthTags:
      return "target kind:0 has " + std::to_string(count) +
             " \"auth\" tags (expected exactly 1) \xE2\x80\x94 ambiguous ownership";
    case Kind::WrongArity:
      return "sole \"auth\" tag has " + std::to_string(count) +
             " element(s) (expected 4: label, owner, conditions, sig)";
    case Kind::NonStringElement:
      return "sole \"auth\" tag contains a non-string element";
    case Kind::BadOwnerHex:
      return "sole \"auth\" tag owner field is not a valid 64-hex pubkey: " + client::bounded_relay_text(text);
    case Kind::BadSigHex:
      return "sole \"auth\" tag sig field is not a valid 128-hex signature";
    case Kind::OwnerMismatch:
      return "sole \"auth\" tag names owner " + text + " which does not match your key";
  }
  // Reached only for a kind value outside the listed enumerators.
  return {};
}

// Returns the newest signature-verified kind 0 event authored by the target, as JSON, or an empty
// optional when none passes; extract_auth reports that empty result as NoProfile.
CliResult<std::optional<json::Value>> fetch_kind0(const client::SornClient& client, std::string_view target) {
  // The relay stores keys in lower case; the profile must be the target's own kind 0, newest first.
  const std::string author = SORN_TRY(canonical_hex64(target));
  json::Value filter = json::Value::object()
                           .set("authors", json::Value(json::Array{author}))
                           .set("kinds", json::Value(json::Array{0}))
                           .set("limit", 1);
  auto reply = client.query_raw({filter});
  // Query and response failures are errors here, not an empty profile, so resolve_auth propagates
  // them without its retry.
  if (!reply) return unexpected(CliError::other("failed to fetch target kind:0: " + reply.error().text()));
  // The attestation travels in our request on the target's word: only a profile the target signed counts.
  auto events = client::passing_events(std::move(*reply), client::EventCheck({filter}, Signature::Verified));
  if (!events) return unexpected(CliError::other("invalid kind:0 query response: " + events.error().message));
  const auto newest = client::newest_event(std::move(*events));
  if (!newest) return std::optional<json::Value>{};
  return std::optional<json::Value>{nostr::to_json(*newest)};
}

// Scans every tag whose first element is exactly "auth". It then requires one such tag with four
// string elements, a 64-hex owner and a 128-hex signature, and an owner equal to the signer
// ignoring ASCII case. The owner is returned as published.
Expected<Attestation, AuthFailure> extract_auth(const std::optional<json::Value>& profile,
                                                std::string_view target, std::string_view signer_hex) {
  auto fail = [](AuthFailure::Kind k, std::string text = {}, std::size_t count = 0) {
    return unexpected(AuthFailure{k, std::move(text), count});
  };
  if (!profile) return fail(AuthFailure::Kind::NoProfile, std::string(target));
  const json::Value* tags = profile->is_object() ? profile->find("tags") : nullptr;
  if (!tags || !tags->is_array()) return fail(AuthFailure::Kind::NoTagsArray, std::string(target));
  const json::Value* only = nullptr;
  std::size_t n = 0;
  for (const auto& t : tags->as_array()) {
    // Non-array and empty tags are skipped rather than rejected, so they never count toward the
    // auth tally.
    if (!t.is_array() || t.as_array().empty()) continue;
    const auto& first = t.as_array().front();
    if (first.is_string() && first.as_string() == "auth") {
      ++n;
      only = &t;
    }
  }
  if (n == 0) return fail(AuthFailure::Kind::NoAuthTag);
  // Even malformed auth tags, such as a bare ["auth"], count here, so two of any shape are
  // reported as ambiguous.
  if (n > 1) return fail(AuthFailure::Kind::MultipleAuthTags, {}, n);
  const auto& elems = only->as_array();
  if (elems.size() != 4) return fail(AuthFailure::Kind::WrongArity, {}, elems.size());
  for (const auto& e : elems) {
    if (!e.is_string()) return fail(AuthFailure::Kind::NonStringElement);
  }
  const std::string& owner = elems[1].as_string();
  if (!hex::is_hex(owner, 64)) return fail(AuthFailure::Kind::BadOwnerHex, owner);
  if (!hex::is_hex(elems[3].as_string(), 128)) return fail(AuthFailure::Kind::BadSigHex);
  // A signer that is not 64 characters long always counts as a mismatch.
  if (signer_hex.size() != 64 || !text::equal_ignoring_ascii_case(owner, signer_hex)) {
    return fail(AuthFailure::Kind::OwnerMismatch, owner);
  }
  return Attestation{elems[0].as_string(), owner, elems[2].as_string(), elems[3].as_string()};
}

// The self path returns no attestation without any fetch. Otherwise the profile is fetched and
// checked up to twice; fetch errors propagate at once, and only extraction failures are retried.
CliResult<std::optional<Attestation>> resolve_auth(const client::SornClient& client, std::string_view target,
                                                   std::string_view signer_hex, bool admin,
                                                   const std::function<void(std::string_view)>& warn) {
  if (text::equal_ignoring_ascii_case(target, signer_hex)) return std::optional<Attestation>{};
  auto first = extract_auth(SORN_TRY(fetch_kind0(client, target)), target, signer_hex);
  if (first) return std::optional<Attestation>{std::move(*first)};
  // A profile republish may be in flight: look once more before giving up.
  auto second = extract_auth(SORN_TRY(fetch_kind0(client, target)), target, signer_hex);
  if (second) return std::optional<Attestation>{std::move(*second)};
  // The second attempt's failure is the one reported, since it reflects the latest profile.
  const std::string why = second.error().message();
  // With --admin, the failure becomes a warning and the request proceeds with no attestation;
  // without it, the failure is a usage error.
  if (admin) {
    warn(why +
         "; proceeding without owner attestation (--admin) \xE2\x80\x94 this succeeds only if your key is a "
         "relay "
         "admin");
    return std::optional<Attestation>{};
  }
  return unexpected(CliError::usage(why +
                                    "; refusing to send a bare request that the relay will reject "
                                    "\xE2\x80\x94 re-run once the target's profile "
                                    "has finished publishing, or pass --admin if your key is a relay admin"));
}

// The address of replaced_by is always non-null here, so archive uses the archive builder even
// when no replacement key was given.
CliResult<void> cmd_archive(const client::SornClient& client, const ArchiveArgs& a) {
  return submit_request(client, {"archive", a.target_pubkey, a.reason, &a.replaced_by, a.content, a.admin});
}

// A null replaced_by selects the unarchive builder.
CliResult<void> cmd_unarchive(const client::SornClient& client, const UnarchiveArgs& a) {
  return submit_request(client, {"unarchive", a.target_pubkey, a.reason, nullptr, a.content, a.admin});
}

// Prints {"archived": [...]} with the snapshot's keys in the order returned; an empty snapshot
// prints an empty array.
CliResult<void> cmd_archived(const client::SornClient& client) {
  const auto keys = SORN_TRY(fetch_archived_snapshot(client));
  json::Array list;
  list.reserve(keys.size());
  for (const auto& k : keys) list.emplace_back(k);
  print_line(json::dump(json::Value::object().set("archived", json::Value(std::move(list)))));
  return {};
}

}  // namespace sorn::cli::commands::agents
