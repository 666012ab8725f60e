// The WebSocket publisher: one connection per publish, NIP-42 authentication, one event, its OK.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "nostr/event.h"
#include "nostr/keys.h"
#include "util/expected.h"
#include "util/json.h"
#include "ws_client/error.h"
#include "ws_client/frame_source.h"
#include "ws_client/message.h"

namespace sorn::ws_client {

using Duration = std::chrono::milliseconds;

inline constexpr Duration kAuthChallengeWait = std::chrono::seconds(20);
inline constexpr Duration kAuthOkWait = std::chrono::seconds(20);
inline constexpr Duration kEventOkWait = std::chrono::seconds(30);
inline constexpr std::size_t kMaxChallengeBytes = 1024;
// Relay messages read while waiting for another one are queued up to this many bytes in all (each
// counted as its frame text plus its queue entry); past it the wait fails with
// "WebSocket error: relay sent more than 16777216 bytes of messages while waiting", so that a flood
// of notices cannot fill memory.
inline constexpr std::size_t kMaxQueuedBytes = std::size_t{16} << 20;

// Opens a WebSocket to a "ws://" or "wss://" URL: name resolution, TCP with no-delay, TLS for "wss"
// (the server is verified against the built-in set of public web root certificates, see
// web_roots.h), and the RFC 6455 opening handshake with the URL's host and path, no extra headers.
// Fails with WsClientError::UrlParse when the text is not a URL, WsClientError::WebSocket for every
// other failure, and WsClientError::Timeout when the deadline passes first.
Expected<std::unique_ptr<FrameSource>, WsClientError> open_websocket(std::string_view url,
                                                                     Clock::time_point deadline);

class NostrWsConnection {
 public:
  // Parses the URL and opens the connection (see open_websocket). Every later wait and send of the
  // connection also ends at overall_deadline, with WsClientError::Timeout.
  static Expected<NostrWsConnection, WsClientError> connect(
      std::string_view url, Clock::time_point overall_deadline = Clock::time_point::max());

  // A connection over an already open frame source (tests use a scripted one).
  NostrWsConnection(std::unique_ptr<FrameSource> source, std::string url,
                    Clock::time_point overall_deadline = Clock::time_point::max());

  NostrWsConnection(NostrWsConnection&&) noexcept = default;
  NostrWsConnection& operator=(NostrWsConnection&&) noexcept = default;

  // The pending challenge, else the first queued AUTH, else the next AUTH read within the limit.
  // A challenge read here that is longer than 1,024 bytes fails with
  // "Authentication failed: challenge exceeds 1024 bytes"; no AUTH in time is NoAuthChallenge.
  Expected<std::string, WsClientError> wait_for_auth_challenge(Duration limit);
  // Sends ["AUTH", kind 22242 event] and waits for its OK; an OK with accepted false is AuthFailed.
  Expected<void, WsClientError> authenticate(std::string_view challenge, const nostr::SecretKey& key,
                                             const std::optional<nostr::Tag>& auth_tag,
                                             Duration ok_limit = kAuthOkWait);
  // Sends ["EVENT", event] and returns its OK, accepted or not.
  Expected<OkResponse, WsClientError> send_event(const nostr::Event& event, Duration ok_limit = kEventOkWait);
  // The first queued OK for this id (exact text), else the next one read within the limit; every
  // other message read meanwhile is queued (an AUTH also becomes the pending challenge).
  Expected<OkResponse, WsClientError> wait_for_ok(std::string_view event_id, Duration limit);
  // The value in compact form, object keys in ascending order, as one text frame.
  Expected<void, WsClientError> send_raw(const json::Value& value);
  // A Close frame without status code or reason; failures are ignored.
  void disconnect();

  const std::string& url() const { return url_; }
  const std::deque<RelayMessage>& pending_messages() const { return pending_; }
  const std::optional<std::string>& pending_challenge() const { return pending_challenge_; }

 private:
  enum class Step { Text, Skip };
  // Reads one frame until the deadline and deals with control frames; on Text the frame's message
  // is parsed into `message`. `own` is the error for this wait's own limit running out.
  Expected<Step, WsClientError> next_message(Clock::time_point deadline, Clock::time_point local,
                                             const WsClientError& own, std::optional<RelayMessage>& message);
  // Queues a message read by next_message, within kMaxQueuedBytes.
  Expected<void, WsClientError> queue(RelayMessage message);

  std::unique_ptr<FrameSource> source_;
  std::deque<RelayMessage> pending_;
  std::size_t queued_bytes_ = 0;     // all ever queued on this connection
  std::size_t last_text_bytes_ = 0;  // the text of the frame next_message parsed last
  std::string url_;
  std::optional<std::string> pending_challenge_;
  Clock::time_point overall_deadline_;
};

struct PublishLimits {
  Duration challenge = kAuthChallengeWait;
  Duration auth_ok = kAuthOkWait;
  Duration event_ok = kEventOkWait;
};

// The publish on an open connection: wait for the challenge, authenticate, send the event, disconnect.
// Any failure ends it at once and the connection is dropped without a Close frame.
Expected<OkResponse, WsClientError> publish_on(NostrWsConnection& connection, const nostr::SecretKey& key,
                                               const nostr::Event& event,
                                               const std::optional<nostr::Tag>& auth_tag,
                                               const PublishLimits& limits = {});

// connect, then publish_on, all within overall_limit (WsClientError::Timeout when it passes first).
// The event goes out unchanged; the result is the relay's OK for it, accepted or not.
Expected<OkResponse, WsClientError> publish_event(std::string_view ws_url, const nostr::SecretKey& key,
                                                  const nostr::Event& event,
                                                  const std::optional<nostr::Tag>& auth_tag,
                                                  Duration overall_limit);

}  // namespace sorn::ws_client
