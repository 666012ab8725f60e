#include "client/event_check.h"

#include <algorithm>
#include <utility>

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

bool EventCheck::answers(const nostr::Event& ev) const {
  return std::any_of(conditions_.begin(), conditions_.end(), [&](const FilterCondition& c) {
    if (c.ids && !contains(*c.ids, ev.id)) return false;
    if (c.authors && !contains(*c.authors, ev.pubkey)) return false;
    if (c.kinds && std::find(c.kinds->begin(), c.kinds->end(), ev.kind) == c.kinds->end()) return false;
    return std::all_of(c.tags.begin(), c.tags.end(), [&](const auto& want) {
      return std::any_of(ev.tags.begin(), ev.tags.end(), [&](const nostr::Tag& t) {
        return t.size() >= 2 && t[0] == want.first && contains(want.second, t[1]);
      });
    });
  });
}

bool EventCheck::passes(const nostr::Event& ev) const {
  // Cheapest first: the filter, then one hash, then the signature.
  if (!answers(ev) || !nostr::has_valid_id(ev)) return false;
  return signature_ == Signature::Unchecked || nostr::verify_event(ev);
}

std::optional<nostr::Event> EventCheck::take(const EventList::Event& ev) const {
  if (ev.kind > 0xFFFF) return std::nullopt;
  nostr::Event out = ev.to_event();
  if (!passes(out)) return std::nullopt;
  return out;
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
  if (!list) return unexpected(std::move(list).error());
  return passing_events(*list, check);
}

bool is_newer(const nostr::Event& a, const nostr::Event& b) {
  return a.created_at > b.created_at || (a.created_at == b.created_at && a.id < b.id);
}

std::optional<nostr::Event> newest_event(std::vector<nostr::Event> events) {
  std::optional<nostr::Event> best;
  for (auto& ev : events) {
    if (!best || is_newer(ev, *best)) best = std::move(ev);
  }
  return best;
}

}  // namespace sorn::client
