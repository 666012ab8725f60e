/*
 * Holds events from a relay reply to the filters sent and to their own id and signature, in three
 * forms: a copied nostr::Event, an EventRef view into a parsed reply, and a compact EventList
 * record. For its form, each passes() gives answers() a tag lookup and holds() a hash. So hashing
 * runs only for events the filters accept, and verification runs only after the hash matches.
 */
#include "client/event_check.h"

#include <algorithm>
#include <array>
#include <utility>

#include "nostr/crypto.h"
#include "util/hex.h"

namespace sorn::client {

namespace {

bool contains(const std::vector<std::string>& set, std::string_view v) {
  return std::find(set.begin(), set.end(), v) != set.end();
}

}  // namespace

EventCheck::EventCheck(const std::vector<json::Value>& filters, Signature signature) : signature_(signature) {
  for (const auto& f : filters) {
    // A filter that is no object asks for nothing we could hold an event to: nothing answers it.
    if (auto c = filter_condition(f)) conditions_.push_back(std::move(*c));
  }
}

template <class HasTag>
bool EventCheck::answers(std::string_view id, std::string_view pubkey, std::uint64_t kind,
                         const HasTag& has_tag) const {
  return std::any_of(conditions_.begin(), conditions_.end(), [&](const FilterCondition& c) {
    // An absent field (nullopt) constrains nothing, while a present but empty list, such as
    // "ids":[], matches no event.
    if (c.ids && !contains(*c.ids, id)) return false;
    if (c.authors && !contains(*c.authors, pubkey)) return false;
    if (c.kinds && std::find(c.kinds->begin(), c.kinds->end(), kind) == c.kinds->end()) return false;
    // Every tag requirement of the condition must hold; one condition met in full is enough, since
    // the filters are alternatives.
    return std::all_of(c.tags.begin(), c.tags.end(),
                       [&](const auto& want) { return has_tag(want.first, want.second); });
  });
}

template <class Hash>
bool EventCheck::holds(std::string_view id, std::string_view pubkey, std::string_view sig,
                       const Hash& hash) const {
  // Cheapest first: the filter has been asked, then one hash, then the signature.
  if (!hex::is_lower_hex(id, 64) || !hex::is_lower_hex(pubkey, 64)) return false;
  const std::array<std::uint8_t, 32> h = hash();
  // The id was required to be lower-case hex above, so a match means the id is exactly the hash of
  // the fields.
  if (hex::encode(h) != id) return false;
  // Under Unchecked an altered or empty signature still passes, and the id check alone holds.
  return signature_ == Signature::Unchecked || nostr::verify_signature(pubkey, h, sig);
}

bool EventCheck::passes(const nostr::Event& ev) const {
  const bool answered = answers(ev.id, ev.pubkey, ev.kind, [&](std::string_view name, const auto& values) {
    return std::any_of(ev.tags.begin(), ev.tags.end(), [&](const nostr::Tag& t) {
      // A tag with fewer than two entries has no value and never matches; only its first value is
      // compared.
      return t.size() >= 2 && t[0] == name && contains(values, t[1]);
    });
  });
  if (!answered) return false;
  return holds(ev.id, ev.pubkey, ev.sig, [&] {
    return crypto::sha256(nostr::serialize_for_id(ev.pubkey, ev.created_at, ev.kind, ev.tags, ev.content));
  });
}

bool EventCheck::passes(const nostr::EventRef& ev) const {
  const bool answered = answers(ev.id, ev.pubkey, ev.kind, [&](std::string_view name, const auto& values) {
    for (const json::View t : ev.tags.elements()) {
      if (t.size() >= 2 && t.at(0).as_string() == name && contains(values, t.at(1).as_string())) return true;
    }
    return false;
  });
  return answered && holds(ev.id, ev.pubkey, ev.sig, [&] { return nostr::id_hash(ev); });
}

bool EventCheck::passes(const EventList::Event& ev) const {
  // Refused before the cast below, which keeps only the low 16 bits: 65545 would hash as kind 9.
  if (ev.kind > 0xFFFF) return false;
  const bool answered = answers(ev.id, ev.pubkey, ev.kind, [&](std::string_view name, const auto& values) {
    for (std::size_t i = 0; i < ev.tag_count(); ++i) {
      const EventList::Tag t = ev.tag(i);
      if (t.size() >= 2 && t.name() == name && contains(values, t.value())) return true;
    }
    return false;
  });
  if (!answered) return false;
  return holds(ev.id, ev.pubkey, ev.sig, [&] {
    nostr::IdHasher h(ev.pubkey, ev.created_at, static_cast<std::uint16_t>(ev.kind));
    // The id hash is fed from the record's fields in place, each tag's values between begin_tag
    // and end_tag, without copying the event out.
    for (std::size_t i = 0; i < ev.tag_count(); ++i) {
      const EventList::Tag t = ev.tag(i);
      h.begin_tag();
      for (std::size_t j = 0; j < t.size(); ++j) h.value(t[j]);
      h.end_tag();
    }
    return h.finish(ev.content);
  });
}

std::optional<nostr::Event> EventCheck::take(const EventList::Event& ev) const {
  if (!passes(ev)) return std::nullopt;
  return ev.to_event();
}

std::vector<nostr::Event> passing_events(const EventList& list, const EventCheck& check) {
  std::vector<nostr::Event> out;
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (auto ev = check.take(list[i])) out.push_back(std::move(*ev));
  }
  return out;
}

Expected<std::vector<nostr::Event>, EventParseError> passing_events(std::string reply,
                                                                    const EventCheck& check) {
  auto list = EventList::parse(std::move(reply));
  // A parse failure stays an error, so an unreadable reply is never taken for an empty answer.
  if (!list) return unexpected(std::move(list).error());
  return passing_events(*list, check);
}

bool is_newer(std::int64_t a_created_at, std::string_view a_id, std::int64_t b_created_at,
              std::string_view b_id) {
  // Example: (20, "ab") is newer than (20, "ac") and than (19, "zz"); two equal pairs are not
  // newer than each other.
  return a_created_at > b_created_at || (a_created_at == b_created_at && a_id < b_id);
}

bool is_newer(const nostr::Event& a, const nostr::Event& b) {
  return is_newer(a.created_at, a.id, b.created_at, b.id);
}

std::optional<nostr::Event> newest_passing(const EventList& list, const EventCheck& check) {
  std::optional<std::size_t> best;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const EventList::Event ev = list[i];
    if (best) {
      const EventList::Event b = list[*best];
      // An event that cannot replace the best so far is skipped unchecked. Since best only moves
      // to a newer passing event, the pick equals newest_event over passing_events.
      if (!is_newer(ev.created_at, ev.id, b.created_at, b.id)) continue;
    }
    if (check.passes(ev)) best = i;
  }
  if (!best) return std::nullopt;
  return list[*best].to_event();
}

std::optional<nostr::Event> newest_event(std::vector<nostr::Event> events) {
  std::optional<nostr::Event> best;
  for (auto& ev : events) {
    if (!best || is_newer(ev, *best)) best = std::move(ev);
  }
  return best;
}

}  // namespace sorn::client
