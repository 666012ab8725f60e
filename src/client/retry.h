// The retry rules: which failed attempt is worth another, and how long to wait before it. The loop that
// applies them is SornClient::with_retry; each kind of request hands it the rule it follows.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

#include "client/error.h"

namespace sorn::client {

// What the loop does after a failed attempt.
struct RetryStep {
  enum class Kind {
    Stop,    // the error is final
    Jitter,  // try again after a random wait (jitter_delay)
    Wait,    // try again after exactly `wait`
  };
  Kind kind = Kind::Stop;
  std::chrono::seconds wait{0};

  static RetryStep stop() { return {}; }
  static RetryStep jitter() { return {Kind::Jitter, {}}; }
  static RetryStep after(std::chrono::seconds d) { return {Kind::Wait, d}; }
};

// The rule of every request but moderation commands: transient transport failures and 502-504 after a
// random wait; 429 after the relay's "retry in <n>s" (at most 30 s), else after a random wait.
RetryStep default_retry_step(const ClientError& e);

// Moderation commands must not run twice: only an attempt that surely did not reach the relay is repeated,
// a failed connection (not a refused certificate) or a "rate-limited:" 429, which the submission hands
// over as a relay error 429; everything else is final.
RetryStep moderation_retry_step(const ClientError& e);

// The wait after failed attempt 0 (up to 0.5 s) or 1 (up to 1.5 s), given u drawn from [0, 1).
std::chrono::nanoseconds jitter_delay(int attempt, double u);

// n from the first "retry in <digits>s" in the text; none otherwise.
std::optional<std::uint64_t> parse_retry_hint_text(std::string_view text);

}  // namespace sorn::client
