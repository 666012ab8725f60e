/*
 * Implements the relay client and its helpers: every request gets a freshly signed NIP-98
 * Authorization header, goes through the shared HttpTransport, and handle_response turns the reply
 * into text or a CliError. with_retry_body runs reads and stored-event writes for up to three
 * attempts, waiting as retry_delay decides. Moderation commands use their own loop, which resends
 * only after a connect failure or a "rate-limited:" 429. query_pages moves a paging cursor and
 * filters each page. Stored-event submission records whether an earlier attempt may have reached
 * the relay, so a later duplicate reply can count as success or an error as unknown delivery.
 */
#include "cli/client/sorn_client.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <random>
#include <set>
#include <thread>

#include "nostr/base64.h"
#include "nostr/crypto.h"
#include "nostr/uuid.h"
#include "util/hex.h"
#include "util/utf8.h"

namespace sorn::cli {

namespace {

// The marker parse_retry_hint_text searches for; only its first occurrence is used.
constexpr std::string_view kRetryHint = "retry in ";
// Appended to a 403 message by relay_message_text when SORN_AUTH_TAG is set.
constexpr std::string_view kAuthTagHint =
    " (SORN_AUTH_TAG is set \xE2\x80\x94 it may be stale or revoked; try unsetting it)";
// Upper bound on a relay's retry hint: "retry in 120s" waits 30 s.
constexpr std::uint64_t kHintCapSecs = 30;
// About 31.7 years; create clamps both timeouts to it so a deadline computed from them cannot
// overflow.
constexpr std::uint64_t kMaxTimeoutSecs = 1'000'000'000;

// Kinds 9040 through 9044 inclusive go through submit_moderation_event.
bool is_moderation_kind(std::uint16_t kind) { return kind >= 9040 && kind <= 9044; }
// Retryable for reads and, for stored-event writes, treated as possibly delivered.
bool is_gateway_status(std::uint16_t s) { return s == 502 || s == 503 || s == 504; }

// Certificate and too-large errors are checked first, so they stay final even when the connect or
// timeout flag is also set.
bool is_transient_network(const TransportError& t) {
  using C = TransportError::Class;
  if (t.certificate) return false;
  if (t.too_large) return false;
  return t.connect || t.timeout || t.cls == C::Request || t.cls == C::Body || t.cls == C::Decode;
}

bool is_valid_utf8(std::string_view s) { return utf8::is_valid(s); }

// Set to any value (the empty one too) that is valid text.
bool env_is_set(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr && is_valid_utf8(v);
}

// The transport error's own text: the message and the causes that add something.
std::string transport_text(const TransportError& t) {
  // Drops the fixed prefix that the network error's text begins with, leaving wording that other
  // messages embed after their own prefix.
  static constexpr std::string_view kPrefix = "network error: ";
  std::string text = CliError::network(t).text();
  return text.substr(kPrefix.size());
}

// The shown form of a relay's message: bounded, with the auth-tag hint on a 403 when one is set.
std::string relay_message_text(std::uint16_t status, std::string_view text) {
  std::string message = bounded_relay_text(text);
  if (status == 403 && env_is_set("SORN_AUTH_TAG")) message += kAuthTagHint;
  return message;
}

// An "error" member wins even when it is not a string: {"error":5,"message":"x"} shows the whole
// raw body, and "message" is read only when there is no "error" member.
std::string relay_message(std::uint16_t status, const std::string& body) {
  // Points into body or into parsed; both outlive the call below, which copies it.
  std::string_view message = body;
  auto parsed = json::parse(body);
  if (parsed && parsed->is_object()) {
    if (const json::Value* err = parsed->find("error")) {
      if (err->is_string()) message = err->as_string();
    } else if (const json::Value* msg = parsed->find("message"); msg && msg->is_string()) {
      message = msg->as_string();
    }
  }
  return relay_message_text(status, message);
}

// A body lost in transit gives empty text rather than partial bytes.
std::string response_text(const HttpResponse& resp) {
  return resp.body_error ? std::string() : lossy_utf8(resp.body);
}

double default_uniform01() {
  // Each thread seeds its own generator once, so no locking is needed.
  thread_local std::mt19937_64 gen{std::random_device{}()};
  return std::uniform_real_distribution<double>(0.0, 1.0)(gen);
}

// Insertion order keeps the member order nostr::to_json produced; the result is both the /events
// body and the NIP-98 token's content.
std::string event_json(const nostr::Event& ev) {
  return json::dump(nostr::to_json(ev), json::KeyOrder::Insertion);
}

bool is_duplicate_message(std::string_view m) {
  // Exactly "duplicate" or the "duplicate:" prefix; "duplicates" or "Duplicate" do not match.
  return m == "duplicate" || (m.size() >= 10 && m.substr(0, 10) == "duplicate:");
}

}  // namespace

std::string normalize_relay_url(std::string_view url) {
  // Replaces non-overlapping matches left to right; pos jumps past each match, so replaced text is
  // never scanned again.
  auto replace_all = [](std::string s, std::string_view from, std::string_view to) {
    std::string out;
    std::size_t pos = 0;
    for (;;) {
      const auto hit = s.find(from, pos);
      if (hit == std::string::npos) break;
      out.append(s, pos, hit - pos);
      out += to;
      pos = hit + from.size();
    }
    out.append(s, pos, std::string::npos);
    return out;
  };
  std::string s = replace_all(std::string(url), "wss://", "https://");
  s = replace_all(std::move(s), "ws://", "http://");
  while (!s.empty() && s.back() == '/') s.pop_back();
  return s;
}

std::uint64_t env_duration_secs(const char* name, std::uint64_t default_secs) {
  const char* raw = std::getenv(name);
  if (raw == nullptr || !is_valid_utf8(raw)) return default_secs;
  std::string_view v = raw;
  // A single leading "+" is allowed; "++5" then fails the digit check.
  if (!v.empty() && v.front() == '+') v.remove_prefix(1);
  if (v.empty()) return default_secs;
  // The digit check rejects spaces, signs and exponents that from_chars would otherwise stop at:
  // "1e3" gives the default.
  for (char c : v) {
    if (c < '0' || c > '9') return default_secs;
  }
  std::uint64_t n = 0;
  const auto r = std::from_chars(v.data(), v.data() + v.size(), n);
  // Overflow ("99999999999999999999") and "0" also fall back to the default.
  if (r.ec != std::errc{} || r.ptr != v.data() + v.size() || n == 0) return default_secs;
  return n;
}

CliResult<std::string> sign_nip98(const nostr::SecretKey& key, std::string_view method, std::string_view url,
                                  const std::string* body) {
  // A fresh UUID nonce on each call, so two signatures of the same request differ.
  nostr::Tags tags = {{"u", std::string(url)}, {"method", std::string(method)}, {"nonce", Uuid::v4().str()}};
  // The payload is the hex SHA-256 of the exact body bytes; a null body adds no tag, while an
  // empty body still gets one.
  if (body != nullptr) tags.push_back({"payload", hex::encode(crypto::sha256(*body))});
  const nostr::Event ev = nostr::sign_event(key, nostr::unix_now(), 27235, std::move(tags), "");
  return "Nostr " + base64::encode(event_json(ev));
}

// Attempt 0 waits up to 0.5 s, any later attempt up to 1.5 s: u = 0.4 after attempt 1 gives
// 600,000,000 ns.
std::chrono::nanoseconds jitter_delay(int attempt, double u) {
  const double base = attempt == 0 ? 0.5 : 1.5;
  return std::chrono::nanoseconds(static_cast<std::int64_t>(base * u * 1e9));
}

std::optional<std::uint64_t> parse_retry_hint_text(std::string_view text) {
  const auto at = text.find(kRetryHint);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view rest = text.substr(at + kRetryHint.size());
  std::size_t n = 0;
  while (n < rest.size() && rest[n] >= '0' && rest[n] <= '9') ++n;
  // Digits must be followed at once by "s": "retry in 12s" gives 12, while "retry in 12 s", "retry
  // in 12" and "retry in s" give none.
  if (n == 0 || n == rest.size() || rest[n] != 's') return std::nullopt;
  std::uint64_t value = 0;
  const auto r = std::from_chars(rest.data(), rest.data() + n, value);
  // A number too large for 64 bits gives none.
  if (r.ec != std::errc{}) return std::nullopt;
  return value;
}

bool is_stored_event_exhaustion_ambiguous(const CliError& e) {
  using C = TransportError::Class;
  if (e.kind == CliError::Kind::Network) {
    const auto& t = e.transport;
    // A connect failure is checked before the timeout flag, so it never counts as possibly
    // delivered.
    if (t.connect) return false;
    if (t.timeout) return true;
    return t.cls == C::Request || t.cls == C::Body || t.cls == C::Decode;
  }
  // Among relay errors only 502-504 are ambiguous; a 429 or 400 is not.
  if (e.kind == CliError::Kind::Relay) return is_gateway_status(e.status);
  return false;
}

bool SubmitReply::is_own_duplicate() const {
  // A duplicate reply only means "ours" when an earlier attempt may have stored the event; the
  // "accepted" member is not consulted.
  if (!earlier_attempt_ambiguous) return false;
  auto parsed = json::parse(body);
  if (!parsed || !parsed->is_object()) return false;
  const json::Value* msg = parsed->find("message");
  return msg && msg->is_string() && is_duplicate_message(msg->as_string());
}

// ---- construction and identity ----

CliResult<SornClient> SornClient::create(std::string base_url, nostr::SecretKey key,
                                         std::optional<nostr::Tag> auth_tag,
                                         std::optional<std::string> auth_tag_header) {
  TransportSettings settings;
  // Any value is accepted; beyond about 30 years it is held there, so that deadline arithmetic cannot
  // overflow.
  auto secs = [](std::uint64_t n) {
    return std::chrono::seconds(std::min<std::uint64_t>(n, kMaxTimeoutSecs));
  };
  settings.timeout = secs(env_duration_secs("SORN_TIMEOUT_SECS", 30));
  settings.connect_timeout = secs(env_duration_secs("SORN_CONNECT_TIMEOUT_SECS", 15));
  std::shared_ptr<HttpTransport> http = make_http_transport(settings);
  return create_with(std::move(base_url), std::move(key), std::move(auth_tag), std::move(auth_tag_header),
                     std::move(http));
}

CliResult<SornClient> SornClient::create_with(std::string base_url, nostr::SecretKey key,
                                              std::optional<nostr::Tag> auth_tag,
                                              std::optional<std::string> auth_tag_header,
                                              std::shared_ptr<HttpTransport> transport, RetryHooks hooks) {
  // A null transport is rejected before any field is filled in.
  if (!transport) return unexpected(CliError::other("no HTTP transport"));
  SornClient c;
  c.base_url_ = std::move(base_url);
  // The public key is derived before key is moved into the client.
  c.pubkey_ = key.public_key();
  c.pubkey_hex_ = c.pubkey_.hex();
  c.key_ = std::move(key);
  c.auth_tag_ = std::move(auth_tag);
  // The header is dropped when there is no tag, so x-auth-tag is never sent without the
  // attestation also being in signed events.
  c.auth_tag_header_ = c.auth_tag_ ? std::move(auth_tag_header) : std::nullopt;
  c.http_ = std::move(transport);
  c.hooks_ = std::move(hooks);
  return c;
}

SornClient::SornClient(SornClient&&) noexcept = default;
SornClient& SornClient::operator=(SornClient&&) noexcept = default;
SornClient::~SornClient() = default;  // SecretKey wipes itself

std::optional<std::string> SornClient::auth_tag_owner_hex() const {
  // The owner is the tag's second element; a tag with fewer than two elements gives none.
  if (auth_tag_ && auth_tag_->size() > 1) return (*auth_tag_)[1];
  return std::nullopt;
}

void SornClient::with_auth_tag(HttpRequest& req) const {
  if (auth_tag_header_) req.headers.emplace_back("x-auth-tag", *auth_tag_header_);
}

// ---- signing ----

CliResult<nostr::Event> SornClient::sign_event(const sdk::UnsignedEvent& ev) const {
  return sign_event_at(ev, nostr::unix_now());
}

CliResult<nostr::Event> SornClient::sign_event_at(const sdk::UnsignedEvent& ev,
                                                  std::int64_t created_at) const {
  sdk::UnsignedEvent with_tag = ev;
  // The attestation goes after the caller's tags.
  if (auth_tag_) with_tag.tags.push_back(*auth_tag_);
  nostr::Event signed_ev = sdk::sign_unsigned(with_tag, key_, created_at);
  // Counting runs on the signed event, so tags sign_unsigned adds are counted too; with an
  // attestation configured, a caller's own "auth" tag makes the count 2 against an expected 1, and
  // the event is refused.
  const auto found = std::count_if(signed_ev.tags.begin(), signed_ev.tags.end(),
                                   [](const nostr::Tag& t) { return !t.empty() && t[0] == "auth"; });
  const long expected = auth_tag_ ? 1 : 0;
  if (found != expected) {
    return unexpected(CliError::other("event has " + std::to_string(found) +
                                      " auth tags \xE2\x80\x94 expected " + std::to_string(expected) +
                                      "; callers must not add auth tags manually"));
  }
  return signed_ev;
}

CliResult<nostr::Event> SornClient::sign_event_unchecked(const sdk::UnsignedEvent& ev) const {
  return sdk::sign_unsigned(ev, key_, nostr::unix_now());
}

// ---- the retry loop and replies ----

std::chrono::nanoseconds SornClient::jitter(int attempt) const {
  // Clamping keeps a hook's value in [0, 1], so a hook cannot produce a negative or overlong wait.
  const double u = hooks_.uniform01 ? hooks_.uniform01() : default_uniform01();
  return jitter_delay(attempt, std::clamp(u, 0.0, 1.0));
}

void SornClient::sleep_for(std::chrono::nanoseconds d) const {
  // A hook receives every duration, zero included; the real sleep is skipped for zero or less.
  if (hooks_.sleep) {
    hooks_.sleep(d);
  } else if (d.count() > 0) {
    std::this_thread::sleep_for(d);
  }
}

std::optional<std::chrono::nanoseconds> SornClient::retry_delay(const CliError& e, int attempt) const {
  if (e.kind == CliError::Kind::Network) {
    if (is_transient_network(e.transport)) return jitter(attempt);
    return std::nullopt;
  }
  if (e.kind == CliError::Kind::Relay) {
    if (e.status == 429) {
      // A 429 with a hint waits for the hint, capped at 30 s; without one it falls back to jitter.
      if (auto n = parse_retry_hint_text(e.message)) return std::chrono::seconds(std::min(*n, kHintCapSecs));
      return jitter(attempt);
    }
    if (is_gateway_status(e.status)) return jitter(attempt);
  }
  // Any other relay status and any non-transient network error end the loop at once.
  return std::nullopt;
}

CliResult<std::string> SornClient::handle_response(HttpResponse&& resp) const {
  // A reply of tens of megabytes is moved, not copied, when it is valid text (the usual case).
  if (resp_was_success(resp.status) && !resp.body_error && utf8::is_valid(resp.body))
    return std::move(resp.body);
  // The cast selects the const overload rather than calling this one again.
  return handle_response(static_cast<const HttpResponse&>(resp));
}

CliResult<std::string> SornClient::handle_response(const HttpResponse& resp) const {
  if (resp_was_success(resp.status)) {
    // A success status whose body was lost is a network error, not an empty answer.
    if (resp.body_error) return unexpected(CliError::network(*resp.body_error));
    return lossy_utf8(resp.body);
  }
  // For a failure status a lost body gives an empty message.
  return unexpected(CliError::relay(resp.status, relay_message(resp.status, response_text(resp))));
}

CliResult<std::string> SornClient::send_authed(const std::string& method, const std::string& url,
                                               const std::shared_ptr<const std::string>& body,
                                               const Headers& extra) const {
  // Signed per call, so each retry attempt carries a new nonce and creation time.
  auto auth = sign_nip98(key_, method, url, body.get());
  if (!auth) return unexpected(std::move(auth).error());
  HttpRequest req;
  req.method = method;
  req.url = url;
  // Header order: Authorization, then the caller's extra headers, then x-auth-tag.
  req.headers.emplace_back("Authorization", std::move(*auth));
  for (const auto& h : extra) req.headers.push_back(h);
  with_auth_tag(req);
  // The shared body lets every attempt reuse the same bytes without a copy.
  req.body = body;
  auto resp = http_->send(req);
  if (!resp) return unexpected(CliError::network(std::move(resp).error()));
  return handle_response(std::move(*resp));
}

// ---- reads ----

CliResult<std::string> SornClient::get_authed(std::string_view path) const {
  const std::string url = base_url_ + std::string(path);
  // The lambda captures url by reference, which holds because with_retry_body runs it before
  // returning.
  return with_retry_body([&](int) { return send_authed("GET", url, nullptr, {}); });
}

CliResult<std::string> SornClient::query_multi(const std::vector<json::Value>& filters) const {
  auto reply = query_unchecked(filters);
  // A relay may answer with events nobody asked for (another author, kind or channel); no command
  // should read them as the answer to its question.
  if (reply) drop_unmatched_events(*reply, FilterCheck(filters));
  return reply;
}

CliResult<EventList> SornClient::query_events(const std::vector<json::Value>& filters) const {
  auto reply = query_multi(filters);
  if (!reply) return unexpected(std::move(reply).error());
  auto list = EventList::parse(std::move(*reply));
  if (!list) return unexpected(CliError::other("failed to parse query response: " + list.error().message));
  return std::move(*list);
}

CliResult<std::string> SornClient::query_unchecked(const std::vector<json::Value>& filters) const {
  // The body is built once with sorted keys and shared by all attempts.
  auto body = std::make_shared<const std::string>(
      json::dump(json::Value(json::Array(filters)), json::KeyOrder::Sorted));
  const std::string url = base_url_ + "/query";
  const Headers extra = {{"Content-Type", "application/json"}};
  return with_retry_body([&](int) { return send_authed("POST", url, body, extra); });
}

CliResult<std::vector<json::Value>> SornClient::query_pages(json::Value filter,
                                                            std::optional<std::uint32_t> max) const {
  std::vector<json::Value> result;
  // A maximum of zero returns an empty list without any request.
  if (max && *max == 0) return result;
  // A non-object filter is replaced by an empty one, discarding its content.
  if (!filter.is_object()) filter = json::Value::object();
  // The cursor must move back in time (or to an unseen id at the same second); a relay that repeats
  // itself would otherwise keep the loop going for ever.
  std::optional<std::uint64_t> last_until;
  std::set<std::string> ids_at_until;
  for (;;) {
    std::uint32_t page_size = kPageSize;
    // The last page asks only for the remainder: a maximum of 1,200 requests 500, 500, then 200.
    if (max) page_size = std::min<std::uint64_t>(kPageSize, *max - result.size());
    // Any "limit" already in the filter, the caller's included, is removed before the page size is
    // set.
    std::erase_if(filter.as_object(), [](const json::Member& m) { return m.first == "limit"; });
    filter.set("limit", static_cast<unsigned>(page_size));
    // The cursor comes from the relay's own page as sent; the check against the filter comes after.
    auto reply = query_unchecked({filter});
    if (!reply) return unexpected(std::move(reply).error());
    auto parsed = json::parse(*reply);
    if (!parsed)
      return unexpected(CliError::other("failed to parse query response: " + parsed.error().message));
    if (!parsed->is_array()) {
      return unexpected(CliError::other("failed to parse query response: invalid type: expected a sequence"));
    }
    auto& page = parsed->as_array();
    // A short page means the relay has no more, which ends the loop below.
    const bool full = page.size() >= page_size;
    if (full) {
      if (auto moved = advance_query_cursor(filter, page); !moved)
        return unexpected(std::move(moved).error());
    }
    const FilterCheck check({filter});
    // Events failing the check are dropped, yet they still counted towards a full page and fed the
    // cursor.
    for (auto& ev : page) {
      if (check.matches(ev)) result.push_back(std::move(ev));
    }
    if (!full || (max && result.size() >= *max)) return result;

    // On a full page advance_query_cursor has set both "until" and "before_id".
    const std::uint64_t until = filter.find("until")->as_uint();
    const std::string& before_id = filter.find("before_id")->as_string();
    // A cursor that moves forward in time ends the loop rather than repeating pages.
    if (last_until && until > *last_until) return result;
    if (!last_until || until < *last_until) ids_at_until.clear();
    // At an unchanged second, a repeated before_id ends the loop: pages ending at (100, a), (100,
    // b), (100, a) stop at the third.
    if (!ids_at_until.insert(before_id).second) return result;
    last_until = until;
  }
}

// One attempt only, unauthenticated: a transport failure is returned at once.
CliResult<std::string> SornClient::get_public(std::string_view path) const {
  HttpRequest req;
  req.method = "GET";
  req.url = base_url_ + std::string(path);
  req.headers.emplace_back("Accept", "application/nostr+json");
  auto resp = http_->send(req);
  if (!resp) return unexpected(CliError::network(std::move(resp).error()));
  return handle_response(*resp);
}

// ---- submission ----

CliResult<SubmitReply> SornClient::submit_event(const nostr::Event& ev) const {
  const std::string url = base_url_ + "/events";
  auto body = std::make_shared<const std::string>(event_json(ev));
  auto r = is_moderation_kind(ev.kind) ? submit_moderation_event(ev.kind, url, body)
                                       : submit_stored_event(ev.kind, url, body);
  // The id is attached only to a successful reply.
  if (r) r->event_id = ev.id;
  return r;
}

CliResult<SubmitReply> SornClient::submit_stored_event(std::uint16_t kind, const std::string& url,
                                                       const std::shared_ptr<const std::string>& body) const {
  const Headers extra = {{"Content-Type", "application/json"}};
  std::optional<CliError> ambiguous;  // the first attempt that may have stored the event
  auto r = with_retry_body([&](int) {
    auto x = send_authed("POST", url, body, extra);
    // Only the first ambiguous failure is kept; later ones do not replace it.
    if (!x && !ambiguous && is_stored_event_exhaustion_ambiguous(x.error())) ambiguous = x.error();
    return x;
  });
  // The flag stays set even when a later attempt succeeded, which is what is_own_duplicate reads.
  if (r) return SubmitReply{std::move(*r), ambiguous.has_value()};
  CliError e = std::move(r).error();
  auto unknown = [&](const CliError& cause) {
    return CliError::delivery_unknown("stored event (kind " + std::to_string(kind) +
                                      ") outcome unknown after all attempts: " + cause.text());
  };
  // When the final error itself may have delivered the event, it is reported as unknown delivery
  // citing that error.
  if (is_stored_event_exhaustion_ambiguous(e)) return unexpected(unknown(e));
  // An earlier attempt may have stored the event; a later connect failure or rate limit says nothing
  // about that, and reporting it as a plain retryable failure would invite a second copy.
  if (ambiguous && e.retryable()) return unexpected(unknown(*ambiguous));
  return unexpected(std::move(e));
}

CliResult<SubmitReply> SornClient::submit_moderation_event(
    std::uint16_t kind, const std::string& url, const std::shared_ptr<const std::string>& body) const {
  const std::string prefix = "moderation command (kind " + std::to_string(kind) + ") outcome unknown: ";
  for (int a = 0;; ++a) {
    // With three attempts, the last is a == 2.
    const bool last = a == kRetryMaxAttempts - 1;
    // Re-signed on each attempt, as in send_authed.
    auto auth = sign_nip98(key_, "POST", url, body.get());
    if (!auth) return unexpected(std::move(auth).error());
    HttpRequest req;
    req.method = "POST";
    req.url = url;
    req.headers.emplace_back("Authorization", std::move(*auth));
    req.headers.emplace_back("Content-Type", "application/json");
    with_auth_tag(req);
    req.body = body;
    auto resp = http_->send(req);
    if (!resp) {
      TransportError t = std::move(resp).error();
      using C = TransportError::Class;
      // A connect failure is resent after jitter, unless it is the last attempt or a certificate
      // refusal.
      if (t.connect) {
        // A refused certificate is final: nothing was sent, and the next attempt meets the same one.
        if (last || t.certificate) return unexpected(CliError::network(std::move(t)));
        sleep_for(jitter(a));
        continue;
      }
      // These may have reached the relay, so they end at once as unknown delivery rather than risk
      // a second command.
      if (t.timeout || t.cls == C::Request || t.cls == C::Body || t.cls == C::Decode) {
        return unexpected(CliError::delivery_unknown(prefix + transport_text(t)));
      }
      // Any other transport failure is reported as it is.
      return unexpected(CliError::network(std::move(t)));
    }
    const std::uint16_t status = resp->status;
    if (status == 429) {
      const std::string text = response_text(*resp);
      // The prefix check runs on the "error" or "message" field when there is one, else on the raw
      // text.
      const std::string message = extract_relay_message_field(text).value_or(text);
      // A 429 that does not start with "rate-limited:" ends at once as unknown delivery.
      if (message.rfind("rate-limited:", 0) != 0)
        return unexpected(CliError::delivery_unknown(prefix + "HTTP 429"));
      // On the last attempt a rate limit becomes a relay error with the bounded raw text, without
      // the auth-tag hint.
      if (last) return unexpected(CliError::relay(429, bounded_relay_text(text)));
      if (auto n = parse_retry_hint_text(message)) {
        sleep_for(std::chrono::seconds(std::min(*n, kHintCapSecs)));
      } else {
        sleep_for(jitter(a));
      }
      continue;
    }
    if (is_gateway_status(status)) {
      return unexpected(CliError::delivery_unknown(prefix + "HTTP " + std::to_string(status)));
    }
    // A lost body with a non-gateway status is unknown delivery, success status included.
    if (resp->body_error) {
      return unexpected(
          CliError::delivery_unknown(prefix + "response body lost: " + transport_text(*resp->body_error)));
    }
    std::string text = lossy_utf8(resp->body);
    // A success here always sets earlier_attempt_ambiguous to false: each earlier attempt ended in
    // a connect failure or a "rate-limited:" 429.
    if (resp_was_success(status)) return SubmitReply{std::move(text), false};
    return unexpected(CliError::relay(status, relay_message(status, text)));
  }
}

}  // namespace sorn::cli
