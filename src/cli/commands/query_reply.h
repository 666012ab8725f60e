// Query replies as the read commands read and print them: the reply read once into a json::Doc, the
// events as views into it, and their members written straight from the reply's text.
//
// Nothing here builds a json::Value tree: a reply of tens of megabytes costs its own size and about a
// third more, and the printed text comes out through one buffered writer (cli/output.h). The printed
// forms are those of json::dump over json::Value: strings escaped the same way, numbers in the same form,
// generic objects with their keys in ascending byte order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/error.h"
#include "cli/output_format.h"
#include "nostr/event.h"
#include "util/json_doc.h"
#include "util/json_out.h"

namespace sorn::cli::commands {

// How a command names a query reply it cannot read: `prefix` and the reader's message for text that is
// not JSON, is cut short or breaks the reader's bounds; `not_array`, the whole message, for JSON of another
// kind than the array a query answers.
struct ReplyErrors {
  std::string_view prefix;
  std::string_view not_array;
};
// The client library's: "failed to parse query response: {}".
inline constexpr ReplyErrors kQueryReplyErrors{
    "failed to parse query response: ", "failed to parse query response: invalid type: expected a sequence"};

// A query reply read once (client::read_query_reply) as the array a query answers; otherwise the
// command's error for it, and nothing is printed.
CliResult<json::Doc> read_reply_array(std::string reply, const ReplyErrors& errors = kQueryReplyErrors);
// The same, read for its events (client::read_query_events): each element keeps only what a NIP-01 field
// can use, for the readers that check elements as events (picks, lookups, typed reads, records).
CliResult<json::Doc> read_events_array(std::string reply, const ReplyErrors& errors = kQueryReplyErrors);

// A reply that is printed as it was sent (a line feed after it), once it reads as that array: every
// element, whatever it holds, is printed as sent.
CliResult<void> print_reply_as_sent(std::string reply, const ReplyErrors& errors = kQueryReplyErrors);

// The elements of a query reply as the read commands print them: every element, as the relay sent it
// (what a NIP-01 field uses of it), but one that holds a value nested past the depth bound
// (json::kTooDeep), which no output can carry: such elements are left out and counted (note_left_out). A
// string with an unpaired surrogate is written back with the escape (json::write_string). The views live
// as long as this object.
class ReplyEvents {
 public:
  static CliResult<ReplyEvents> read(std::string reply, const ReplyErrors& errors = kQueryReplyErrors);
  // For a reply already read as an array.
  explicit ReplyEvents(json::Doc doc);
  ReplyEvents(ReplyEvents&&) noexcept = default;
  ReplyEvents& operator=(ReplyEvents&&) noexcept = default;

  const std::vector<json::View>& events() const { return events_; }
  std::size_t size() const { return events_.size(); }
  bool empty() const { return events_.empty(); }
  json::View operator[](std::size_t i) const { return events_[i]; }
  std::vector<json::View>::const_iterator begin() const { return events_.begin(); }
  std::vector<json::View>::const_iterator end() const { return events_.end(); }
  // Elements left out.
  std::size_t left_out() const { return left_out_; }
  // The reply's array itself, every element as received.
  json::View root() const { return doc_.root(); }
  // The one line on standard error that says so, when any was (note_left_out).
  void note_left_out() const;

 private:
  json::Doc doc_;
  std::vector<json::View> events_;
  std::size_t left_out_ = 0;
};

// On standard error, when n > 0: "note: left out <n> element(s) of the relay's reply nested more than 512
// levels deep".
void note_left_out(std::size_t n);

// The members of an event that the read commands use, found in one walk over the object; the last of
// repeated keys counts, as json::Value::find has it. All absent for an element that is not an object.
struct EventFields {
  json::View id, pubkey, created_at, kind, tags, content;
  explicit EventFields(json::View event);
};

// The elements of a query reply that read as NIP-01 events (nostr::event_ref_from_json: the typed reading
// of notes, repositories and projects), and how many did not, read for their events (read_events_array):
// an element with a wrong type, upper-case hex or a fractional or out-of-range number in a NIP-01 field
// never makes the others unreadable, and what no field uses is not read at all. A lookup counts such an
// element as absent; a listing counts it on standard error. Only the events a command keeps are then made
// typed, so a large reply is never held twice.
struct TypedEvents {
  json::Doc doc;
  std::vector<json::View> events;
  std::size_t unreadable = 0;
  // The reading of events[i], made again where it is needed rather than kept for every event: a reply of
  // many small events would otherwise hold some 100 bytes more for each.
  nostr::EventRef ref(std::size_t i) const { return *nostr::event_ref_from_json(events[i]); }
};
CliResult<TypedEvents> typed_events(std::string reply, const ReplyErrors& errors);
// "failed to parse relay response: {}", the typed reading's error.
inline constexpr ReplyErrors kTypedReplyErrors{"failed to parse relay response: ",
                                               "failed to parse relay response: expected an array"};

// created_at as an unsigned integer: a non-negative integer, else 0 (missing, negative, fractional, not a
// number). The key of the stable time orders.
std::uint64_t uint_or_zero(json::View v);
// A signed 64-bit integer that is not negative, else 0 (event_created_at).
std::int64_t non_negative_i64_or_zero(json::View v);

// The first tag named `name` (an array whose first element is that string): its second element when that
// is a string, else absent. Absent without such a tag or without a tags array. extract_tag_value's rule.
json::View first_tag_value(json::View event, std::string_view name);
// The same as text, "" when absent.
std::string_view first_tag_text(json::View event, std::string_view name);

// A string written as json::dump writes it, or "" when the view is absent or not a string.
void write_string_or_empty(json::Out& out, json::View v);
// uint_or_zero in decimal.
void write_uint_or_zero(json::Out& out, json::View v);
// A tags member as it was (whatever its type), or [] when absent.
void write_tags_or_empty(json::Out& out, json::View tags);

// normalize_events' object for one element: {"content","created_at","id","kind","pubkey","tags"}.
void write_normalized_event(json::Out& out, const EventFields& f);
// The compact format's object: {"content","created_at","id"}, from the same fields.
void write_compact_event(json::Out& out, const EventFields& f);

enum class EventOrder { AsReceived, OldestFirst, NewestFirst };

// The events ordered by created_at (uint_or_zero), stable: equal times keep the relay's order.
std::vector<json::View> ordered_events(const ReplyEvents& events, EventOrder order);

// One line: the events as normalize_events writes them (json format) or their compact objects (compact
// format), in the given order.
void write_event_list(json::Out& out, const std::vector<json::View>& events, OutputFormat format);

// A read's whole output for a reply of events: the list in the given order. A reply that is not a JSON
// array is the client library's error.
CliResult<void> print_event_list(std::string reply, EventOrder order, OutputFormat format);

}  // namespace sorn::cli::commands
