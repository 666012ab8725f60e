/*
 * Sends the client's requests to the relay's HTTP API and turns each reply into text or a
 * ClientError. Every authorised request is freshly signed with a NIP-98 header, gets x-auth-tag
 * when one is configured, and goes through the shared transport; handle_response then sorts the
 * outcome. with_retry repeats attempts, and its waits come from wait_for, jitter and sleep_for,
 * which use the injected hooks when they are set. Paged queries run through read_query_pages,
 * which keeps each page or hands it on. Submission sends moderation kinds and stored events down
 * separate paths, each tracking whether an earlier attempt may have reached the relay; an accepted
 * duplicate that nothing explains is then checked with holds_event.
 */
#include "client/sorn_client.h"

#include <algorithm>
#include <charconv>
#include <random>
#include <set>
#include <thread>

#include "client/event_check.h"
#include "nostr/base64.h"
#include "nostr/crypto.h"
#include "nostr/uuid.h"
#include "util/hex.h"
#include "util/utf8.h"

namespace sorn::client {

namespace {

// Kinds 9040 through 9044, both ends included, take submit_moderation_event's stricter path.
bool is_moderation_kind(std::uint16_t kind) { return kind >= 9040 && kind <= 9044; }
// Gateway statuses: after one of these, a write's outcome is treated as unknown rather than
// refused.
bool is_gateway_status(std::uint16_t s) { return s == 502 || s == 503 || s == 504; }
// The range [20000, 30000): submit_event skips the holds_event check for these kinds.
bool is_ephemeral_kind(std::uint16_t kind) { return kind >= 20000 && kind < 30000; }

// A reply read as JSON text (a query, a write, the information document) is handed over without one
// leading UTF-8 byte-order mark, as fetch().text() hands it to JSON.parse: only the first, and only at the
// very start, so a second mark still makes the text unreadable. Erased in place: a large reply is not copied.
void drop_byte_order_mark(std::string& text) {
  if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
}

// An error passes through untouched; only a successful reply loses its mark, in place, so the
// string is moved rather than copied.
Result<std::string> json_text(Result<std::string> reply) {
  if (reply) drop_byte_order_mark(*reply);
  return reply;
}

// Text for error messages only: empty when the body could not be read; a cut body goes through
// whole_chars before invalid bytes are replaced.
std::string response_text(const HttpResponse& resp) {
  if (resp.body_error) return {};
  return lossy_utf8(resp.body_cut ? whole_chars(resp.body) : std::string_view(resp.body));
}

double default_uniform01() {
  // One generator per thread, seeded once, so concurrent callers share no state and need no lock;
  // the distribution yields values in [0, 1).
  thread_local std::mt19937_64 gen{std::random_device{}()};
  return std::uniform_real_distribution<double>(0.0, 1.0)(gen);
}

std::string event_json(const nostr::Event& ev) {
  // Insertion order keeps the fields in the order to_json built them; for a submission this same
  // string is both the body and what the NIP-98 payload hash covers.
  return json::dump(nostr::to_json(ev), json::KeyOrder::Insertion);
}

bool is_duplicate_message(std::string_view m) {
  // Matches exactly "duplicate" or anything starting "duplicate:"; "duplicates" and "duplicate "
  // do not match.
  return m == "duplicate" || (m.size() >= 10 && m.substr(0, 10) == "duplicate:");
}

}  // namespace

std::string normalize_relay_url(std::string_view url) {
  auto replace_all = [](std::string s, std::string_view from, std::string_view to) {
    std::string out;
    std::size_t pos = 0;
    for (;;) {
      const auto hit = s.find(from, pos);
      if (hit == std::string::npos) break;
      out.append(s, pos, hit - pos);
      out += to;
      // Scanning resumes after the match, so replaced text is never searched again.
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

std::string sign_nip98(const nostr::SecretKey& key, std::string_view method, std::string_view url,
                       const std::string* body) {
  // A fresh v4 nonce makes two requests for the same URL and method in the same second sign
  // different events.
  nostr::Tags tags = {{"u", std::string(url)}, {"method", std::string(method)}, {"nonce", Uuid::v4().str()}};
  // A null body means no payload tag, while an empty body string still gets one: the hex SHA-256
  // of zero bytes.
  if (body != nullptr) tags.push_back({"payload", hex::encode(crypto::sha256(*body))});
  // Kind 27235 with empty content, stamped with the current time, so a retry is never a replay of
  // the earlier header.
  const nostr::Event ev = nostr::sign_event(key, nostr::unix_now(), 27235, std::move(tags), "");
  return "Nostr " + base64::encode(event_json(ev));
}

bool is_stored_event_exhaustion_ambiguous(const ClientError& e) {
  using C = TransportError::Class;
  if (e.kind == ClientError::Kind::Network) {
    const auto& t = e.transport;
    // A failed connection sent nothing, so nothing can have been stored.
    if (t.connect) return false;
    if (t.timeout) return true;
    // A timeout, or a request, body or decode failure after connecting, may have come after the
    // relay received the write.
    return t.cls == C::Request || t.cls == C::Body || t.cls == C::Decode;
  }
  // Any other relay status is a definite answer; only 502-504 leave the outcome open.
  if (e.kind == ClientError::Kind::Relay) return is_gateway_status(e.status);
  return false;
}

SubmitReply SubmitReply::of(std::string body, bool earlier_attempt_ambiguous, std::string event_id) {
  SubmitReply r{std::move(body), earlier_attempt_ambiguous, std::move(event_id)};
  // Reads r.body, the member the parameter was moved into, and never the moved-from parameter.
  r.read = read_write_reply(r.body, r.event_id);
  return r;
}

bool SubmitReply::is_duplicate() const {
  // Needs a reply read without fault, as a JSON object, with a duplicate message; whether it was
  // accepted is not checked here.
  return read.fault == WriteReply::Fault::None && read.object && is_duplicate_message(read.message);
}

bool SubmitReply::is_own_duplicate() const { return earlier_attempt_ambiguous && is_duplicate(); }

// ---- construction and identity ----

Result<SornClient> SornClient::create(std::string base_url, nostr::SecretKey key,
                                      std::optional<nostr::Tag> auth_tag,
                                      std::optional<std::string> auth_tag_header, TransportSettings settings,
                                      ClientOptions options) {
  std::shared_ptr<HttpTransport> http = make_http_transport(std::move(settings));
  return create_with(std::move(base_url), std::move(key), std::move(auth_tag), std::move(auth_tag_header),
                     std::move(http), std::move(options));
}

Result<SornClient> SornClient::create_with(std::string base_url, nostr::SecretKey key,
                                           std::optional<nostr::Tag> auth_tag,
                                           std::optional<std::string> auth_tag_header,
                                           std::shared_ptr<HttpTransport> transport, ClientOptions options) {
  // Rejected here so that later calls can use http_ without a null check.
  if (!transport) return unexpected(ClientError::other("no HTTP transport"));
  SornClient c;
  c.base_url_ = std::move(base_url);
  // The public key is derived before key is moved into key_.
  c.pubkey_ = key.public_key();
  c.pubkey_hex_ = c.pubkey_.hex();
  c.key_ = std::move(key);
  c.auth_tag_ = std::move(auth_tag);
  // A header without a tag is dropped, so x-auth-tag is only ever sent by a client that also adds
  // the tag to events.
  c.auth_tag_header_ = c.auth_tag_ ? std::move(auth_tag_header) : std::nullopt;
  c.http_ = std::move(transport);
  c.forbidden_note_ = std::move(options.forbidden_note);
  c.hooks_ = std::move(options.hooks);
  return c;
}

SornClient::SornClient(SornClient&&) noexcept = default;
SornClient& SornClient::operator=(SornClient&&) noexcept = default;
SornClient::~SornClient() = default;  // SecretKey wipes itself

std::optional<std::string> SornClient::auth_tag_owner_hex() const {
  // The owner is the tag's second element; a tag holding only its name gives none.
  if (auth_tag_ && auth_tag_->size() > 1) return (*auth_tag_)[1];
  return std::nullopt;
}

void SornClient::with_auth_tag(HttpRequest& req) const {
  if (auth_tag_header_) req.headers.emplace_back("x-auth-tag", *auth_tag_header_);
}

// ---- signing ----

Result<nostr::Event> SornClient::sign_event(const sdk::UnsignedEvent& ev) const {
  return sign_event_at(ev, nostr::unix_now());
}

Result<nostr::Event> SornClient::sign_event_at(const sdk::UnsignedEvent& ev, std::int64_t created_at) const {
  // Works on a copy, so the caller's event is left unchanged; the attestation goes last.
  sdk::UnsignedEvent with_tag = ev;
  if (auth_tag_) with_tag.tags.push_back(*auth_tag_);
  nostr::Event signed_ev = sdk::sign_unsigned(with_tag, key_, created_at);
  // Counts "auth" tags in what was actually signed: one is expected with an attestation and none
  // without. A caller-added tag gives "event has 2 auth tags — expected 1", and the signed event
  // is discarded.
  const auto found = std::count_if(signed_ev.tags.begin(), signed_ev.tags.end(),
                                   [](const nostr::Tag& t) { return !t.empty() && t[0] == "auth"; });
  const long expected = auth_tag_ ? 1 : 0;
  if (found != expected) {
    return unexpected(ClientError::other("event has " + std::to_string(found) +
                                         " auth tags \xE2\x80\x94 expected " + std::to_string(expected) +
                                         "; callers must not add auth tags manually"));
  }
  return signed_ev;
}

Result<nostr::Event> SornClient::sign_event_unchecked(const sdk::UnsignedEvent& ev) const {
  // No attestation is added and no count is made, so the event is signed exactly as given.
  return sdk::sign_unsigned(ev, key_, nostr::unix_now());
}

// ---- the retry loop and replies ----

std::chrono::nanoseconds SornClient::jitter(int attempt) const {
  const double u = hooks_.uniform01 ? hooks_.uniform01() : default_uniform01();
  // The clamp keeps a hook's stray value, such as 1.5 or -0.2, within [0, 1] before jitter_delay
  // sees it.
  return jitter_delay(attempt, std::clamp(u, 0.0, 1.0));
}

void SornClient::sleep_for(std::chrono::nanoseconds d) const {
  if (hooks_.sleep) {
    // A hook receives every delay, zero included; the default skips delays that are not positive.
    hooks_.sleep(d);
  } else if (d.count() > 0) {
    std::this_thread::sleep_for(d);
  }
}

std::optional<std::chrono::nanoseconds> SornClient::wait_for(const RetryStep& step, int attempt) const {
  switch (step.kind) {
    case RetryStep::Kind::Stop:
      // No wait ends the loop, and with_retry returns the last error.
      return std::nullopt;
    case RetryStep::Kind::Jitter:
      return jitter(attempt);
    case RetryStep::Kind::Wait:
      return step.wait;
  }
  // Reached only for a value outside the three enumerators, which is then treated as Stop.
  return std::nullopt;
}

ClientError SornClient::relay_error(std::uint16_t status, const std::string& body, bool cut) const {
  auto member = relay_error_message(body, cut);
  // Without a readable message member, the whole body text is used, bounded.
  std::string message = bounded_relay_text(member ? member->text : body);
  // A message cut short shows that it was, even when what arrived of it is short.
  if (member && member->cut && message.size() == member->text.size()) message += "\xE2\x80\xA6";
  // The note is appended directly, with no separator added.
  if (status == 403) message += forbidden_note_;
  return ClientError::relay(status, std::move(message));
}

Result<std::string> SornClient::handle_response(HttpResponse&& resp) const {
  // A reply of tens of megabytes is moved, not copied, when it is valid text (the usual case).
  if (resp_was_success(resp.status) && !resp.body_error && utf8::is_valid(resp.body))
    return std::move(resp.body);
  // An error status, a lost body or invalid UTF-8 takes the copying path, which replaces invalid
  // bytes.
  return handle_response(static_cast<const HttpResponse&>(resp));
}

Result<std::string> SornClient::handle_response(const HttpResponse& resp) const {
  if (resp_was_success(resp.status)) {
    // A success status whose body was lost is reported as a network error carrying the transport's
    // body error.
    if (resp.body_error) return unexpected(ClientError::network(*resp.body_error));
    return lossy_utf8(resp.body);
  }
  // A refusal becomes a relay error even when its body could not be read; its text is then empty.
  return unexpected(relay_error(resp.status, response_text(resp), resp.body_cut));
}

Result<std::string> SornClient::send_authed(const std::string& method, const std::string& url,
                                            const std::shared_ptr<const std::string>& body,
                                            const Headers& extra) const {
  HttpRequest req;
  req.method = method;
  req.url = url;
  // The header is signed inside each call, so every retry attempt gets its own nonce and time, and
  // the payload hashes the same shared bytes.
  req.headers.emplace_back("Authorization", sign_nip98(key_, method, url, body.get()));
  for (const auto& h : extra) req.headers.push_back(h);
  // The x-auth-tag header goes after Authorization and the extra headers.
  with_auth_tag(req);
  req.body = body;
  auto resp = http_->send(req);
  if (!resp) return unexpected(ClientError::network(std::move(resp).error()));
  return handle_response(std::move(*resp));
}

// ---- reads ----

Result<std::string> SornClient::get_authed(std::string_view path) const {
  const std::string url = base_url_ + std::string(path);
  // The URL is built once; each attempt signs anew, and the mark is dropped only from the final
  // successful reply.
  return json_text(with_retry_body([&](int) { return send_authed("GET", url, nullptr, {}); }));
}

Result<std::string> SornClient::query_multi(const std::vector<json::Value>& filters) const {
  auto body = std::make_shared<const std::string>(
      json::dump(json::Value(json::Array(filters)), json::KeyOrder::Sorted));
  const std::string url = base_url_ + "/query";
  const Headers extra = {{"Content-Type", "application/json"}};
  return json_text(with_retry_body([&](int) { return send_authed("POST", url, body, extra); }));
}

Result<PagesEnd> SornClient::read_query_pages(json::Value filter, std::optional<std::uint32_t> max,
                                              json::Reading reading,
                                              const std::function<void(json::Doc page)>& take) const {
  // Any filter that is not an object is paged as an empty filter.
  if (!filter.is_object()) filter = json::Value::object();
  std::uint64_t collected = 0;
  std::uint32_t page_size = kPageSize;
  auto query = [&](const json::Value& f) {
    page_size = kPageSize;
    // The page size is recomputed for each query: with max 1200, the pages ask for 500, 500, then
    // 200.
    if (max) page_size = static_cast<std::uint32_t>(std::min<std::uint64_t>(kPageSize, *max - collected));
    json::Value paged = f;
    // Any "limit" from the caller is removed so that the page size governs.
    std::erase_if(paged.as_object(), [](const json::Member& m) { return m.first == "limit"; });
    paged.set("limit", static_cast<unsigned>(page_size));
    return query_multi({paged});
  };
  auto read = [&](std::string reply, SeenIds& seen) -> Result<PageFacts> {
    auto page = reading == json::Reading::Events ? read_query_events(std::move(reply))
                                                 : read_query_reply(std::move(reply));
    if (!page)
      return unexpected(ClientError::other("failed to parse query response: " + page.error().message));
    const json::View events = page->root();
    if (!events.is_array())
      return unexpected(ClientError::other("failed to parse query response: " + std::string(kNotAnArray)));
    PageFacts facts;
    json::View last;
    for (const json::View ev : events.elements()) {
      // Only string ids of object elements go into seen, but every element counts toward collected
      // and can be last.
      const json::View id = ev.is_object() ? ev.find("id") : json::View();
      if (id.is_string()) seen.add(id.as_string());
      last = ev;
    }
    collected += events.size();
    // A full page is counted by the relay's elements; a read that has its maximum ends there whatever its
    // last element, and one that does not ends incomplete when that element gives no cursor.
    facts.full = events.size() >= page_size && !(max && collected >= *max);
    // The cursor is read from last before the page is moved to take, because last is a view into
    // that page.
    if (facts.full) facts.next = query_page_cursor(last);
    take(std::move(*page));
    return facts;
  };
  // With a maximum the read ends there; without one, at the page cap.
  return read_pages(std::move(filter), max ? std::nullopt : std::optional<std::uint32_t>(kPagesMax), query,
                    read);
}

Result<PagedEvents> SornClient::query_pages(json::Value filter, std::optional<std::uint32_t> max) const {
  PagedEvents result;
  // A maximum of zero returns an empty, complete result without sending any request.
  if (max && *max == 0) return result;
  auto end = read_query_pages(std::move(filter), max, json::Reading::Reply, [&](json::Doc page) {
    // size_ counts the root elements of each page as it is received.
    result.size_ += page.root().size();
    result.pages_.push_back(std::move(page));
  });
  if (!end) return unexpected(std::move(end).error());
  result.incomplete_ = *end == PagesEnd::Incomplete;
  return result;
}

json::View PagedEvents::last() const {
  for (auto page = pages_.rbegin(); page != pages_.rend(); ++page) {
    const json::View root = page->root();
    // Pages are walked backward, skipping empty ones; there is no last element only when every
    // page is empty.
    if (root.size() > 0) return root.at(root.size() - 1);
  }
  return {};
}

Result<PagesEnd> SornClient::for_each_page(json::Value filter,
                                           const std::function<void(json::View events)>& on_page) const {
  // Without a maximum, paging stops at a short page or at kPagesMax pages; each page is read as
  // Events.
  return read_query_pages(std::move(filter), std::nullopt, json::Reading::Events,
                          [&](json::Doc page) { on_page(page.root()); });
}

Result<std::string> SornClient::get_public(std::string_view path) const {
  HttpRequest req;
  req.method = "GET";
  req.url = base_url_ + std::string(path);
  // No Authorization and no x-auth-tag, and exactly one send with no retry.
  req.headers.emplace_back("Accept", "application/nostr+json");
  auto resp = http_->send(req);
  if (!resp) return unexpected(ClientError::network(std::move(resp).error()));
  return json_text(handle_response(std::move(*resp)));
}

// ---- submission ----

Result<SubmitReply> SornClient::submit_event(const nostr::Event& ev) const {
  const std::string url = base_url_ + "/events";
  auto body = std::make_shared<const std::string>(event_json(ev));
  auto r = is_moderation_kind(ev.kind) ? submit_moderation_event(ev.kind, url, body)
                                       : submit_stored_event(ev.kind, url, body);
  if (!r) return r;
  // The stored path returns no id, so the id is set here and the reply is read again against it,
  // without its mark.
  drop_byte_order_mark(r->body);
  r->event_id = ev.id;
  r->read = read_write_reply(r->body, r->event_id);
  // A relay that answers reads from a cache can let a successor tie the version it replaces and lose:
  // the relay then says "duplicate" of an event it does not hold. Only the event itself tells. Ephemeral
  // events are never held, and a duplicate of them says nothing.
  if (r->earlier_attempt_ambiguous || !r->read.accepted || !r->is_duplicate() || is_ephemeral_kind(ev.kind))
    return r;
  // Reached only for an accepted, non-ephemeral duplicate that no ambiguous attempt explains.
  auto held = holds_event(ev.id);
  if (!held) {
    // A failed lookup leaves the write's outcome unknown rather than surfacing the query's own
    // error.
    return unexpected(ClientError::delivery_unknown(
        "stored event (kind " + std::to_string(ev.kind) +
        ") outcome unknown: the relay answered duplicate, and asking it for the event failed: " +
        held.error().text()));
  }
  r->held_by_relay = *held;
  return r;
}

Result<bool> SornClient::holds_event(const std::string& id) const {
  const std::vector<json::Value> filters = {
      json::Value::object().set("ids", json::Value(json::Array{json::Value(id)}))};
  auto reply = query_raw(filters);
  if (!reply) return unexpected(std::move(reply).error());
  auto events = passing_events(std::move(*reply), EventCheck(filters, Signature::Verified));
  if (!events)
    return unexpected(ClientError::other("failed to parse query response: " + events.error().message));
  // True when at least one event passes the check.
  return !events->empty();
}

Result<SubmitReply> SornClient::submit_stored_event(std::uint16_t kind, const std::string& url,
                                                    const std::shared_ptr<const std::string>& body) const {
  const Headers extra = {{"Content-Type", "application/json"}};
  std::optional<ClientError> ambiguous;  // the first attempt that may have stored the event
  auto r = with_retry_body([&](int) {
    auto x = send_authed("POST", url, body, extra);
    // Only the first ambiguous error is kept; later ones never replace it.
    if (!x && !ambiguous && is_stored_event_exhaustion_ambiguous(x.error())) ambiguous = x.error();
    return x;
  });
  // On success, the reply records whether an earlier attempt may already have stored the event.
  if (r) return SubmitReply{std::move(*r), ambiguous.has_value()};
  ClientError e = std::move(r).error();
  auto unknown = [&](const ClientError& cause) {
    return ClientError::delivery_unknown("stored event (kind " + std::to_string(kind) +
                                         ") outcome unknown after all attempts: " + cause.text());
  };
  // The error that ended the loop may itself hide a stored event.
  if (is_stored_event_exhaustion_ambiguous(e)) return unexpected(unknown(e));
  // An earlier attempt may have stored the event; a later connect failure or rate limit says nothing
  // about that, and reporting it as a plain retryable failure would invite a second copy.
  if (ambiguous && e.retryable()) return unexpected(unknown(*ambiguous));
  // With nothing ambiguous, or a final error that is not retryable, the error is returned as it
  // is.
  return unexpected(std::move(e));
}

Result<SubmitReply> SornClient::submit_moderation_event(
    std::uint16_t kind, const std::string& url, const std::shared_ptr<const std::string>& body) const {
  const std::string prefix = "moderation command (kind " + std::to_string(kind) + ") outcome unknown: ";
  auto unknown = [&](const std::string& why) {
    return unexpected(ClientError::delivery_unknown(prefix + why));
  };
  // Each attempt's failure is either final (an outcome that may hide a stored command is delivery unknown)
  // or one moderation_retry_step repeats: a failed connection, or a "rate-limited:" 429.
  auto attempt = [&](int) -> Result<std::string> {
    HttpRequest req;
    req.method = "POST";
    req.url = url;
    req.headers.emplace_back("Authorization", sign_nip98(key_, "POST", url, body.get()));
    req.headers.emplace_back("Content-Type", "application/json");
    with_auth_tag(req);
    req.body = body;
    auto resp = http_->send(req);
    if (!resp) {
      TransportError t = std::move(resp).error();
      using C = TransportError::Class;
      // The same classes that is_stored_event_exhaustion_ambiguous counts as ambiguous, but here
      // they end the loop at once as delivery unknown.
      if (!t.connect && (t.timeout || t.cls == C::Request || t.cls == C::Body || t.cls == C::Decode))
        return unknown(t.text());
      // A failed connection or any other transport error stays a network error, which
      // moderation_retry_step may repeat.
      return unexpected(ClientError::network(std::move(t)));
    }
    const std::uint16_t status = resp->status;
    if (status == 429) {
      const std::string text = response_text(*resp);
      const auto member = relay_error_message(text, resp->body_cut);
      const std::string& message = member ? member->text : text;
      // rfind at position 0 is a prefix test: a 429 without "rate-limited:" ends the loop as
      // outcome unknown.
      if (message.rfind("rate-limited:", 0) != 0) return unknown("HTTP 429");
      return unexpected(
          ClientError::relay_with_hint(429, bounded_relay_text(text), parse_retry_hint_text(message)));
    }
    if (is_gateway_status(status)) return unknown("HTTP " + std::to_string(status));
    // A lost body makes the outcome unknown on any remaining status, success included.
    if (resp->body_error) return unknown("response body lost: " + resp->body_error->text());
    std::string text = lossy_utf8(resp->body);
    if (resp_was_success(status)) return text;
    return unexpected(relay_error(status, text, resp->body_cut));
  };
  auto r = with_retry(attempt, moderation_retry_step);
  if (!r) return unexpected(std::move(r).error());
  // Every ambiguous failure ends the loop at once, so a success here follows only unambiguous
  // failures.
  return SubmitReply{std::move(*r), false};
}

}  // namespace sorn::client
