// The check of an event that a command picks to stand for something (a profile, the head of an address,
// a canvas, a snapshot) or acts on (the target of an edit, a deletion, a vote, a reply; the stored version
// a successor replaces). A relay's reply is outside input: it may hold events nobody asked for, events
// altered under their original id, or events made up in another author's name. Only an event that
// answers the filters sent, whose id is the NIP-01 hash of its own fields and, where its author is
// trusted, whose BIP-340 signature verifies, is taken; any other counts as absent.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/event_list.h"
#include "nostr/event.h"
#include "util/json.h"

namespace sorn::client {

// Whether the command believes the event's author: then the author's signature must verify too. An id
// alone can be recomputed by anyone who alters an event; only the signature ties it to its author.
enum class Signature { Unchecked, Verified };

class EventCheck {
 public:
  // What each filter asks: "ids", "authors", "kinds" and "#<name>" tag values (some tag of that name whose
  // first value is listed). An event answers when it meets every such condition of at least one filter.
  // "search", "limit", "since", "until" and cursors narrow what the relay returns, and are not checked.
  EventCheck(const std::vector<json::Value>& filters, Signature signature);

  bool passes(const nostr::Event& ev) const;
  // The same for an event checked where it stands in the reply, so that only the events a command keeps
  // are copied out of it. A compact record of a kind above 65535 (no NIP-01 kind) never passes.
  bool passes(const nostr::EventRef& ev) const;
  bool passes(const EventList::Event& ev) const;
  // The event of a compact record when it passes.
  std::optional<nostr::Event> take(const EventList::Event& ev) const;

 private:
  // `has_tag(name, values)`: some tag of that name has a first value among the values.
  template <class HasTag>
  bool answers(std::string_view id, std::string_view pubkey, std::uint64_t kind, const HasTag& has_tag) const;
  // The id is lower-case hex and the hash `hash()` gives; the signature where it is checked. The hash is
  // computed once for both.
  template <class Hash>
  bool holds(std::string_view id, std::string_view pubkey, std::string_view sig, const Hash& hash) const;

  std::vector<FilterCondition> conditions_;
  Signature signature_;
};

// The events of the list that pass, in the list's order; only they are copied out of it.
std::vector<nostr::Event> passing_events(const EventList& list, const EventCheck& check);
// The same for a reply text; a reply that is not a JSON array is its parse error.
Expected<std::vector<nostr::Event>, EventParseError> passing_events(std::string reply,
                                                                    const EventCheck& check);

// True when a stands before b as the current version: later created_at, or as old and a smaller id (the
// version a NIP-01 relay keeps).
bool is_newer(std::int64_t a_created_at, std::string_view a_id, std::int64_t b_created_at,
              std::string_view b_id);
bool is_newer(const nostr::Event& a, const nostr::Event& b);
// The newest of the events by is_newer; none when the list is empty.
std::optional<nostr::Event> newest_event(std::vector<nostr::Event> events);
// The newest event of the list that passes, the only one copied out of it: the same pick as newest_event
// over passing_events. An event that could not replace the best found so far is not checked.
std::optional<nostr::Event> newest_passing(const EventList& list, const EventCheck& check);

}  // namespace sorn::client
