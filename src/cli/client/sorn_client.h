// SornClient: the one client of the relay's HTTP API. It holds the identity, the optional owner
// attestation and the transport; it authorises every request (NIP-98, x-auth-tag), signs events, runs the
// one retry loop, and offers queries, submission, uploads, media downloads and the information document.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/client/blob.h"
#include "cli/client/event_list.h"
#include "cli/client/http.h"
#include "cli/client/replies.h"
#include "cli/error.h"
#include "nostr/event.h"
#include "nostr/keys.h"
#include "sdk/unsigned_event.h"
#include "util/json.h"

namespace sorn::cli {

// "wss://" -> "https://", then "ws://" -> "http://" (anywhere, case-sensitive); trailing "/" removed.
std::string normalize_relay_url(std::string_view url);

// Whole seconds from an environment variable: optional "+", ASCII digits, no overflow, not 0;
// anything else (or unset) gives the default.
std::uint64_t env_duration_secs(const char* name, std::uint64_t default_secs);

inline bool resp_was_success(std::uint16_t status) { return status >= 200 && status <= 299; }

// "Nostr " + standard base64 (with padding) of a kind 27235 event: u, method, nonce, and payload when a body
// is given. A fresh event (nonce, created_at) on every call.
CliResult<std::string> sign_nip98(const nostr::SecretKey& key, std::string_view method, std::string_view url,
                                  const std::string* body);

// The wait after failed attempt 0 (up to 0.5 s) or 1 (up to 1.5 s), given u drawn from [0, 1).
std::chrono::nanoseconds jitter_delay(int attempt, double u);

// n from the first "retry in <digits>s" in the text; none otherwise.
std::optional<std::uint64_t> parse_retry_hint_text(std::string_view text);

// True when a stored event's write may have reached the relay, judging by the error that ended an attempt.
bool is_stored_event_exhaustion_ambiguous(const CliError& e);

// What submit_event hands back on a success status.
struct SubmitReply {
  std::string body;  // the relay's reply text, unchanged
  // An earlier attempt of this same signed event may have reached the relay (timeout, lost reply, 502-504).
  bool earlier_attempt_ambiguous = false;
  std::string event_id = {};  // the id of the event submitted
  // True when the reply reports a duplicate ("duplicate" or "duplicate:...", accepted or not) and an
  // earlier attempt explains it: the event is stored, and that is success, not a conflict.
  bool is_own_duplicate() const;
};

// Injected into the client so tests neither sleep nor depend on chance.
struct RetryHooks {
  std::function<void(std::chrono::nanoseconds)> sleep;  // default: std::this_thread::sleep_for
  std::function<double()> uniform01;                    // default: thread-local generator, [0, 1)
};

class SornClient {
 public:
  static constexpr int kRetryMaxAttempts = 3;
  static constexpr std::uint32_t kPageSize = 500;

  // Reads SORN_TIMEOUT_SECS (default 30) and SORN_CONNECT_TIMEOUT_SECS (default 15) and creates the real
  // transport (lazily: no connection or TLS work until the first request). base_url must already be
  // normalised; only http:// and https:// URLs are accepted.
  static CliResult<SornClient> create(std::string base_url, nostr::SecretKey key,
                                      std::optional<nostr::Tag> auth_tag,
                                      std::optional<std::string> auth_tag_header);
  // The same with an injected transport (tests, or a caller that shares one).
  static CliResult<SornClient> create_with(std::string base_url, nostr::SecretKey key,
                                           std::optional<nostr::Tag> auth_tag,
                                           std::optional<std::string> auth_tag_header,
                                           std::shared_ptr<HttpTransport> transport, RetryHooks hooks = {});

  SornClient(SornClient&&) noexcept;
  SornClient& operator=(SornClient&&) noexcept;
  SornClient(const SornClient&) = delete;
  SornClient& operator=(const SornClient&) = delete;
  ~SornClient();

  // Identity.
  const std::string& base_url() const { return base_url_; }
  const nostr::SecretKey& secret_key() const { return key_; }
  const nostr::PublicKey& public_key() const { return pubkey_; }
  const std::string& public_key_hex() const { return pubkey_hex_; }
  const std::optional<nostr::Tag>& auth_tag() const { return auth_tag_; }
  std::optional<std::string> auth_tag_owner_hex() const;

  // Adds the x-auth-tag header when an attestation is configured.
  void with_auth_tag(HttpRequest& req) const;

  // Appends the attestation, applies the self-tag rule, signs, and checks the number of "auth" tags.
  CliResult<nostr::Event> sign_event(const sdk::UnsignedEvent& ev) const;
  // Same with an explicit creation time (builders that set one).
  CliResult<nostr::Event> sign_event_at(const sdk::UnsignedEvent& ev, std::int64_t created_at) const;
  // Signs as is: no attestation added, no count.
  CliResult<nostr::Event> sign_event_unchecked(const sdk::UnsignedEvent& ev) const;

  // The one retry loop: runs attempt(0), attempt(1), attempt(2) until one succeeds or an error is not
  // worth another try; waits between attempts as retry_delay says. Each attempt builds its request anew.
  template <class F>
  auto with_retry_body(F&& attempt) const -> decltype(attempt(0)) {
    for (int a = 0;; ++a) {
      auto r = attempt(a);
      if (r || a == kRetryMaxAttempts - 1) return r;
      const auto wait = retry_delay(r.error(), a);
      if (!wait) return r;
      sleep_for(*wait);
    }
  }
  // The wait before the next attempt after attempt a failed with e, or none when e is final.
  std::optional<std::chrono::nanoseconds> retry_delay(const CliError& e, int attempt) const;
  // A non-success reply becomes a relay error; a success gives the body text (invalid UTF-8 replaced).
  CliResult<std::string> handle_response(const HttpResponse& resp) const;
  // The same, moving a valid body out instead of copying it.
  CliResult<std::string> handle_response(HttpResponse&& resp) const;

  // Reads.
  CliResult<std::string> get_authed(std::string_view path) const;  // GET base+path
  // POST /query. Events that do not match what the filters ask (ids, authors, kinds, tag values) are
  // dropped from the reply text before it is handed back; see FilterCheck.
  CliResult<std::string> query_multi(const std::vector<json::Value>& filters) const;
  // The same reply as compact event records: for replies that may be large (see event_list.h).
  CliResult<EventList> query_events(const std::vector<json::Value>& filters) const;
  // Pages through one filter (cursor from the relay's own last event of each full page); events that do
  // not match the filter are dropped as in query_multi.
  CliResult<std::vector<json::Value>> query_pages(json::Value filter, std::optional<std::uint32_t> max) const;
  CliResult<std::vector<json::Value>> query_all(json::Value filter) const {
    return query_pages(std::move(filter), {});
  }
  CliResult<std::vector<json::Value>> query_paginated(json::Value filter, std::uint32_t max) const {
    return query_pages(std::move(filter), max);
  }

  // POST /events. Moderation kinds 9040-9044 take the stricter path.
  CliResult<SubmitReply> submit_event(const nostr::Event& ev) const;

  // GET base+path with Accept: application/nostr+json; no authorisation, no x-auth-tag, no retry.
  CliResult<std::string> get_public(std::string_view path) const;

  // Blossom upload of a local file (PUT /upload, then /media/upload on 404/405).
  CliResult<BlobDescriptor> upload_file(const std::string& path) const;

  // Bytes of one blob on the relay's own origin (see media_url_from_input).
  CliResult<std::string> download_media(std::string_view input) const;
  // The same download streamed into a temporary file beside path, renamed over it once whole; a failure
  // leaves path untouched. Write failures are "could not write <path>: <reason>".
  CliResult<void> download_media_to_file(std::string_view input, const std::string& path) const;

  // Publishes an already signed ephemeral event over the relay's WebSocket (NIP-42 first), sent unchanged,
  // within 75 s. Gives the normalised write reply as compact JSON; a refusal is a relay error 400.
  CliResult<std::string> publish_ephemeral_event(const nostr::Event& ev) const;

 private:
  SornClient() = default;
  CliResult<std::string> query_unchecked(const std::vector<json::Value>& filters) const;
  CliResult<std::string> send_authed(const std::string& method, const std::string& url,
                                     const std::shared_ptr<const std::string>& body,
                                     const Headers& extra) const;
  CliResult<BlobDescriptor> upload_series(const std::string& url,
                                          const std::shared_ptr<const std::string>& body,
                                          const UploadClass& cls, const std::string& sha256_hex) const;
  CliResult<SubmitReply> submit_stored_event(std::uint16_t kind, const std::string& url,
                                             const std::shared_ptr<const std::string>& body) const;
  CliResult<SubmitReply> submit_moderation_event(std::uint16_t kind, const std::string& url,
                                                 const std::shared_ptr<const std::string>& body) const;
  std::chrono::nanoseconds jitter(int attempt) const;
  void sleep_for(std::chrono::nanoseconds d) const;

  std::string base_url_;
  nostr::SecretKey key_;
  nostr::PublicKey pubkey_;
  std::string pubkey_hex_;
  std::optional<nostr::Tag> auth_tag_;
  std::optional<std::string> auth_tag_header_;
  std::shared_ptr<HttpTransport> http_;
  RetryHooks hooks_;
};

// The verified archive snapshot (kind 13535 signed by the relay's "self" key): the archived public keys in
// tag order, or an other error.
CliResult<std::vector<std::string>> fetch_archived_snapshot(const SornClient& client);
CliResult<std::string> normalize_relay_self_hex(std::string_view self);
CliResult<std::vector<std::string>> verify_archived_event(const nostr::Event& ev, std::string_view relay_hex);

// The local checks of SornClient::upload_file, with its errors, sending nothing: the path names a readable
// regular file within the size limit of its upload class. Lets a command refuse a bad file before any upload.
CliResult<void> check_upload_file(const std::string& path);

// Media download helpers.
CliResult<std::string> media_url_from_input(std::string_view base_url, std::string_view input);
bool is_safe_media_path_segment(std::string_view segment);
bool is_lower_hex_sha256(std::string_view text);
CliResult<std::string> sign_blossom_get(const nostr::SecretKey& key, std::string_view media_url);
// Writes downloaded bytes: no path or "-" to standard output as received; otherwise a temporary file in the
// same folder renamed over the path, so a failure never leaves a partial file.
CliResult<void> write_media_output(std::string_view bytes, const std::optional<std::string>& path);

}  // namespace sorn::cli
