/*
 * Provides what the commands share: printing a result line, judging a write's relay reply, signing
 * and submitting under that judgement, and reading, choosing, sorting and printing event lists
 * held as JSON values. sign_and_submit and sign_and_submit_at run sign, submit and accepted_reply
 * in that order and stop at the first error. accepted_reply can rewrite the reply's reading in
 * place, so a later normalize_write_response prints an accepted write of ours. The event readers
 * treat a non-object or a missing or bad created_at as 0 and a missing id as "", which
 * pick_newest, sort_events_by_time and event_list_text rely on.
 */
#include "cli/commands/common.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <limits>
#include <string>

#include "cli/commands/replies.h"
#include "cli/output.h"
#include "client/replies.h"
#include "client/sorn_client.h"

namespace sorn::cli::commands {

void print_line(std::string_view text) {
  // A reply printed as received can be tens of megabytes: it is not copied to add the line feed.
  ResultWriter out;
  out.raw(text);
  out.put('\n');
  out.flush();
}

// This is both the default refused prefix and the one is_refusal matches, so a refusal built with
// another prefix is not recognised by is_refusal.
constexpr std::string_view kRejectedPrefix = "relay rejected event: ";
constexpr std::string_view kLostToAnotherVersion =
    "another version written in the same second won at the relay, and this write did not take effect; "
    "the command may be run again";

namespace {

// The body is cut by bounded_relay_text: in the tests a 3,000,000-byte body shows as 1,024
// characters and an ellipsis.
CliError unreadable_reply(const client::SubmitReply& reply) {
  return CliError::other("relay response is not JSON: " + reply.read.problem + " (" +
                         client::bounded_relay_text(reply.body) + ")");
}

CliError refused(std::string_view prefix, std::string_view message) {
  return CliError::other(std::string(prefix) + client::bounded_relay_text(message));
}

}  // namespace

CliResult<void> accepted_reply(client::SubmitReply& reply, std::string_view refused_prefix) {
  using Fault = client::WriteReply::Fault;
  client::WriteReply& read = reply.read;
  // Checked first, so a body that does not parse or repeats a member fails even when it reads as a
  // duplicate our own attempt would explain.
  if (read.fault == Fault::NotJson || read.fault == Fault::Unreadable)
    return unexpected(unreadable_reply(reply));
  // Our own event explains the duplicate: an earlier attempt stored it, whatever the flag says, or the
  // relay holds it.
  if (reply.is_own_duplicate() || (read.fault == Fault::None && reply.held_by_relay == true)) {
    read.accepted = true;
    read.names_write = true;
    // An id the relay named is kept; our own fills it only when none was given.
    if (read.event_id.empty()) read.event_id = reply.event_id;
    return {};
  }
  // A refused write must not look like success to a script that checks the exit status.
  if (!read.accepted) return unexpected(refused(refused_prefix, read.message));
  if (read.fault == Fault::OtherEvent) {
    return unexpected(CliError::other("relay accepted another event than the one sent (" +
                                      client::bounded_relay_text(reply.body) + ")"));
  }
  // Reached only for an accepted reply about our event; in the tests an accepted duplicate with
  // held_by_relay false becomes a Conflict, and with it unset it passes.
  if (reply.lost_to_another_version())
    return unexpected(CliError::conflict(std::string(kLostToAnotherVersion)));
  return {};
}

// The WebSocket overload has no fault or duplicate handling: only the accepted flag decides.
CliResult<void> accepted_reply(const client::WriteReply& reply) {
  if (reply.accepted) return {};
  return unexpected(refused(kRejectedPrefix, reply.message));
}

bool is_refusal(const CliError& e) {
  // `rfind(prefix, 0) == 0` is a starts-with test.
  return e.kind == CliError::Kind::Other && e.message.rfind(kRejectedPrefix, 0) == 0;
}

CliResult<client::SubmitReply> sign_and_submit(const client::SornClient& client, const sdk::UnsignedEvent& ev) {
  // Each SORN_TRY returns its error at once, so a refused reply is never handed back as a result.
  auto signed_ev = SORN_TRY(client.sign_event(ev));
  auto reply = SORN_TRY(client.submit_event(signed_ev));
  SORN_TRY(accepted_reply(reply));
  return reply;
}

CliResult<client::SubmitReply> sign_and_submit_at(const client::SornClient& client, const sdk::UnsignedEvent& ev,
                                                  std::int64_t created_at) {
  auto signed_ev = SORN_TRY(client.sign_event_at(ev, created_at));
  auto reply = SORN_TRY(client.submit_event(signed_ev));
  SORN_TRY(accepted_reply(reply));
  return reply;
}

std::int64_t event_created_at(const json::Value& event) {
  if (!event.is_object()) return 0;
  const json::Value* c = event.find("created_at");
  const auto v = c ? json::integer_value(*c) : std::nullopt;
  // A string "7", a fraction or a negative number all give 0.
  return v && *v > 0 ? *v : 0;
}

std::string_view event_id(const json::Value& event) {
  if (!event.is_object()) return {};
  const json::Value* id = event.find("id");
  // The view points into the event's own string and is valid only while the event is.
  return id && id->is_string() ? std::string_view(id->as_string()) : std::string_view();
}

const json::Value* pick_newest(const std::vector<json::Value>& events,
                               const std::function<bool(const json::Value&)>& keep) {
  const json::Value* best = nullptr;
  for (const auto& ev : events) {
    // Skipped before any comparison, so a non-object never wins over an event.
    if (!ev.is_object() || (keep && !keep(ev))) continue;
    if (!best) {
      best = &ev;
      continue;
    }
    const auto a = event_created_at(ev), b = event_created_at(*best);
    // Ids compare as strings: times 5, 5, 5 with ids cc, aa, bb pick aa.
    if (a > b || (a == b && event_id(ev) < event_id(*best))) best = &ev;
  }
  return best;
}

std::uint64_t event_created_at_u64(const json::Value& event) {
  if (!event.is_object()) return 0;
  return static_cast<std::uint64_t>(event_created_at(event));
}

void sort_events_by_time(std::vector<json::Value>& events, bool newest_first) {
  // stable_sort keeps the relay's order among equal times: newest-first gives e, b, a, … with b
  // and a both at 5.
  std::stable_sort(events.begin(), events.end(), [newest_first](const json::Value& a, const json::Value& b) {
    const auto ta = event_created_at_u64(a), tb = event_created_at_u64(b);
    return newest_first ? ta > tb : ta < tb;
  });
}

std::string event_list_text(const std::vector<json::Value>& events, OutputFormat format) {
  if (format == OutputFormat::Json) return normalize_events(events);
  json::Array out;
  out.reserve(events.size());
  for (const auto& ev : events) {
    const json::Value* content = ev.is_object() ? ev.find("content") : nullptr;
    const json::Value* id = ev.is_object() ? ev.find("id") : nullptr;
    json::Value o = json::Value::object();
    // A missing or non-string field becomes "" (created_at 0); insertion key order at the dump
    // keeps content, created_at, id.
    o.set("content", content && content->is_string() ? content->as_string() : std::string());
    o.set("created_at", static_cast<unsigned long long>(event_created_at_u64(ev)));
    o.set("id", id && id->is_string() ? id->as_string() : std::string());
    out.push_back(std::move(o));
  }
  return json::dump(json::Value(std::move(out)), json::KeyOrder::Insertion);
}

std::int64_t supersede_time(std::int64_t head, std::int64_t now) {
  // Keeps head + 1 from overflowing: at the int64 maximum the head itself is returned.
  if (head == std::numeric_limits<std::int64_t>::max()) return head;
  // For example, head 100 with now 50 or 100 gives 101; with now 500 it gives 500.
  return std::max(now, head + 1);
}

std::int64_t unix_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace sorn::cli::commands
