// Project heads: lookup, dating, rebuild and submission.
#include <limits>
#include <utility>

#include "cli/commands/checked.h"
#include "cli/commands/common.h"
#include "cli/commands/projects/internal.h"
#include "cli/commands/provenance.h"
#include "cli/commands/replies.h"
#include "cli/links.h"
#include "cli/validate.h"
#include "client/sorn_client.h"
#include "util/quote.h"

namespace sorn::cli::commands::projects {

namespace {

// Moves each string into a JSON array, which is used for the "#d", "#a" and "authors" filter
// values.
json::Value strings(std::vector<std::string> values) {
  json::Array a;
  for (auto& v : values) a.emplace_back(std::move(v));
  return json::Value(std::move(a));
}

// Returns the value of the first "d" tag with at least two entries, or an empty view if there is
// none. Since slugs are never empty, an event with no "d" tag never matches a slug.
std::string_view first_d(const nostr::EventRef& ev) {
  for (const json::View t : ev.tags.elements()) {
    if (t.size() >= 2 && t.at(0).as_string() == "d") return t.at(1).as_string();
  }
  return {};
}

// Accepts 1 to 64 ASCII letters, digits, '.', '_' and '-'. Any other text, such as one with a
// colon or a space, is taken as a full coordinate. For example, "has space" is handed to
// parse_full unchanged, and the parser refuses it.
bool is_bare_repo_id(std::string_view text) {
  if (text.empty() || text.size() > 64) return false;
  for (char c : text) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                    c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

// Checks only that the slug is not empty and that its byte length is at most kMaxSlugBytes. No
// characters are refused.
CliResult<void> validate_project_slug(std::string_view slug) {
  if (slug.empty()) return unexpected(CliError::usage("project slug must not be empty"));
  if (slug.size() > kMaxSlugBytes) {
    return unexpected(CliError::usage("project slug must not exceed " + std::to_string(kMaxSlugBytes) +
                                      " bytes (got " + std::to_string(slug.size()) + ")"));
  }
  return {};
}

// The match is exact and case-sensitive, so "Listed" is refused.
CliResult<void> validate_visibility(std::string_view text) {
  if (text == "listed" || text == "unlisted") return {};
  return unexpected(
      CliError::usage("visibility must be 'listed' or 'unlisted' (got " + debug_quote(text) + ")"));
}

// A bare id is prefixed with kind 30617 and the caller's key. For example, "sorn" becomes
// "30617:<own>:sorn". Full coordinates, and any text that is not a bare id, go to parse_full as
// given, and a parse failure becomes a usage error.
CliResult<sdk::ProjectMemberCoord> expand_repo_coord(std::string_view text, std::string_view own_hex) {
  const std::string full =
      is_bare_repo_id(text) ? "30617:" + std::string(own_hex) + ":" + std::string(text) : std::string(text);
  auto coord = sdk::ProjectMemberCoord::parse_full(full);
  if (!coord) return unexpected(CliError::usage("invalid repo coordinate: " + coord.error().display()));
  return std::move(*coord);
}

// Wraps any sdk::tag failure as a CliError of the "other" kind.
CliResult<sdk::Tag> make_tag(std::vector<std::string> values) {
  auto t = sdk::tag(std::move(values));
  if (!t) return unexpected(CliError::other("tag construction failed: " + t.error().display()));
  return std::move(*t);
}

// The filter asks for one event of the given kind, author and "d" value. The owner is
// canonicalised before it goes into the filter, and the caller's key is used when no owner is
// given.
CliResult<std::optional<nostr::Event>> fetch_project(const client::SornClient& client,
                                                     const std::optional<std::string>& owner,
                                                     std::string_view slug) {
  const std::string author = owner ? SORN_TRY(canonical_hex64(*owner)) : client.public_key_hex();
  json::Value filter = json::Value::object()
                           .set("#d", strings({std::string(slug)}))
                           .set("authors", strings({author}))
                           .set("kinds", json::Value(json::Array{kProjectKind}))
                           .set("limit", 1);
  // Only the head asked for counts, signed by its author: another author's or another slug's event, or
  // one altered or made up in the author's name, must never be rebuilt.
  return newest_checked_event(SORN_TRY(client.query_raw({filter})), filter, Signature::Verified,
                              [&](const nostr::EventRef& ev) {
                                // Only the first "d" tag is compared. An event whose first "d"
                                // differs is rejected even if a later "d" tag matches.
                                return ev.kind == kProjectKind && ev.pubkey == author && first_d(ev) == slug;
                              });
}

// Asks for kind 5 events by the caller that tag the coordinate "30621:<own>:<slug>". It returns
// the latest created_at among the signature-checked events that really name it, or nullopt if none
// does.
CliResult<std::optional<std::int64_t>> fetch_project_deletion(const client::SornClient& client,
                                                              std::string_view slug) {
  const std::string& own = client.public_key_hex();
  const std::string coordinate = std::to_string(kProjectKind) + ":" + own + ":" + std::string(slug);
  json::Value filter = json::Value::object()
                           .set("#a", strings({coordinate}))
                           .set("authors", strings({own}))
                           .set("kinds", json::Value(json::Array{5}));
  const std::string reply = SORN_TRY(client.query_raw({filter}));
  // Only our own deletions, signed by us, can push the next head past them.
  const auto events = checked(SORN_TRY(parse_events(reply)), {filter}, Signature::Verified);
  std::optional<std::int64_t> newest;
  for (const auto& ev : events) {
    if (ev.kind != 5 || ev.pubkey != own) continue;
    bool names_it = false;
    // Every tag is scanned, and any "a" tag equal to the coordinate counts, wherever it sits.
    for (const auto& t : ev.tags) names_it = names_it || (t.size() >= 2 && t[0] == "a" && t[1] == coordinate);
    if (names_it && (!newest || ev.created_at > *newest)) newest = ev.created_at;
  }
  return newest;
}

CliResult<std::int64_t> next_timestamp(const nostr::Event& head) {
  // A head at the maximum int64 cannot have a later successor. It is refused here rather than
  // overflowing.
  if (head.created_at == std::numeric_limits<std::int64_t>::max()) {
    return unexpected(CliError::other("project timestamp cannot be advanced"));
  }
  return head.created_at + 1;
}

CliResult<sdk::UnsignedEvent> rebuild_project(const std::string& content, sdk::Tags tags) {
  // Strips every "auth" tag from the head's tags, wherever each one sits.
  std::erase_if(tags, [](const sdk::Tag& t) { return !t.empty() && t[0] == "auth"; });
  auto ev = sdk::build_project_with_tags(content, std::move(tags));
  if (!ev) return unexpected(CliError::other("envelope validation failed: " + ev.error().display()));
  return std::move(*ev);
}

// The parsed reply decides the result. A superseded write fails with the given conflict text, and
// nothing is printed.
CliResult<void> submit_project(const client::SornClient& client, const sdk::UnsignedEvent& ev,
                               std::int64_t created_at, const std::optional<std::string>& link_slug) {
  const nostr::Event signed_ev = SORN_TRY(client.sign_event_at(ev, created_at));
  client::SubmitReply reply = SORN_TRY(client.submit_event(signed_ev));
  const std::string normalized = SORN_TRY(parse_write_response(reply, "project changed concurrently; retry"));
  // With a slug, the link is built from the signed event's pubkey, which is the key that actually
  // signed it.
  if (link_slug) {
    print_line(create_response_text(reply, "link", project_link(signed_ev.pubkey, *link_slug)));
  } else {
    print_line(normalized);
  }
  return {};
}

// Copies each tag into a nested JSON array. The kind is cast to unsigned so that it serialises as
// a plain number.
std::string head_json(const nostr::Event& head) {
  json::Array tags;
  for (const auto& t : head.tags) {
    json::Array parts;
    for (const auto& p : t) parts.emplace_back(p);
    tags.emplace_back(std::move(parts));
  }
  return json::dump(json::Value::object()
                        .set("content", head.content)
                        .set("created_at", head.created_at)
                        .set("event_id", head.id)
                        .set("kind", static_cast<unsigned>(head.kind))
                        .set("pubkey", head.pubkey)
                        .set("tags", json::Value(std::move(tags))));
}

}  // namespace sorn::cli::commands::projects
