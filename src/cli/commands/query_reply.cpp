/*
 * Reads query replies into a json::Doc and prints events as views into it. read_reply_array and
 * read_events_array both pass through array_or_error, which turns a parse failure or a non-array
 * root into the caller's ReplyErrors message. ReplyEvents keeps the Doc and the places of elements
 * whose tags hold a value nested past the depth bound, and its iterator skips those places.
 * for_each_ordered orders the kept elements by created_at, write_event_list writes each through
 * EventFields in the normalised or compact form, and print_event_list chains them, flushes, then
 * notes any elements left out.
 */
#include "cli/commands/query_reply.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "cli/output.h"
#include "client/replies.h"
#include "nostr/event.h"

namespace sorn::cli::commands {

namespace {

// A reading of a reply that must be a JSON array, or the command's error in its family's words.
CliResult<json::Doc> array_or_error(Expected<json::Doc, json::ParseError> doc, const ReplyErrors& errors) {
  // The reader's message follows the prefix, as in "failed to parse query response: " plus that
  // message.
  if (!doc) return unexpected(CliError::other(std::string(errors.prefix) + doc.error().message));
  // not_array is the whole message, with nothing from the reader appended.
  if (!doc->root().is_array()) return unexpected(CliError::other(std::string(errors.not_array)));
  return std::move(*doc);
}

}  // namespace

CliResult<json::Doc> read_reply_array(std::string reply, const ReplyErrors& errors) {
  return array_or_error(client::read_query_reply(std::move(reply)), errors);
}

CliResult<json::Doc> read_events_array(std::string reply, const ReplyErrors& errors) {
  return array_or_error(client::read_query_events(std::move(reply)), errors);
}

CliResult<void> print_reply_as_sent(std::string reply, const ReplyErrors& errors) {
  // Only the root's type is checked here, so the reply is never held as a Doc; the two errors are
  // those of array_or_error.
  const auto type = client::check_query_reply(reply);
  if (!type) return unexpected(CliError::other(std::string(errors.prefix) + type.error().message));
  if (*type != json::Type::Array) return unexpected(CliError::other(std::string(errors.not_array)));
  // A reply printed as received can be tens of megabytes: it is not copied to add the line feed.
  ResultWriter out;
  out.raw(reply);
  out.put('\n');
  // Flushed before returning, so the reply is fully written when the caller goes on.
  out.flush();
  return {};
}

// SORN_TRY passes a read error on unchanged, so a ReplyEvents exists only for an array.
CliResult<ReplyEvents> ReplyEvents::read(std::string reply, const ReplyErrors& errors, RowCarries carries) {
  return ReplyEvents(SORN_TRY(read_reply_array(std::move(reply), errors)), carries);
}

ReplyEvents::ReplyEvents(json::Doc doc, RowCarries carries) : doc_(std::move(doc)) {
  // Only a reply that left a value out can hold one; a row that carries no value whole can print it.
  if (carries != RowCarries::Tags || !doc_.left_out_deep()) return;
  // Elements are walked in the relay's order, so the places recorded are ascending, as Iter::skip
  // needs.
  for (const json::View e : doc_.root().elements()) {
    if (EventFields(e).tags.holds_deep()) left_out_.push_back(e.index());
  }
  // The sentinel follows the last real place, so Iter::skip can always read the next entry;
  // left_out() subtracts it from the count.
  if (!left_out_.empty()) left_out_.push_back(std::numeric_limits<std::uint32_t>::max());
}

ReplyEvents::Iter ReplyEvents::begin() const {
  const json::View::Range all = doc_.root().elements();
  // With nothing left out the pointer is null, and skip returns at once.
  return Iter(all.begin(), all.end(), left_out_.empty() ? nullptr : left_out_.data());
}

ReplyEvents::Iter ReplyEvents::end() const {
  const json::View::Range all = doc_.root().elements();
  // Iterators compare only their position, so the null pointer here does not matter.
  return Iter(all.end(), all.end(), nullptr);
}

// A linear walk: element i costs i + 1 steps past the left-out elements.
json::View ReplyEvents::operator[](std::size_t i) const {
  for (const json::View e : *this) {
    if (i-- == 0) return e;
  }
  // An index past the kept elements gives an absent view.
  return {};
}

void note_left_out(std::size_t n) {
  if (n == 0) return;
  write_stderr("note: left out " + std::to_string(n) +
               " element(s) of the relay's reply nested more than 512 levels deep\n");
}

void ReplyEvents::note_left_out() const { commands::note_left_out(left_out()); }

CliResult<TypedEvents> typed_events(std::string reply, const ReplyErrors& errors) {
  // The reserve uses the element count, an upper bound, since unreadable elements are only
  // counted.
  TypedEvents out{SORN_TRY(read_events_array(std::move(reply), errors)), {}, 0};
  out.events.reserve(out.doc.root().size());
  for (const json::View e : out.doc.root().elements()) {
    if (nostr::event_ref_from_json(e)) {
      out.events.push_back(e);
    } else {
      ++out.unreadable;
    }
  }
  return out;
}

EventFields::EventFields(json::View event) {
  for (const json::View::Member m : event.members()) {
    const std::string_view k = m.key.as_string();
    // The key length picks the one name worth comparing; a repeated key reaches the same
    // assignment again, so its last value stays.
    switch (k.size()) {
      case 2:
        if (k == "id") id = m.value;
        break;
      case 4:
        if (k == "kind") {
          kind = m.value;
        } else if (k == "tags") {
          tags = m.value;
        }
        break;
      case 6:
        if (k == "pubkey") pubkey = m.value;
        break;
      case 7:
        if (k == "content") content = m.value;
        break;
      case 10:
        if (k == "created_at") created_at = m.value;
        break;
      default:
        break;
    }
  }
}

std::int64_t non_negative_i64_or_zero(json::View v) {
  const auto i = json::integer_value(v);
  // Zero, negatives and anything integer_value does not read all give 0, so 0 also stands for "no
  // time" in for_each_ordered.
  return i && *i > 0 ? *i : 0;
}

// The value is never negative, so the cast keeps it as it is.
std::uint64_t uint_or_zero(json::View v) { return static_cast<std::uint64_t>(non_negative_i64_or_zero(v)); }

json::View first_tag_value(json::View event, std::string_view name) {
  const json::View tags = event.find("tags");
  for (const json::View t : tags.elements()) {
    // Empty tags and tags that are not arrays are skipped; they cannot be the first tag of the
    // name.
    if (t.size() == 0 || !t.is_array()) continue;
    const json::View first = t.at(0);
    if (!first.is_string() || first.as_string() != name) continue;
    // The first tag of that name decides, even without a usable value.
    if (t.size() > 1 && t.at(1).is_string()) return t.at(1);
    return {};
  }
  return {};
}

std::string_view first_tag_text(json::View event, std::string_view name) {
  const json::View v = first_tag_value(event, name);
  return v ? v.as_string() : std::string_view();
}

void write_string_or_empty(json::Out& out, json::View v) {
  if (v.is_string()) {
    json::write_string(out, v);
  } else {
    // Absent and non-string values alike are written as the empty string literal.
    out.raw("\"\"");
  }
}

void write_uint_or_zero(json::Out& out, json::View v) { out.number(uint_or_zero(v)); }

void write_tags_or_empty(json::Out& out, json::View tags) {
  if (tags) {
    // The member is written whatever its type, so a tags object or number is printed as received.
    json::write(out, tags);
  } else {
    out.raw("[]");
  }
}

void write_normalized_event(json::Out& out, const EventFields& f) {
  // Keys come in ascending byte order, the order json::dump uses for a generic object.
  out.raw("{\"content\":");
  write_string_or_empty(out, f.content);
  out.raw(",\"created_at\":");
  write_uint_or_zero(out, f.created_at);
  out.raw(",\"id\":");
  write_string_or_empty(out, f.id);
  out.raw(",\"kind\":");
  write_uint_or_zero(out, f.kind);
  out.raw(",\"pubkey\":");
  write_string_or_empty(out, f.pubkey);
  out.raw(",\"tags\":");
  write_tags_or_empty(out, f.tags);
  out.put('}');
}

void write_compact_event(json::Out& out, const EventFields& f) {
  out.raw("{\"content\":");
  write_string_or_empty(out, f.content);
  out.raw(",\"created_at\":");
  write_uint_or_zero(out, f.created_at);
  out.raw(",\"id\":");
  write_string_or_empty(out, f.id);
  out.put('}');
}

void for_each_ordered(const ReplyEvents& events, EventOrder order, const std::function<void(json::View)>& f) {
  if (order == EventOrder::AsReceived) {
    for (const json::View e : events) f(e);
    return;
  }
  const auto time = [](json::View e) { return uint_or_zero(e.find("created_at")); };
  // The elements with a time, by that time and their place: a sort on both is the stable one, without a
  // buffer. Counted first, so that the list holds no spare room.
  struct Keyed {
    std::uint64_t at;
    std::uint32_t index;
  };
  std::size_t timed = 0;
  // The first pass counts the timed elements, so the reserve leaves no spare room in the list.
  for (const json::View e : events) timed += time(e) != 0 ? 1 : 0;
  std::vector<Keyed> keyed;
  keyed.reserve(timed);
  for (const json::View e : events) {
    // Each element is kept only as its time and place, 16 bytes, and found again later through
    // at_index.
    if (const std::uint64_t at = time(e); at != 0) keyed.push_back({at, e.index()});
  }
  const bool newest_first = order == EventOrder::NewestFirst;
  std::sort(keyed.begin(), keyed.end(), [newest_first](const Keyed& a, const Keyed& b) {
    // Equal times fall back to the place, which keeps the relay's order without a stable sort.
    // Example: times 5, 3, 5 at places 0, 1, 2 give places 1, 0, 2 oldest first and 0, 2, 1 newest
    // first.
    if (a.at != b.at) return newest_first ? a.at > b.at : a.at < b.at;
    return a.index < b.index;
  });
  // The untimed ones (time 0) come first oldest first, last newest first, in the relay's order.
  const auto untimed = [&] {
    for (const json::View e : events) {
      if (time(e) == 0) f(e);
    }
  };
  // Untimed elements are emitted in a separate walk, before the sorted ones oldest first and after
  // them newest first.
  if (!newest_first) untimed();
  for (const Keyed& k : keyed) f(events.at_index(k.index));
  if (newest_first) untimed();
}

void write_event_list(json::Out& out, const ReplyEvents& events, EventOrder order, OutputFormat format) {
  out.put('[');
  bool first = true;
  for_each_ordered(events, order, [&](json::View e) {
    // A comma goes before every element but the first, so an empty reply prints "[]".
    if (!first) out.put(',');
    first = false;
    const EventFields f(e);
    if (format == OutputFormat::Json) {
      write_normalized_event(out, f);
    } else {
      write_compact_event(out, f);
    }
  });
  out.put(']');
}

CliResult<void> print_event_list(std::string reply, EventOrder order, OutputFormat format) {
  // The default errors give the client library's messages, and RowCarries::Tags leaves out only
  // elements whose tags hold a value nested too deep.
  const ReplyEvents events = SORN_TRY(ReplyEvents::read(std::move(reply)));
  ResultWriter out;
  write_event_list(out, events, order, format);
  out.put('\n');
  out.flush();
  // The note is written after standard output is flushed, so the whole list is out before the line
  // on standard error.
  events.note_left_out();
  return {};
}

}  // namespace sorn::cli::commands
