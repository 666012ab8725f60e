// SornClient: the one client of the relay's HTTP API. It holds the identity, the optional owner
// attestation and the transport; it authorises every request (NIP-98, x-auth-tag), signs events, runs the
// one retry loop, and offers queries, submission, uploads, media downloads and the information document.
// It reads no environment and prints nothing: its settings come from the caller, its errors are values.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/blob.h"
#include "client/error.h"
#include "client/http.h"
#include "client/replies.h"
#include "client/retry.h"
#include "client/write_reply.h"
#include "nostr/event.h"
#include "nostr/keys.h"
#include "sdk/unsigned_event.h"
#include "util/json.h"
#include "util/json_doc.h"

namespace sorn::client {

// "wss://" -> "https://", then "ws://" -> "http://" (anywhere, case-sensitive); trailing "/" removed.
std::string normalize_relay_url(std::string_view url);

inline bool resp_was_success(std::uint16_t status) { return status >= 200 && status <= 299; }

// "Nostr " + standard base64 (with padding) of a kind 27235 event: u, method, nonce, and payload when a body
// is given. A fresh event (nonce, created_at) on every call.
std::string sign_nip98(const nostr::SecretKey& key, std::string_view method, std::string_view url,
                       const std::string* body);

// True when a stored event's write may have reached the relay, judging by the error that ended an attempt.
bool is_stored_event_exhaustion_ambiguous(const ClientError& e);

// What submit_event hands back on a success status.
struct SubmitReply {
  std::string body;  // the relay's reply text, unchanged but for a leading byte-order mark dropped
  // An earlier attempt of this same signed event may have reached the relay (timeout, lost reply, 502-504).
  bool earlier_attempt_ambiguous = false;
  std::string event_id = {};  // the id of the event submitted
  WriteReply read = {};       // the body as read_write_reply read it, once, for event_id
  // An accepted duplicate answer that no earlier attempt explains is checked by asking the relay for the
  // event by its id: whether it holds it. None when no such check was made.
  std::optional<bool> held_by_relay = std::nullopt;

  // A reply to the event event_id, read.
  static SubmitReply of(std::string body, bool earlier_attempt_ambiguous, std::string event_id);
  // True when the reply reports a duplicate ("duplicate" or "duplicate:...", accepted or not) and an
  // earlier attempt explains it: the event is stored, and that is success, not a conflict.
  bool is_own_duplicate() const;
  // True when the reply is a readable duplicate answer ("duplicate" or "duplicate:...", accepted or not).
  bool is_duplicate() const;
  // An accepted duplicate that nothing of ours explains, and the relay does not hold our event: another
  // version won (at the same second, the lower id), and the write did not take effect.
  bool lost_to_another_version() const { return held_by_relay == false; }
};

// The elements of the pages of a paged query, in the order received; each view lives in the page it came
// from, which the list keeps. Nothing is held per element but its place on its page's tape.
class PagedEvents {
 public:
  class Iter {
   public:
    json::View operator*() const { return *at_; }
    Iter& operator++() {
      ++at_;
      settle();
      return *this;
    }
    bool operator==(const Iter& o) const { return page_ == o.page_ && (page_ == end_page() || at_ == o.at_); }
    bool operator!=(const Iter& o) const { return !(*this == o); }

   private:
    friend class PagedEvents;
    Iter(const std::vector<json::Doc>* pages, std::size_t page) : pages_(pages), page_(page) {
      enter();
      settle();
    }
    std::size_t end_page() const { return pages_->size(); }
    void enter() {
      const json::View::Range r =
          page_ < end_page() ? (*pages_)[page_].root().elements() : json::View().elements();
      at_ = r.begin();
      end_ = r.end();
    }
    // Past a page's last element, on to the next page that has one.
    void settle() {
      while (page_ < end_page() && at_ == end_) {
        ++page_;
        enter();
      }
    }
    const std::vector<json::Doc>* pages_;
    std::size_t page_;
    json::View::Iter at_ = json::View().elements().begin(), end_ = at_;
  };

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  Iter begin() const { return Iter(&pages_, 0); }
  Iter end() const { return Iter(&pages_, pages_.size()); }
  // The last element received (absent when there is none).
  json::View last() const;
  // The relay stopped handing over pages before a short one (see client/paging.h): events may be missing.
  bool incomplete() const { return incomplete_; }

 private:
  friend class SornClient;
  std::vector<json::Doc> pages_;
  std::size_t size_ = 0;
  bool incomplete_ = false;
};

// Injected into the client so tests neither sleep nor depend on chance.
struct RetryHooks {
  std::function<void(std::chrono::nanoseconds)> sleep;  // default: std::this_thread::sleep_for
  std::function<double()> uniform01;                    // default: thread-local generator, [0, 1)
};

struct ClientOptions {
  // Appended to the relay's message when an authorised request or a submission is refused with 403
  // (the caller's hint about what may be wrong with its credentials); empty: nothing.
  std::string forbidden_note;
  RetryHooks hooks;
};

// A blob on the relay's own origin: its URL and the authority its Blossom "get" authorisation names in
// its "server" tag.
struct MediaLocation {
  std::string url;
  std::string server;
};

// Receives a download's body as it arrives. restart() comes before an attempt after the first, which sends
// the body again from its start. A failure is the text of the error that ends the download (an other error).
struct BodySink {
  std::function<std::optional<std::string>()> restart;
  std::function<std::optional<std::string>(std::string_view)> write;
};

class SornClient {
 public:
  static constexpr int kRetryMaxAttempts = 3;
  static constexpr std::uint32_t kPageSize = 500;

  // Creates the real transport with the given settings (lazily: no connection or TLS work until the first
  // request). base_url must already be normalised; only http:// and https:// URLs are accepted.
  static Result<SornClient> create(std::string base_url, nostr::SecretKey key,
                                   std::optional<nostr::Tag> auth_tag,
                                   std::optional<std::string> auth_tag_header, TransportSettings settings,
                                   ClientOptions options = {});
  // The same with an injected transport (tests, or a caller that shares one).
  static Result<SornClient> create_with(std::string base_url, nostr::SecretKey key,
                                        std::optional<nostr::Tag> auth_tag,
                                        std::optional<std::string> auth_tag_header,
                                        std::shared_ptr<HttpTransport> transport, ClientOptions options = {});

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
  Result<nostr::Event> sign_event(const sdk::UnsignedEvent& ev) const;
  // Same with an explicit creation time (builders that set one).
  Result<nostr::Event> sign_event_at(const sdk::UnsignedEvent& ev, std::int64_t created_at) const;
  // Signs as is: no attestation added, no count.
  Result<nostr::Event> sign_event_unchecked(const sdk::UnsignedEvent& ev) const;

  // The one retry loop: runs attempt(0), attempt(1), attempt(2) until one succeeds or an error is not
  // worth another try; rule(error) says which is and how long to wait first. Each attempt builds its
  // request anew.
  template <class F, class Rule>
  auto with_retry(F&& attempt, Rule&& rule) const -> decltype(attempt(0)) {
    for (int a = 0;; ++a) {
      auto r = attempt(a);
      if (r || a == kRetryMaxAttempts - 1) return r;
      const auto wait = wait_for(rule(r.error()), a);
      if (!wait) return r;
      sleep_for(*wait);
    }
  }
  // The loop under the rule of every request but moderation commands (default_retry_step).
  template <class F>
  auto with_retry_body(F&& attempt) const -> decltype(attempt(0)) {
    return with_retry(std::forward<F>(attempt), default_retry_step);
  }
  // A non-success reply becomes a relay error; a success gives the body text (invalid UTF-8 replaced).
  Result<std::string> handle_response(const HttpResponse& resp) const;
  // The same, moving a valid body out instead of copying it.
  Result<std::string> handle_response(HttpResponse&& resp) const;

  // Reads.
  // GET base+path: the reply text (JSON: one leading byte-order mark dropped, as for a query reply).
  Result<std::string> get_authed(std::string_view path) const;
  // POST /query: the reply text as the relay sent it (invalid UTF-8 replaced, one leading byte-order mark
  // dropped, as fetch().text() drops it), for reads that print what the relay answered. Read it once with
  // read_query_reply (client/replies.h).
  Result<std::string> query_multi(const std::vector<json::Value>& filters) const;
  // The reply as sent, for readers that hold each event to their own check (event_check.h) or must tell
  // the relay's fault from an empty answer: query_multi by the name those places use.
  Result<std::string> query_raw(const std::vector<json::Value>& filters) const {
    return query_multi(filters);
  }
  // Pages through one filter, the cursor taken from the relay's own last event of each full page, by the
  // rules of client/paging.h: without a maximum, at most kPagesMax pages. The events are every page's
  // elements as received; nothing is dropped.
  Result<PagedEvents> query_pages(json::Value filter, std::optional<std::uint32_t> max) const;
  Result<PagedEvents> query_all(json::Value filter) const { return query_pages(std::move(filter), {}); }
  Result<PagedEvents> query_paginated(json::Value filter, std::uint32_t max) const {
    return query_pages(std::move(filter), max);
  }
  // query_all's pages handed to on_page one at a time instead of kept, each read for its events
  // (read_query_events: of each element only what a NIP-01 field uses): memory is what on_page keeps.
  // Incomplete when the relay stopped before a short page.
  Result<PagesEnd> for_each_page(json::Value filter,
                                 const std::function<void(json::View events)>& on_page) const;

  // POST /events. Moderation kinds 9040-9044 take the stricter path. An accepted duplicate answer that no
  // earlier attempt explains is checked with a read of the event by its id (held_by_relay); a failure of
  // that read leaves the write's outcome unknown. The reply's text is read as query_multi hands it over.
  Result<SubmitReply> submit_event(const nostr::Event& ev) const;

  // GET base+path with Accept: application/nostr+json; no authorisation, no x-auth-tag, no retry. The text
  // is handed over as query_multi hands over a query reply.
  Result<std::string> get_public(std::string_view path) const;

  // Blossom upload of a blob of the given class (PUT /upload, then /media/upload on 404/405), authorised
  // for server (the relay's authority, "" for none) and sent with the class's limits. The caller has read
  // the data and checked it against the class.
  Result<BlobDescriptor> upload_blob(std::shared_ptr<const std::string> data, const UploadClass& cls,
                                     std::string_view server) const;

  // Bytes of one blob, under the download's own limits (120 s, 500 MiB).
  Result<std::string> download_media(const MediaLocation& media) const;
  // The same download handed to sink as it arrives instead of being kept.
  Result<void> download_media_into(const MediaLocation& media, const BodySink& sink) const;

 private:
  SornClient() = default;
  Result<std::string> send_authed(const std::string& method, const std::string& url,
                                  const std::shared_ptr<const std::string>& body, const Headers& extra) const;
  Result<BlobDescriptor> upload_series(const std::string& url, const std::shared_ptr<const std::string>& body,
                                       const UploadClass& cls, const std::string& sha256_hex,
                                       std::string_view server) const;
  // A refusal of an authorised request: the message read from the reply (which may be only its first
  // bytes: cut), the forbidden note on 403.
  ClientError relay_error(std::uint16_t status, const std::string& body, bool cut) const;
  Result<SubmitReply> submit_stored_event(std::uint16_t kind, const std::string& url,
                                          const std::shared_ptr<const std::string>& body) const;
  Result<SubmitReply> submit_moderation_event(std::uint16_t kind, const std::string& url,
                                              const std::shared_ptr<const std::string>& body) const;
  // Whether the relay holds the event with this id (of ours, checked as every picked event is).
  Result<bool> holds_event(const std::string& id) const;
  std::optional<std::chrono::nanoseconds> wait_for(const RetryStep& step, int attempt) const;
  // The paging of query_pages and for_each_page: each page read once, then handed to take.
  Result<PagesEnd> read_query_pages(json::Value filter, std::optional<std::uint32_t> max,
                                    json::Reading reading,
                                    const std::function<void(json::Doc page)>& take) const;
  std::chrono::nanoseconds jitter(int attempt) const;
  void sleep_for(std::chrono::nanoseconds d) const;

  std::string base_url_;
  nostr::SecretKey key_;
  nostr::PublicKey pubkey_;
  std::string pubkey_hex_;
  std::optional<nostr::Tag> auth_tag_;
  std::optional<std::string> auth_tag_header_;
  std::shared_ptr<HttpTransport> http_;
  std::string forbidden_note_;
  RetryHooks hooks_;
};

// "Nostr " + URL-safe base64 (no padding) of a kind 24242 "get" event for the blob at media.url, naming
// media.server.
std::string sign_blossom_get(const nostr::SecretKey& key, const MediaLocation& media);

}  // namespace sorn::client
