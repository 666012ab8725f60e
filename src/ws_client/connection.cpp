/*
 * Publishes one Nostr event over a WebSocket. connect opens a frame source; publish_on then waits
 * for the relay's AUTH challenge, answers it with a signed auth event, sends the event and returns
 * the relay's OK for it. Every read goes through next_message, which answers pings and maps frame
 * errors. The waits share a queue (pending_) of messages read while looking for something else,
 * plus a slot for the latest AUTH seen during an OK wait. Each wait ends at the earlier of its own
 * limit and the overall deadline; each send is bounded by the overall deadline alone.
 */
#include "ws_client/connection.h"

#include <algorithm>
#include <string>
#include <utility>

namespace sorn::ws_client {

namespace {

// How long disconnect waits for the Close frame to go out (and for the peer's answer).
constexpr Duration kCloseGrace = std::chrono::seconds(1);

// Now plus the limit, saturating instead of overflowing for limits that reach past the clock's range.
Clock::time_point after(Duration limit) {
  // The room left before max() is compared with the limit first, so now + limit is only computed
  // when it fits.
  const auto now = Clock::now();
  return (Clock::time_point::max() - now > limit) ? now + limit : Clock::time_point::max();
}

// The deadline for one step: limit from now, but never past the overall one; publish_event passes
// max() as overall to get a plain saturating now + limit.
Clock::time_point deadline_after(Duration limit, Clock::time_point overall) {
  return std::min(after(limit), overall);
}

}  // namespace

NostrWsConnection::NostrWsConnection(std::unique_ptr<FrameSource> source, std::string url,
                                     Clock::time_point overall_deadline)
    : source_(std::move(source)), url_(std::move(url)), overall_deadline_(overall_deadline) {}

Expected<NostrWsConnection, WsClientError> NostrWsConnection::connect(std::string_view url,
                                                                      Clock::time_point overall_deadline) {
  // A failed open, such as text that is not a URL, ends connect with the open's error; the URL is
  // kept as given for the auth event.
  auto source = SORN_TRY(open_websocket(url, overall_deadline));
  return NostrWsConnection(std::move(source), std::string(url), overall_deadline);
}

Expected<NostrWsConnection::Step, WsClientError> NostrWsConnection::next_message(
    Clock::time_point deadline, Clock::time_point local, const WsClientError& own,
    std::optional<RelayMessage>& message) {
  // When the whole publish runs out before this wait's own limit, that is what the user hears of.
  auto expired = [&]() -> WsClientError {
    // local is this wait's own end; when the overall deadline is at or before it, the overall
    // limit is what ran out. Example: a 150 ms challenge wait under an overall deadline 40 ms away
    // reports Timeout, not NoAuthChallenge.
    return overall_deadline_ <= local ? WsClientError::timeout() : own;
  };
  // A deadline already passed fails without touching the source.
  if (Clock::now() >= deadline) return unexpected(expired());
  auto frame = source_->read(deadline);
  if (!frame) {
    // Timed out maps to the wait's expiry error, ended to ConnectionClosed, failed to a WebSocket
    // error carrying the source's text.
    switch (frame.error().kind) {
      case FrameError::Kind::TimedOut:
        return unexpected(expired());
      case FrameError::Kind::Ended:
        return unexpected(WsClientError::connection_closed());
      case FrameError::Kind::Failed:
        return unexpected(WsClientError::websocket(frame.error().message));
    }
  }
  switch (frame->type) {
    case Frame::Type::Text: {
      // Recorded before parsing because queue(), called right after this returns Text, charges the
      // queued message with this frame's text size.
      last_text_bytes_ = frame->payload.size();
      // A frame that does not parse as a relay message ends the wait with the parse error; it is
      // not skipped.
      message = SORN_TRY(parse_relay_message(frame->payload));
      return Step::Text;
    }
    case Frame::Type::Ping: {
      // The pong carries the ping's payload and shares the wait's deadline; a ping counts as Skip,
      // so the caller reads on.
      auto sent = source_->write_pong(frame->payload, deadline);
      if (!sent) {
        if (sent.error().kind == FrameError::Kind::TimedOut) return unexpected(expired());
        return unexpected(WsClientError::websocket(sent.error().message));
      }
      return Step::Skip;
    }
    // A Close from the peer ends the wait as ConnectionClosed; no Close is sent back here.
    case Frame::Type::Close:
      return unexpected(WsClientError::connection_closed());
    case Frame::Type::Binary:
    case Frame::Type::Pong:
      return Step::Skip;
  }
  // Reached only for a frame type outside the listed ones.
  return Step::Skip;
}

Expected<std::string, WsClientError> NostrWsConnection::wait_for_auth_challenge(Duration limit) {
  // A challenge saved by wait_for_ok is used first and cleared, so the next call moves on to the
  // queue.
  if (pending_challenge_) {
    std::string challenge = std::move(*pending_challenge_);
    pending_challenge_.reset();
    return challenge;
  }
  // Queued AUTH messages are taken oldest first and other queued messages stay; challenges from
  // the slot or the queue are not held to kMaxChallengeBytes.
  for (auto it = pending_.begin(); it != pending_.end(); ++it) {
    if (auto* auth = std::get_if<relay_message::Auth>(&*it)) {
      std::string challenge = std::move(auth->challenge);
      pending_.erase(it);
      return challenge;
    }
  }
  const auto local = after(limit);
  const auto deadline = std::min(local, overall_deadline_);
  const WsClientError own = WsClientError::no_auth_challenge();
  for (;;) {
    std::optional<RelayMessage> message;
    // Pings, pongs and binary frames loop back to read again; on Text, message is set.
    if (SORN_TRY(next_message(deadline, local, own, message)) != Step::Text) continue;
    if (auto* auth = std::get_if<relay_message::Auth>(&*message)) {
      if (auth->challenge.size() > kMaxChallengeBytes) {
        return unexpected(WsClientError::auth_failed("challenge exceeds 1024 bytes"));
      }
      return std::move(auth->challenge);
    }
    // Any other message is queued for a later wait; going past the queue bound ends this wait with
    // that error.
    if (auto queued = queue(std::move(*message)); !queued) return unexpected(std::move(queued).error());
  }
}

Expected<OkResponse, WsClientError> NostrWsConnection::wait_for_ok(std::string_view event_id,
                                                                   Duration limit) {
  const auto local = after(limit);
  const auto deadline = std::min(local, overall_deadline_);
  for (auto it = pending_.begin(); it != pending_.end(); ++it) {
    // Ids compare as exact text, so an upper-case id does not match a lower-case one.
    if (auto* ok = std::get_if<relay_message::Ok>(&*it); ok != nullptr && ok->ok.event_id == event_id) {
      OkResponse found = std::move(ok->ok);
      pending_.erase(it);
      return found;
    }
  }
  const WsClientError own = WsClientError::timeout();
  for (;;) {
    std::optional<RelayMessage> message;
    if (SORN_TRY(next_message(deadline, local, own, message)) != Step::Text) continue;
    if (auto* ok = std::get_if<relay_message::Ok>(&*message); ok != nullptr && ok->ok.event_id == event_id) {
      return std::move(ok->ok);
    }
    // An AUTH read here replaces any saved challenge and is also queued, so later challenge waits
    // can return it twice: from the slot, then from the queue.
    if (auto* auth = std::get_if<relay_message::Auth>(&*message)) pending_challenge_ = auth->challenge;
    if (auto queued = queue(std::move(*message)); !queued) return unexpected(std::move(queued).error());
  }
}

Expected<void, WsClientError> NostrWsConnection::queue(RelayMessage message) {
  // Each entry costs its frame text plus the variant's size; queued_bytes_ never drops when
  // messages leave pending_, so the bound covers all messages ever queued.
  const std::size_t bytes = last_text_bytes_ + sizeof(RelayMessage);
  // Written as a subtraction so it cannot overflow. Example: with 16,000,000 queued the room is
  // 777,216, so a 1,000,000-byte message fails and is not queued.
  if (bytes > kMaxQueuedBytes - queued_bytes_) {
    return unexpected(WsClientError::websocket("relay sent more than " + std::to_string(kMaxQueuedBytes) +
                                               " bytes of messages while waiting"));
  }
  queued_bytes_ += bytes;
  pending_.push_back(std::move(message));
  return {};
}

Expected<void, WsClientError> NostrWsConnection::send_raw(const json::Value& value) {
  const std::string text = json::dump(value, json::KeyOrder::Sorted);
  // An overall deadline already passed fails as Timeout before anything is written.
  if (Clock::now() >= overall_deadline_) return unexpected(WsClientError::timeout());
  auto sent = source_->write_text(text, overall_deadline_);
  if (!sent) {
    if (sent.error().kind == FrameError::Kind::TimedOut) return unexpected(WsClientError::timeout());
    return unexpected(WsClientError::websocket(sent.error().message));
  }
  return {};
}

Expected<void, WsClientError> NostrWsConnection::authenticate(std::string_view challenge,
                                                              const nostr::SecretKey& key,
                                                              const std::optional<nostr::Tag>& auth_tag,
                                                              Duration ok_limit) {
  // Built from the challenge, the URL given at connect, the key and the optional auth_tag.
  const nostr::Event event = SORN_TRY(build_auth_event(challenge, url_, key, auth_tag));
  json::Value message = json::Value::array();
  message.push("AUTH").push(nostr::to_json(event));
  if (auto sent = send_raw(message); !sent) return unexpected(std::move(sent).error());
  // Matched by the auth event's id; anything else the relay sends meanwhile is queued.
  const OkResponse ok = SORN_TRY(wait_for_ok(event.id, ok_limit));
  // A refusal becomes AuthFailed carrying the relay's message.
  if (!ok.accepted) return unexpected(WsClientError::auth_failed(ok.message));
  return {};
}

Expected<OkResponse, WsClientError> NostrWsConnection::send_event(const nostr::Event& event,
                                                                  Duration ok_limit) {
  json::Value message = json::Value::array();
  message.push("EVENT").push(nostr::to_json(event));
  if (auto sent = send_raw(message); !sent) return unexpected(std::move(sent).error());
  // A refused event is still a successful result; the caller reads accepted.
  return wait_for_ok(event.id, ok_limit);
}

void NostrWsConnection::disconnect() {
  // A moved-from connection has no source, so there is nothing to close; the Close gets at most
  // kCloseGrace, capped by the overall deadline.
  if (!source_) return;
  (void)source_->close(deadline_after(kCloseGrace, overall_deadline_));
}

Expected<OkResponse, WsClientError> publish_on(NostrWsConnection& connection, const nostr::SecretKey& key,
                                               const nostr::Event& event,
                                               const std::optional<nostr::Tag>& auth_tag,
                                               const PublishLimits& limits) {
  // The order is fixed: authenticate needs the challenge, and the event's OK is awaited only after
  // the auth OK.
  const std::string challenge = SORN_TRY(connection.wait_for_auth_challenge(limits.challenge));
  if (auto sent = connection.authenticate(challenge, key, auth_tag, limits.auth_ok); !sent)
    return unexpected(std::move(sent).error());
  OkResponse ok = SORN_TRY(connection.send_event(event, limits.event_ok));
  // Reached only on success; every earlier error returns before it, so a failed publish sends no
  // Close.
  connection.disconnect();
  return ok;
}

Expected<OkResponse, WsClientError> publish_event(std::string_view ws_url, const nostr::SecretKey& key,
                                                  const nostr::Event& event,
                                                  const std::optional<nostr::Tag>& auth_tag,
                                                  Duration overall_limit) {
  // Fixed before connecting, so the connect time counts against overall_limit too.
  const auto overall_deadline = deadline_after(overall_limit, Clock::time_point::max());
  NostrWsConnection connection = SORN_TRY(NostrWsConnection::connect(ws_url, overall_deadline));
  // Default PublishLimits (20 s, 20 s, 30 s), each still capped by the overall deadline.
  return publish_on(connection, key, event, auth_tag);
}

}  // namespace sorn::ws_client
