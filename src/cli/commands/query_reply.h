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
#include "util/json_doc.h"
#include "util/json_out.h"

namespace sorn::cli::commands {

// The elements of a query reply that is a JSON array, read once. A reply that is not JSON, or another
// JSON value, has no elements (parsed() tells which). The views live as long as this object.
class ReplyEvents {
 public:
  // `reply` comes from the client, which has checked its UTF-8.
  explicit ReplyEvents(std::string reply);
  ReplyEvents(ReplyEvents&&) noexcept = default;
  ReplyEvents& operator=(ReplyEvents&&) noexcept = default;

  // The reply was JSON (error() holds the reader's message otherwise).
  bool parsed() const { return doc_.has_value(); }
  const std::string& error() const { return error_; }
  // The reply was a JSON array.
  bool is_array() const { return doc_ && doc_->root().is_array(); }

  const std::vector<json::View>& events() const { return events_; }
  std::size_t size() const { return events_.size(); }
  bool empty() const { return events_.empty(); }
  json::View operator[](std::size_t i) const { return events_[i]; }
  std::vector<json::View>::const_iterator begin() const { return events_.begin(); }
  std::vector<json::View>::const_iterator end() const { return events_.end(); }

 private:
  std::optional<json::Doc> doc_;
  std::string error_;
  std::vector<json::View> events_;
};

// The members of an event that the read commands use, found in one walk over the object; the last of
// repeated keys counts, as json::Value::find has it. All absent for an element that is not an object.
struct EventFields {
  json::View id, pubkey, created_at, kind, tags, content;
  explicit EventFields(json::View event);
};

// A query reply whose every element must be a NIP-01 event (the typed reading of notes, repositories
// and projects): the events as views, each checked as nostr::event_from_json reads it. Not JSON, not an
// array, or an element that is no event: "failed to parse relay response: <reason>". Only the events a
// command keeps are then made typed, so a large reply is never held twice.
CliResult<ReplyEvents> checked_events(std::string reply);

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

// A read's whole output for a reply of events: the list in the given order; a reply that is not a JSON
// array prints "[]".
void print_event_list(std::string reply, EventOrder order, OutputFormat format);

}  // namespace sorn::cli::commands
