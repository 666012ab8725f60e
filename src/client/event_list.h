// Query replies in compact form, and the check of query results against the filters that were sent.
//
// A query reply can be tens of megabytes. Parsed into json::Value it takes several times its size (every
// string, array and object member is a node of its own), so large replies are read here instead: the
// reply is read once as a json::Doc, strings decoded in place, and each event becomes a fixed-size record
// of offsets into that text; the Doc's tape goes once the records are made. Memory is the reply's size plus
// some 60 bytes an event and 8 bytes a tag value (and the tape, about a third of the reply, while reading).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/filter_condition.h"
#include "nostr/event.h"
#include "util/json.h"
#include "util/json_doc.h"

namespace sorn::client {

// What the filters sent with a query ask of each returned event: "ids", "authors", "kinds" and "#<name>"
// tag values (the tag's first value). An event answers them when it meets every such condition of at
// least one filter. "search", "limit", "since", "until" and paging cursors are the relay's and are not
// checked.
class FilterCheck {
 public:
  explicit FilterCheck(const std::vector<json::Value>& filters);

  // The fields of one event the check reads; tags as (name, first value), tags with no value left out.
  struct Facts {
    std::optional<std::string_view> id, pubkey;
    std::optional<std::uint64_t> kind;
    std::vector<std::pair<std::string_view, std::string_view>> tags;
  };
  bool matches(const Facts& ev) const;
  bool matches(const json::Value& event) const;
  bool matches(json::View event) const;

 private:
  std::vector<FilterCondition> conditions_;
  bool checks_ = false;
};

struct EventParseError {
  std::string message;
  std::size_t offset = 0;
};

// The events of a query reply as compact records. Elements that are not NIP-01 shaped events (an object
// with string id, pubkey and content, integer created_at and kind, tags an array of string arrays; sig a
// string or absent; of repeated members the last, as JSON.parse reads them) are skipped and counted. A
// string may hold an unpaired surrogate (see json::Reading), which is hashed as its escape.
class EventList {
 public:
  class Tag {
   public:
    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    std::string_view operator[](std::size_t i) const;
    std::string_view name() const { return count_ > 0 ? (*this)[0] : std::string_view(); }
    std::string_view value() const { return count_ > 1 ? (*this)[1] : std::string_view(); }

   private:
    friend class EventList;
    const EventList* list_ = nullptr;
    std::uint32_t first_ = 0, count_ = 0;
  };

  struct Event {
    std::string_view id, pubkey, content, sig;
    std::int64_t created_at = 0;
    std::uint64_t kind = 0;
    std::size_t tag_count() const { return tag_count_; }
    Tag tag(std::size_t i) const;
    // The first value of the first tag with that name, or none.
    std::optional<std::string_view> tag_value(std::string_view name) const;
    // The event as a JSON object, members in NIP-01 order (id, pubkey, created_at, kind, tags, content,
    // sig), for printing one event.
    json::Value to_json() const;
    nostr::Event to_event() const;

   private:
    friend class EventList;
    const EventList* list_ = nullptr;
    std::uint32_t first_tag_ = 0, tag_count_ = 0;
  };

  EventList() = default;
  EventList(EventList&&) noexcept = default;
  EventList& operator=(EventList&&) noexcept = default;
  EventList(const EventList&) = delete;
  EventList& operator=(const EventList&) = delete;

  // Takes the reply text over (its strings are decoded where they stand), read for its events
  // (json::Reading::Events): text that is not JSON, or JSON that is not an array, is the reader's error;
  // an element is never more than skipped, and what no NIP-01 field uses is not kept.
  static Expected<EventList, EventParseError> parse(std::string reply);

  std::size_t size() const { return records_.size(); }
  bool empty() const { return records_.empty(); }
  Event operator[](std::size_t i) const;
  // Elements of the reply that were not events.
  std::size_t skipped() const { return skipped_; }

  // Memory held, in bytes (text and records), for benchmarks.
  std::size_t bytes_held() const;

 private:
  friend class EventListReader;
  struct Span {
    std::uint32_t off = 0, len = 0;
  };
  struct Record {
    Span id, pubkey, content, sig;
    std::int64_t created_at = 0;
    std::uint64_t kind = 0;
    std::uint32_t first_tag = 0, tag_count = 0;
  };
  struct TagRecord {
    std::uint32_t first_value = 0, count = 0;
  };
  std::string_view view(Span s) const { return {text_.data() + s.off, s.len}; }

  std::string text_;
  std::vector<Record> records_;
  std::vector<TagRecord> tags_;
  std::vector<Span> values_;
  std::size_t skipped_ = 0;
};

}  // namespace sorn::client
