/*
 * Builds the agent-management requests sent as drafts to the owner. Each input field is trimmed
 * and limited by a character count, and the channel must be a UUID. The fields become a JSON
 * record, which is wrapped in a management payload inside an observer envelope that carries an RFC
 * 3339 timestamp and a fresh v4 request id. The envelope is encrypted to the owner, put into an
 * observer frame and signed with the identity's own key. build_create and build_update validate
 * their fields and then call build, which returns the frame, request id and action for the caller
 * to publish and report.
 */
#include "cli/commands/agents/management.h"

#include <chrono>
#include <ctime>
#include <utility>

#include "core/observer.h"
#include "nostr/uuid.h"
#include "sdk/builders/moderation.h"
#include "util/unicode.h"
#include "util/utf8.h"

namespace sorn::cli::commands::agents {

namespace {

// The character limit for respond-to and for each optional update field except the system prompt.
constexpr std::size_t kOptionalMax = 300;
// Used both as the payload's "type" and as the envelope's "kind".
constexpr const char* kKind = "agent_management_request";

// The channel must be a UUID; it travels in its canonical form so the desktop application's lookup
// by id finds the channel whatever form was typed.
CliResult<std::string> channel_field(std::string_view value) {
  // The limit here is 128 characters. The error message shows the trimmed input, not the raw one.
  const std::string trimmed = SORN_TRY(required(value, "channel", 128));
  auto id = Uuid::parse(trimmed);
  if (!id) return unexpected(CliError::usage("invalid channel UUID: " + trimmed));
  return id->str();
}

// An absent value stays absent and is not an error. A value that is given but empty or
// whitespace-only fails as "<name> is required".
CliResult<std::optional<std::string>> optional_with(const std::optional<std::string>& value,
                                                    std::string_view name, std::size_t max) {
  if (!value) return std::optional<std::string>{};
  return std::optional<std::string>{SORN_TRY(required(*value, name, max))};
}

std::string now_rfc3339() {
  // The time since the epoch is split into whole seconds and a nanosecond remainder; for example,
  // 1.5 s gives secs 1 and nanos 500000000.
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(now);
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(now - secs);
  return rfc3339_utc(secs.count(), static_cast<std::uint32_t>(nanos.count()));
}

}  // namespace

// Trims with unicode::trim and counts characters with utf8::count_chars, so "é" counts as 1
// character even though it is 2 bytes. The result is a copy of the trimmed text, so "  ab  "
// becomes "ab".
CliResult<std::string> required(std::string_view value, std::string_view name, std::size_t max_chars) {
  const std::string_view trimmed = unicode::trim(value);
  if (trimmed.empty()) return unexpected(CliError::usage(std::string(name) + " is required"));
  if (utf8::count_chars(trimmed) > max_chars) {
    return unexpected(CliError::usage(std::string(name) + " is too long (max " + std::to_string(max_chars) +
                                      " characters)"));
  }
  return std::string(trimmed);
}

CliResult<std::optional<std::string>> optional(const std::optional<std::string>& value,
                                               std::string_view name) {
  return optional_with(value, name, kOptionalMax);
}

std::string rfc3339_utc(std::int64_t secs, std::uint32_t nanos) {
  const std::time_t t = static_cast<std::time_t>(secs);
  std::tm tm{};
  // gmtime_r gives UTC fields. tm_year counts from 1900 and tm_mon from 0, which is why 1900 and 1
  // are added below.
  gmtime_r(&t, &tm);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  std::string out(buf);
  // With nanos 0 no fraction is written; for example, (0, 0) gives "1970-01-01T00:00:00+00:00".
  if (nanos != 0) {
    char frac[16];
    // %09u pads to nine digits: nanos 1000 gives "000001000", which trims to "000001"; 500000000
    // gives "500000000", which trims to "500".
    std::snprintf(frac, sizeof frac, "%09u", nanos);
    std::string digits(frac);
    // 3, 6 or 9 digits: drop whole groups of trailing zeros only.
    while (digits.size() > 3 && digits.compare(digits.size() - 3, 3, "000") == 0)
      digits.resize(digits.size() - 3);
    out += '.';
    out += digits;
  }
  out += "+00:00";
  return out;
}

std::string envelope_json(std::string_view timestamp, std::string_view channel, std::string_view action,
                          std::string_view request_id, const json::Value& request) {
  // The payload holds the action, the request id and the record. The outer envelope fixes seq at 0
  // and sets agentIndex, sessionId and turnId to null.
  json::Value payload = json::Value::object()
                            .set("type", kKind)
                            .set("action", std::string(action))
                            .set("requestId", std::string(request_id))
                            .set("request", request);
  json::Value envelope = json::Value::object()
                             .set("seq", 0)
                             .set("timestamp", std::string(timestamp))
                             .set("kind", kKind)
                             .set("agentIndex", nullptr)
                             .set("channelId", std::string(channel))
                             .set("sessionId", nullptr)
                             .set("turnId", nullptr)
                             .set("payload", std::move(payload));
  // Insertion order writes the keys exactly in the order they were set above.
  return json::dump(envelope, json::KeyOrder::Insertion);
}

CliResult<BuiltRequest> build(const nostr::SecretKey& key, const nostr::PublicKey& owner,
                              std::string_view channel, std::string_view action, const json::Value& request) {
  // The same id goes into the encrypted envelope and into BuiltRequest, so the printed line names
  // the id the owner will see.
  const std::string request_id = Uuid::v4().str();
  std::string plaintext = envelope_json(now_rfc3339(), channel, action, request_id, request);
  // Encrypted with the identity's secret key to the owner's public key; the plaintext is moved in.
  auto ciphertext = core::observer::encrypt_observer_payload(key, owner, std::move(plaintext));
  if (!ciphertext) {
    return unexpected(CliError::other("could not encrypt draft request: " + ciphertext.error().message()));
  }
  auto frame = sdk::build_agent_observer_frame(owner.hex(), key.public_key().hex(), "telemetry", *ciphertext);
  if (!frame) return unexpected(CliError::other("could not build draft request: " + frame.error().display()));
  // Signed here with the identity key: an observer frame never carries the owner attestation.
  const auto now =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  nostr::Event signed_frame =
      nostr::sign_event(key, now, frame->kind, std::move(frame->tags), std::move(frame->content));
  return BuiltRequest{std::move(signed_frame), request_id, std::string(action)};
}

// The limits are 128 characters for the channel, 120 for the display name and 20000 for the system
// prompt; the record holds the trimmed values.
CliResult<BuiltRequest> build_create(const nostr::SecretKey& key, const nostr::PublicKey& owner,
                                     std::string_view channel, std::string_view display_name,
                                     std::string_view system_prompt) {
  const std::string ch = SORN_TRY(channel_field(channel));
  const std::string name = SORN_TRY(required(display_name, "display name", 120));
  const std::string prompt = SORN_TRY(required(system_prompt, "system prompt", 20000));
  json::Value record =
      json::Value::object().set("channelId", ch).set("displayName", name).set("systemPrompt", prompt);
  return build(key, owner, ch, "create", record);
}

CliResult<BuiltRequest> build_update(const nostr::SecretKey& key, const nostr::PublicKey& owner,
                                     const DraftUpdateFields& f) {
  // Checks run in this order: channel, respond-to, agent name, then the optional fields. The first
  // failure is the one returned.
  const std::string ch = SORN_TRY(channel_field(f.channel));
  std::optional<std::string> respond_to;
  if (f.respond_to) {
    respond_to = SORN_TRY(required(*f.respond_to, "respond-to", kOptionalMax));
    // The comparison is exact and case-sensitive, after trimming: " anyone " passes, but "Anyone"
    // does not.
    if (*respond_to != "anyone" && *respond_to != "owner-only") {
      return unexpected(CliError::usage("respond-to must be owner-only or anyone"));
    }
  }
  const std::string agent_name = SORN_TRY(required(f.agent_name, "agent name", 120));
  const auto display_name = SORN_TRY(optional_with(f.display_name, "display name", kOptionalMax));
  const auto system_prompt = SORN_TRY(optional_with(f.system_prompt, "system prompt", 20000));
  const auto runtime = SORN_TRY(optional_with(f.runtime, "runtime", kOptionalMax));
  const auto provider = SORN_TRY(optional(f.provider, "provider"));
  const auto model = SORN_TRY(optional(f.model, "model"));
  // This is reached only when every given field has already passed validation; if all six are
  // absent there is nothing to update.
  if (!display_name && !system_prompt && !runtime && !provider && !model && !respond_to) {
    return unexpected(CliError::usage("include at least one field to update"));
  }
  json::Value record = json::Value::object().set("channelId", ch).set("agentName", agent_name);
  // Each JSON key is paired with its field, and only present fields are added, after channelId and
  // agentName and in this order.
  const std::pair<const char*, const std::optional<std::string>*> optional_keys[] = {
      {"displayName", &display_name},
      {"systemPrompt", &system_prompt},
      {"runtime", &runtime},
      {"provider", &provider},
      {"model", &model},
      {"respondTo", &respond_to},
  };
  for (const auto& [k, v] : optional_keys) {
    if (*v) record.set(k, **v);
  }
  return build(key, owner, ch, "update", record);
}

}  // namespace sorn::cli::commands::agents
