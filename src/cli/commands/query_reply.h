// Query replies as the read commands read and print them: the reply read once into a json::Doc, the
// events as views into it, and their members written straight from the reply's text.
//
// Nothing here builds a json::Value tree: a reply of tens of megabytes costs its own size and about a
// third more, and the printed text comes out through one buffered writer (cli/output.h). The printed
// forms are those of json::dump over json::Value: strings escaped the same way, numbers in the same form,
// generic objects with their keys in ascending byte order.
#pragma once

#include <cstdint>
#include <functional>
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

// What the rows of a read carry of each element of the reply: its tags written whole as sent (the lists of
// events), or only strings and numbers taken from it (every other row). A value nested past the depth bound
// (json::View::holds_deep) is what no output can carry: it spoils an element only where the row would
// write it, so only in the last copy of its tags, and only for rows that carry them.
enum class RowCarries { Tags, Scalars };

// The elements of a query reply as the read commands print them: every element, as the relay sent it
// (what a NIP-01 field uses of it), but one whose printed form would hold a value nested past the depth
// bound, which no output can carry: such elements are left out and counted (note_left_out). A string with an
// unpaired surrogate is written back with the escape (json::write_string). The views live as long as this
// object, which holds the reply's Doc and the places of the few elements left out: nothing per element.
class ReplyEvents {
 public:
  static CliResult<ReplyEvents> read(std::string reply, const ReplyErrors& errors = kQueryReplyErrors,
                                     RowCarries carries = RowCarries::Tags);
  // For a reply already read as an array.
  ReplyEvents(json::Doc doc, RowCarries carries);
  ReplyEvents(ReplyEvents&&) noexcept = default;
  ReplyEvents& operator=(ReplyEvents&&) noexcept = default;

  // The elements kept, in the relay's order.
  class Iter {
   public:
    json::View operator*() const { return *at_; }
    Iter& operator++() {
      ++at_;
      skip();
      return *this;
    }
    bool operator==(const Iter& o) const { return at_ == o.at_; }
    bool operator!=(const Iter& o) const { return at_ != o.at_; }

   private:
    friend class ReplyEvents;
    Iter(json::View::Iter at, json::View::Iter end, const std::uint32_t* left_out)
        : at_(at), end_(end), left_out_(left_out) {
      skip();
    }
    void skip() {
      while (at_ != end_ && left_out_ != nullptr && *left_out_ == (*at_).index()) {
        ++at_;
        ++left_out_;
      }
    }
    json::View::Iter at_, end_;
    const std::uint32_t* left_out_;  // the next element left out, in the relay's order (a sentinel ends them)
  };
  Iter begin() const;
  Iter end() const;
  std::size_t size() const { return doc_.root().size() - left_out(); }
  bool empty() const { return size() == 0; }
  // Element i of those kept, walking from the first (for small replies and tests).
  json::View operator[](std::size_t i) const;
  // The value whose place (json::View::index) is given, in this reply.
  json::View at_index(std::uint32_t index) const { return doc_.view_at(index); }
  // Elements left out.
  std::size_t left_out() const { return left_out_.empty() ? 0 : left_out_.size() - 1; }
  // The reply's array itself, every element as received.
  json::View root() const { return doc_.root(); }
  // The one line on standard error that says so, when any was (note_left_out).
  void note_left_out() const;

 private:
  json::Doc doc_;
  std::vector<std::uint32_t> left_out_;  // places of the elements left out, ascending, then a sentinel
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

// created_at as an unsigned integer: a non-negative integer by its value (json::integer_value: 1.7e9 is
// 1700000000), else 0 (missing, negative, fractional, beyond 2^53, not a number). The key of the stable
// time orders.
std::uint64_t uint_or_zero(json::View v);
// The same as a signed integer (event_created_at).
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

// The events ordered by created_at (uint_or_zero), stable: equal times keep the relay's order. Only the
// elements with a time sort, by 16 bytes each; the others (no object, no created_at, 0) keep their places
// at the front (oldest first) or the back (newest first) and cost nothing.
void for_each_ordered(const ReplyEvents& events, EventOrder order, const std::function<void(json::View)>& f);

// One line: the events as normalize_events writes them (json format) or their compact objects (compact
// format), in the given order.
void write_event_list(json::Out& out, const ReplyEvents& events, EventOrder order, OutputFormat format);

// A read's whole output for a reply of events: the list in the given order. A reply that is not a JSON
// array is the client library's error.
CliResult<void> print_event_list(std::string reply, EventOrder order, OutputFormat format);

}  // namespace sorn::cli::commands
