// The read subcommands of `mem`: ls, get and hash.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unordered_map>
#include <utility>

#include "cli/commands/mem/internal.h"
#include "client/sorn_client.h"
#include "util/json.h"

namespace sorn::cli::commands::mem {

namespace {

CliResult<void> write_out(FILE* f, std::string_view bytes) {
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size())
    return unexpected(CliError::other(std::strerror(errno)));
  if (std::fflush(f) != 0) return unexpected(CliError::other(std::strerror(errno)));
  return {};
}

}  // namespace

std::vector<engram::Listing> listing_rows(const std::vector<json::View>& events, const Reader& r) {
  // Grouped by address first, so that each group verifies and decrypts only down to its head.
  std::unordered_map<std::string_view, std::vector<json::View>> groups;
  for (const json::View ev : events) {
    for (const json::View t : ev.find("tags").elements()) {
      if (!t.is_array() || t.size() == 0 || !t.at(0).is_string() || t.at(0).as_string() != "d") continue;
      // The first "d" tag names the address; without a value the record has none.
      if (t.size() >= 2 && t.at(1).is_string()) groups[t.at(1).as_string()].push_back(ev);
      break;
    }
  }
  std::vector<engram::Listing> rows;
  for (auto& [d, group] : groups) {
    auto head = choose_head(std::move(group), r);
    if (!head || head->body.is_core()) continue;
    const auto& memory = std::get<engram::Body::Memory>(head->body.v);
    if (!memory.value) continue;
    rows.push_back({memory.slug, head->event.id, static_cast<std::uint64_t>(head->event.created_at)});
  }
  std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.slug < b.slug; });
  return rows;
}

std::string listing_json(const std::vector<engram::Listing>& rows) {
  json::Value out = json::Value::array();
  for (const auto& row : rows) {
    json::Value o = json::Value::object();
    o.set("slug", row.slug).set("event_id", row.event_id).set("created_at", row.created_at);
    out.push(std::move(o));
  }
  return json::dump(out, json::KeyOrder::Insertion);
}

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

CliResult<void> cmd_ls(const client::SornClient& client, const LsArgs& a) {
  const Reader r = SORN_TRY(resolve_reader(client, a.owner, a.agent));
  json::Value filter = json::Value::object();
  filter.set("#p", json::Value(json::Array{r.owner.hex()}));
  filter.set("authors", json::Value(json::Array{r.agent.hex()}));
  filter.set("kinds", json::Value(json::Array{json::Value(unsigned{engram::kKind})}));
  // Paged: 5,000 records of up to ~87 KB each would not fit in one reply.
  const auto events = SORN_TRY(client.query_paginated(std::move(filter), kListMax));
  const bool capped = events.size() >= kListMax;
  if (capped) {
    auto ok = write_out(stderr, "note: read the newest " + std::to_string(kListMax) +
                                    " records only; older memories may be missing or shown with an older "
                                    "version\n");
    if (!ok) return ok;
  }
  const auto rows = listing_rows(events.events(), r);
  if (a.json) return write_out(stdout, listing_json(rows) + "\n");
  if (rows.empty()) return write_out(stderr, "(no memories besides core)\n");
  return write_out(stdout, listing_lines(rows));
}

CliResult<void> cmd_get(const client::SornClient& client, const GetArgs& a) {
  auto slug = engram::normalize_slug(a.slug);
  if (!slug) return unexpected(CliError::usage(slug.error().message()));
  const Reader r = SORN_TRY(resolve_reader(client, a.owner, a.agent));
  const Value v = SORN_TRY(fetch_value(client, r, *slug));
  return write_out(stdout, v.text);
}

CliResult<void> cmd_hash(const client::SornClient& client, const HashArgs& a) {
  auto slug = engram::normalize_slug(a.slug);
  if (!slug) return unexpected(CliError::usage(slug.error().message()));
  const Reader r = SORN_TRY(resolve_reader(client, a.owner, a.agent));
  const Value v = SORN_TRY(fetch_value(client, r, *slug));
  return write_out(stdout, sha256_hex(v.text) + "\n");
}

}  // namespace sorn::cli::commands::mem
