// The read subcommands of `mem`: ls, get and hash.
#include <algorithm>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

#include "cli/commands/checked.h"
#include "cli/commands/mem/internal.h"
#include "cli/commands/paging.h"
#include "cli/output.h"
#include "client/replies.h"
#include "client/sorn_client.h"
#include "util/json.h"

namespace sorn::cli::commands::mem {

using client::EventList;

// Builds the relay filter for one reader's records: tagged with the owner's key under "#p",
// authored by the agent's key, and of the engram kind. cmd_ls sends it as the query, and
// ListingHeads uses it as a local check. Because of that, records outside the filter are dropped
// even when a relay returns them.
json::Value records_filter(const Reader& r) {
  json::Value filter = json::Value::object();
  filter.set("#p", json::Value(json::Array{r.owner.hex()}));
  filter.set("authors", json::Value(json::Array{r.agent.hex()}));
  filter.set("kinds", json::Value(json::Array{json::Value(unsigned{engram::kKind})}));
  return filter;
}

// check_ is built from the same filter with Signature::Unchecked, so passes() tests only whether
// an event matches the filter.
ListingHeads::ListingHeads(const Reader& r) : r_(r), check_({records_filter(r)}, Signature::Unchecked) {}

void ListingHeads::add_group(const std::string& d, std::vector<nostr::Event> group) {
  // Records the query did not ask for never become a head; choose_head verifies the signatures of as
  // many of the rest as it must.
  std::erase_if(group, [&](const nostr::Event& ev) { return !check_.passes(ev); });
  auto head = choose_head(std::move(group), r_);
  if (!head) return;
  // try_emplace adds an empty Best only for an unseen d; fresh says whether an earlier head exists
  // to compare with.
  auto [it, fresh] = best_.try_emplace(d);
  Best& best = it->second;
  // A later head replaces the stored one only if it is newer, or equally old with a smaller id.
  // That makes the winner independent of the order in which groups and pages arrive. Example:
  // heads at created_at 100 with ids "ab…" and "cd…" keep "ab…".
  if (!fresh && !(head->event.created_at > best.created_at ||
                  (head->event.created_at == best.created_at && head->event.id < best.id)))
    return;
  best.created_at = head->event.created_at;
  best.id = head->event.id;
  // The row is cleared before the kind is checked, so a newer core or tombstone head hides an
  // older memory row for the same address instead of leaving it listed.
  best.row.reset();
  if (head->body.is_core()) return;
  const auto& memory = std::get<engram::Body::Memory>(head->body.v);
  // Only a memory with a value gives a row; a memory without one, a tombstone, leaves the row
  // empty.
  if (memory.value)
    best.row =
        engram::Listing{memory.slug, head->event.id, static_cast<std::uint64_t>(head->event.created_at)};
}

void ListingHeads::add(const TypedEvents& reply) {
  // Grouped by address (the first d tag's value) first, so that each group verifies and decrypts only down
  // to its head; only one group at a time is copied out of the reply.
  std::unordered_map<std::string_view, std::vector<std::size_t>> groups;
  // Events without a d tag are skipped. The map keys are string_views into the reply document,
  // which outlives this call.
  for (std::size_t i = 0; i < reply.events.size(); ++i) {
    if (const json::View d = first_tag_value(reply.events[i], "d")) groups[d.as_string()].push_back(i);
  }
  for (const auto& [d, members] : groups) {
    std::vector<nostr::Event> group;
    group.reserve(members.size());
    for (const std::size_t i : members) group.push_back(nostr::to_event(reply.ref(i)));
    add_group(std::string(d), std::move(group));
  }
}

// The same grouping for events that are already parsed: the first tag named "d" gives the key, and
// events without one or without its value are skipped. Events are moved out of the vector.
void ListingHeads::add(std::vector<nostr::Event> events) {
  std::unordered_map<std::string, std::vector<nostr::Event>> groups;
  for (auto& ev : events) {
    const auto d = std::find_if(ev.tags.begin(), ev.tags.end(),
                                [](const nostr::Tag& t) { return !t.empty() && t[0] == "d"; });
    if (d == ev.tags.end() || d->size() < 2) continue;
    std::string key = (*d)[1];
    groups[std::move(key)].push_back(std::move(ev));
  }
  for (auto& [d, group] : groups) add_group(d, std::move(group));
}

std::vector<engram::Listing> ListingHeads::rows() const {
  std::vector<engram::Listing> rows;
  // Only addresses whose newest head is a live memory give a row.
  for (const auto& [d, best] : best_) {
    if (best.row) rows.push_back(*best.row);
  }
  // Sorted by slug so that output order does not follow the unordered_map's iteration order.
  std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.slug < b.slug; });
  return rows;
}

// A single ListingHeads over a fixed set of events, for callers that are not paging.
std::vector<engram::Listing> listing_rows(std::vector<nostr::Event> events, const Reader& r) {
  ListingHeads heads(r);
  heads.add(std::move(events));
  return heads.rows();
}

CliResult<TypedEvents> parse_listing_reply(std::string reply) {
  return typed_events(std::move(reply), kReplyErrors);
}

// Each row becomes an object with keys in insertion order: slug, event_id, created_at. No rows
// give "[]".
std::string listing_json(const std::vector<engram::Listing>& rows) {
  json::Value out = json::Value::array();
  for (const auto& row : rows) {
    json::Value o = json::Value::object();
    o.set("slug", row.slug).set("event_id", row.event_id).set("created_at", row.created_at);
    out.push(std::move(o));
  }
  return json::dump(out, json::KeyOrder::Insertion);
}

// One tab-separated line per row: slug, created_at, event_id. No rows give an empty string.
std::string listing_lines(const std::vector<engram::Listing>& rows) {
  std::string out;
  for (const auto& row : rows) {
    out += row.slug;
    out += '\t';
    out += std::to_string(row.created_at);
    out += '\t';
    out += row.event_id;
    out += '\n';
  }
  return out;
}

// Pages through the relay with records_filter plus limit kListMax and feeds every page into one
// ListingHeads, so a slug seen on two pages keeps only its newest head. Output is printed only
// after paging ends.
CliResult<void> cmd_ls(const client::SornClient& client, const LsArgs& a) {
  const Reader r = SORN_TRY(resolve_reader(client, a.owner, a.agent));
  json::Value filter = records_filter(r);
  filter.set("limit", kListMax);
  ListingHeads heads(r);
  // One request; only a reply that fills the limit may leave older records behind, and then the next
  // reply starts below its last record.
  std::size_t read = 0, unreadable = 0;
  auto read_reply = [&](std::string text, client::SeenIds& seen) -> CliResult<client::PageFacts> {
    // As the relay sent it: the page is full and the cursor follows by the relay's own elements, and the
    // heads take each record through their check. An element that reads as no record is counted.
    const TypedEvents reply = SORN_TRY(parse_listing_reply(std::move(text)));
    const json::View elements = reply.doc.root();
    // read counts every element the relay sent, including those that parse as no record, for the
    // incomplete-read note.
    read += elements.size();
    unreadable += reply.unreadable;
    json::View last;
    for (const json::View e : elements.elements()) {
      // Each element with a string id is added to seen, whether or not it reads as a record.
      if (const json::View id = e.find("id"); id.is_string()) seen.add(id.as_string());
      last = e;
    }
    heads.add(reply);
    client::PageFacts facts;
    // A page counts as full when it holds at least kListMax elements, unreadable ones included.
    // Only then is a cursor taken from the last element, and next stays empty if query_page_cursor
    // gives none.
    facts.full = elements.size() >= kListMax;
    if (facts.full) {
      if (auto next = client::query_page_cursor(last)) facts.next = std::move(*next);
    }
    return facts;
  };
  const auto end = SORN_TRY(client::read_pages(
      std::move(filter), client::kPagesMax, [&](const json::Value& f) { return query_page(client, f); },
      read_reply));
  if (end == client::PagesEnd::Incomplete) {
    note_incomplete_read("memory record", read,
                         "some memories may be missing or shown with an older version");
  }
  if (unreadable > 0) {
    write_stderr("skipped " + std::to_string(unreadable) +
                 " unreadable memory record(s): not a well-formed event\n");
  }
  const auto rows = heads.rows();
  // JSON mode prints even an empty list. Text mode with no rows writes a note to stderr and
  // nothing to stdout.
  if (a.json) {
    write_stdout(listing_json(rows) + "\n");
  } else if (rows.empty()) {
    write_stderr("(no memories besides core)\n");
  } else {
    write_stdout(listing_lines(rows));
  }
  return finish_stdout();
}

// get and hash share the same steps: normalize the slug, resolve the reader, fetch the value. get
// prints value_text of the value.
CliResult<void> cmd_get(const client::SornClient& client, const GetArgs& a) {
  auto slug = engram::normalize_slug(a.slug);
  if (!slug) return unexpected(CliError::usage(slug.error().message()));
  const Reader r = SORN_TRY(resolve_reader(client, a.owner, a.agent));
  const Value v = SORN_TRY(fetch_value(client, r, *slug));
  write_stdout(value_text(v.text));
  return finish_stdout();
}

CliResult<void> cmd_hash(const client::SornClient& client, const HashArgs& a) {
  auto slug = engram::normalize_slug(a.slug);
  if (!slug) return unexpected(CliError::usage(slug.error().message()));
  const Reader r = SORN_TRY(resolve_reader(client, a.owner, a.agent));
  const Value v = SORN_TRY(fetch_value(client, r, *slug));
  // This is the digest that cmd_patch compares against --base-hash, followed by a newline.
  write_stdout(sha256_hex(value_text(v.text)) + "\n");
  return finish_stdout();
}

}  // namespace sorn::cli::commands::mem
