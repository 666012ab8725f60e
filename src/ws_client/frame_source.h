// The frame-level side of a WebSocket connection, behind an interface so that the publisher's wait and
// queue logic can be tested without sockets. The real one (Boost.Beast over TCP or TLS) is made by
// open_websocket in connection.h.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "util/expected.h"

namespace sorn::ws_client {

using Clock = std::chrono::steady_clock;

struct Frame {
  enum class Type { Text, Binary, Ping, Pong, Close };
  Type type = Type::Text;
  std::string payload;
};

struct FrameError {
  enum class Kind {
    TimedOut,  // the deadline passed first; the source is unusable afterwards
    Ended,     // the peer closed the connection or the stream ended
    Failed,    // any other send or receive failure; message says what
  };
  Kind kind = Kind::Failed;
  std::string message;
};

class FrameSource {
 public:
  virtual ~FrameSource() = default;
  // The next frame, waiting at most until the deadline. A source that answers pings itself (as the
  // real one does) never hands out Ping frames.
  virtual Expected<Frame, FrameError> read(Clock::time_point deadline) = 0;
  virtual Expected<void, FrameError> write_text(std::string_view text, Clock::time_point deadline) = 0;
  virtual Expected<void, FrameError> write_pong(std::string_view payload, Clock::time_point deadline) = 0;
  // A Close frame without status code or reason.
  virtual Expected<void, FrameError> close(Clock::time_point deadline) = 0;
};

}  // namespace sorn::ws_client
