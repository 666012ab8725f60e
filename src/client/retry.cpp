/*
 * Decides after a failed attempt whether to stop or to retry after a random or a fixed wait, and
 * sizes both waits. Network errors are judged by their transport flags and relay errors by status.
 * A 429 waits for the error's retry_after_secs, capped, and parse_retry_hint_text reads such a
 * hint from text.
 */
#include "client/retry.h"

#include <algorithm>
#include <charconv>

namespace sorn::client {

namespace {

constexpr std::string_view kRetryHint = "retry in ";
constexpr std::uint64_t kHintCapSecs = 30;

bool is_gateway_status(std::uint16_t s) { return s == 502 || s == 503 || s == 504; }

bool is_transient_network(const TransportError& t) {
  using C = TransportError::Class;
  // Checked before the connect and timeout flags, so a refused certificate or an oversized body is
  // final even when those are set.
  if (t.certificate) return false;
  if (t.too_large) return false;
  return t.connect || t.timeout || t.cls == C::Request || t.cls == C::Body || t.cls == C::Decode;
}

RetryStep after_rate_limit(const ClientError& e) {
  if (e.retry_after_secs)
    return RetryStep::after(std::chrono::seconds(std::min(*e.retry_after_secs, kHintCapSecs)));
  return RetryStep::jitter();
}

}  // namespace

RetryStep default_retry_step(const ClientError& e) {
  if (e.kind == ClientError::Kind::Network) {
    return is_transient_network(e.transport) ? RetryStep::jitter() : RetryStep::stop();
  }
  if (e.kind == ClientError::Kind::Relay) {
    if (e.status == 429) return after_rate_limit(e);
    if (is_gateway_status(e.status)) return RetryStep::jitter();
  }
  return RetryStep::stop();
}

RetryStep moderation_retry_step(const ClientError& e) {
  if (e.kind == ClientError::Kind::Network) {
    // Nothing was sent; a refused certificate would be met again.
    return e.transport.connect && !e.transport.certificate ? RetryStep::jitter() : RetryStep::stop();
  }
  if (e.kind == ClientError::Kind::Relay && e.status == 429) return after_rate_limit(e);
  return RetryStep::stop();
}

std::chrono::nanoseconds jitter_delay(int attempt, double u) {
  const double base = attempt == 0 ? 0.5 : 1.5;
  // u = 0.999999 gives 499999500 ns on attempt 0 and 1499998500 ns on any later attempt.
  return std::chrono::nanoseconds(static_cast<std::int64_t>(base * u * 1e9));
}

std::optional<std::uint64_t> parse_retry_hint_text(std::string_view text) {
  const auto at = text.find(kRetryHint);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view rest = text.substr(at + kRetryHint.size());
  std::size_t n = 0;
  while (n < rest.size() && rest[n] >= '0' && rest[n] <= '9') ++n;
  // The n == rest.size() test keeps rest[n] in range: "retry in 12" ends there, and "retry in 2 s"
  // has a space before the s, so both give none.
  if (n == 0 || n == rest.size() || rest[n] != 's') return std::nullopt;
  std::uint64_t value = 0;
  const auto r = std::from_chars(rest.data(), rest.data() + n, value);
  if (r.ec != std::errc{}) return std::nullopt;
  return value;
}

}  // namespace sorn::client
