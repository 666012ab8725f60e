// The projects handlers: each validates, reads the head, derives and dates the next event, submits.
#include <algorithm>
#include <set>
#include <utility>

#include "cli/commands/common.h"
#include "cli/commands/projects/internal.h"
#include "cli/commands/provenance.h"
#include "cli/commands/query_reply.h"
#include "cli/links.h"
#include "cli/validate.h"
#include "client/sorn_client.h"
#include "sdk/builders/moderation.h"
#include "util/quote.h"

namespace sorn::cli::commands::projects {

namespace {

// Expands each --repo value against the caller's key, keeping input order, and stops at the first
// invalid value. With refuse_repeats, two strings that expand to the same coordinate are a usage
// error. For example, "sorn" and "30617:<own>:sorn" both yield one coordinate, so this is refused.
CliResult<std::vector<sdk::ProjectMemberCoord>> expand_all(const std::vector<std::string>& repos,
                                                           const std::string& own, bool refuse_repeats) {
  std::vector<sdk::ProjectMemberCoord> out;
  std::set<std::string, std::less<>> seen;
  for (const auto& r : repos) {
    auto coord = SORN_TRY(expand_repo_coord(r, own));
    if (refuse_repeats && !seen.insert(coord.coordinate).second) {
      return unexpected(CliError::usage("duplicate --repo coordinate in this invocation: " +
                                        debug_quote(coord.coordinate)));
    }
    out.push_back(std::move(coord));
  }
  return out;
}

// The same not-found message is used wherever an own project lookup comes back empty.
CliError not_found(std::string_view slug) {
  return CliError::not_found("project " + debug_quote(slug) + " not found");
}

// Looks up only the caller's own project, because the owner is nullopt. Having no head becomes a
// not-found error, so every handler that edits a project stops before building anything.
CliResult<nostr::Event> require_head(const client::SornClient& client, std::string_view slug) {
  auto head = SORN_TRY(fetch_project(client, std::nullopt, slug));
  if (!head) return unexpected(not_found(slug));
  return std::move(*head);
}

// Collects the second value of every "a" tag, ignoring "a" tags with fewer than two entries.
std::set<std::string, std::less<>> members_of(const sdk::Tags& tags) {
  std::set<std::string, std::less<>> members;
  for (const auto& t : tags) {
    if (t.size() >= 2 && t[0] == "a") members.insert(t[1]);
  }
  return members;
}

}  // namespace

// Every input is checked before the relay is asked whether the project exists. Repeated
// coordinates are refused, and the channel is stored in its canonical form. An existing head of
// the caller's is a conflict, so create never overwrites; changes go through update.
CliResult<void> cmd_create(const client::SornClient& client, const CreateArgs& a) {
  SORN_TRY(validate_project_slug(a.slug));
  const auto members = SORN_TRY(expand_all(a.repo, client.public_key_hex(), true));
  std::optional<std::string> channel;
  if (a.channel) {
    SORN_TRY(validate_uuid(*a.channel));
    channel = SORN_TRY(canonical_uuid(*a.channel));
  }
  std::optional<std::string> visibility;
  if (a.visibility) visibility = to_wire(*a.visibility);
  // The limit counts bytes, not characters. A name of 100 three-byte characters is 300 bytes and
  // is refused.
  if (a.name && a.name->size() > 256) {
    return unexpected(CliError::usage("project name must not exceed 256 bytes (got " +
                                      std::to_string(a.name->size()) + ")"));
  }
  if (SORN_TRY(fetch_project(client, std::nullopt, a.slug))) {
    return unexpected(CliError::conflict("project " + debug_quote(a.slug) +
                                         " already exists; use 'sorn projects update' to modify it"));
  }
  auto ev = sdk::build_project(a.slug, a.name, a.description, members, channel, visibility);
  if (!ev) return unexpected(CliError::usage(ev.error().display()));
  // After a deletion of this coordinate the relay hides every version dated at or before it: the new
  // head must come later, even when the deletion is dated ahead of our clock.
  std::int64_t created_at = unix_now();
  if (const auto deleted = SORN_TRY(fetch_project_deletion(client, a.slug))) {
    created_at = supersede_time(*deleted, created_at);
  }
  std::optional<std::string> link;
  // The link is printed only when is_linkable_dtag accepts the slug. Otherwise submit_project
  // prints the normalized reply.
  if (is_linkable_dtag(a.slug)) link = a.slug;
  return submit_project(client, *ev, created_at, link);
}

CliResult<void> cmd_get(const client::SornClient& client, const GetArgs& a) {
  SORN_TRY(validate_project_slug(a.slug));
  const auto head = SORN_TRY(fetch_project(client, a.owner, a.slug));
  if (!head) {
    return unexpected(CliError::not_found("project " + debug_quote(a.slug) + " not found for " +
                                          a.owner.value_or("current identity")));
  }
  print_line(head_json(*head));
  return {};
}

CliResult<void> cmd_list(const client::SornClient& client, const ListArgs& a) {
  // Lists every kind 30621 event of the owner, whatever its slug. The owner is canonicalised if
  // given, and otherwise is the caller's own key. Without a limit the filter has no limit key, and
  // the relay's default applies.
  const std::string owner = a.owner ? SORN_TRY(canonical_hex64(*a.owner)) : client.public_key_hex();
  json::Value filter = json::Value::object()
                           .set("authors", json::Value(json::Array{owner}))
                           .set("kinds", json::Value(json::Array{kProjectKind}));
  if (a.limit) filter.set("limit", *a.limit);
  // The reply is printed through print_reply_as_sent rather than through the per-event check that
  // fetch_project applies.
  return print_reply_as_sent(SORN_TRY(client.query_multi({std::move(filter)})));
}

// Appends only coordinates not already present and keeps the head's other tags in order. For
// example, if the head holds A and the request is A and B, only B is appended. If every coordinate
// is already a member, the result is a conflict and nothing is signed.
CliResult<void> cmd_add_repo(const client::SornClient& client, const AddRepoArgs& a) {
  SORN_TRY(validate_project_slug(a.slug));
  const auto requested = SORN_TRY(expand_all(a.repo, client.public_key_hex(), true));
  const nostr::Event head = SORN_TRY(require_head(client, a.slug));
  // The date is taken from the head that was read, so a rival written after that read supersedes
  // this write and surfaces as a conflict.
  const std::int64_t created_at = SORN_TRY(next_timestamp(head));
  sdk::Tags tags = head.tags;
  const auto present = members_of(tags);
  bool added = false;
  for (const auto& coord : requested) {
    if (present.contains(coord.coordinate)) continue;
    auto t = make_tag(coord.to_tag_parts());
    if (!t) return unexpected(CliError::other("member tag construction failed: " + t.error().message));
    tags.push_back(std::move(*t));
    added = true;
  }
  if (!added) {
    return unexpected(CliError::conflict("all requested repositories are already members of project " +
                                         debug_quote(a.slug)));
  }
  // The new content is the head's content unchanged. rebuild_project also drops every "auth" tag
  // carried over from the head.
  const auto ev = SORN_TRY(rebuild_project(head.content, std::move(tags)));
  return submit_project(client, ev, created_at, std::nullopt);
}

CliResult<void> cmd_remove_repo(const client::SornClient& client, const RemoveRepoArgs& a) {
  SORN_TRY(validate_project_slug(a.slug));
  // Repeats are allowed here because removals are collected into a set. Each requested coordinate
  // must already be a member, or the command fails with not-found before anything is written.
  const auto requested = SORN_TRY(expand_all(a.repo, client.public_key_hex(), false));
  const nostr::Event head = SORN_TRY(require_head(client, a.slug));
  const std::int64_t created_at = SORN_TRY(next_timestamp(head));
  const auto present = members_of(head.tags);
  std::set<std::string, std::less<>> removed;
  for (const auto& coord : requested) {
    if (!present.contains(coord.coordinate)) {
      return unexpected(CliError::not_found("project " + debug_quote(a.slug) + " does not contain member " +
                                            debug_quote(coord.coordinate)));
    }
    removed.insert(coord.coordinate);
  }
  sdk::Tags tags;
  for (const auto& t : head.tags) {
    // Drops every "a" tag whose coordinate is being removed, including any duplicates in the head.
    // All other tags keep their order.
    if (t.size() >= 2 && t[0] == "a" && removed.contains(t[1])) continue;
    tags.push_back(t);
  }
  const auto ev = SORN_TRY(rebuild_project(head.content, std::move(tags)));
  return submit_project(client, ev, created_at, std::nullopt);
}

CliResult<void> cmd_update(const client::SornClient& client, const UpdateArgs& a) {
  // Only the setter and clearer fields count here. A command naming nothing to change fails before
  // the slug is checked or the relay is queried.
  if (!a.name && !a.clear_name && !a.description && !a.clear_description && !a.channel && !a.clear_channel &&
      !a.visibility && !a.clear_visibility) {
    return unexpected(
        CliError::usage("sorn projects update requires at least one of: --name, --clear-name, --description, "
                        "--clear-description, "
                        "--channel, --clear-channel, --visibility, --clear-visibility"));
  }
  SORN_TRY(validate_project_slug(a.slug));
  // The channel is validated and canonicalised before the head is fetched, so a bad UUID fails
  // without a query.
  std::optional<std::string> channel;
  if (a.channel) {
    SORN_TRY(validate_uuid(*a.channel));
    channel = SORN_TRY(canonical_uuid(*a.channel));
  }
  const nostr::Event head = SORN_TRY(require_head(client, a.slug));
  const std::int64_t created_at = SORN_TRY(next_timestamp(head));
  // A tag name is replaced when its setter or its clearer is given. A clearer drops the old tag
  // and adds nothing. A setter drops the old tag and appends the new value at the end. For
  // example, --name X on a head with ["name","old"] yields ["name","X"] after the remaining tags.
  auto replaced = [&](std::string_view name) {
    if (name == "name") return a.clear_name || a.name.has_value();
    if (name == "description") return a.clear_description || a.description.has_value();
    if (name == "sorn-channel") return a.clear_channel || channel.has_value();
    if (name == "sorn-visibility") return a.clear_visibility || a.visibility.has_value();
    return false;
  };
  sdk::Tags tags;
  for (const auto& t : head.tags) {
    // Tags are built here directly rather than through rebuild_project, so "auth" tags are dropped
    // in this loop instead. Empty tags are kept.
    if (!t.empty() && (t[0] == "auth" || replaced(t[0]))) continue;
    tags.push_back(t);
  }
  if (a.name) tags.push_back(sdk::make_tag({"name", *a.name}));
  if (a.description) tags.push_back(sdk::make_tag({"description", *a.description}));
  if (channel) tags.push_back(sdk::make_tag({"sorn-channel", *channel}));
  if (a.visibility) tags.push_back(sdk::make_tag({"sorn-visibility", to_wire(*a.visibility)}));
  auto ev = sdk::build_project_with_tags(head.content, std::move(tags));
  if (!ev) return unexpected(CliError::other("envelope validation failed: " + ev.error().display()));
  return submit_project(client, *ev, created_at, std::nullopt);
}

// Sends a deletion of the caller's own coordinate, dated one second after the head. A head written
// after this one therefore dominates the deletion, and that is reported as a conflict.
CliResult<void> cmd_delete(const client::SornClient& client, const DeleteArgs& a) {
  SORN_TRY(validate_project_slug(a.slug));
  const nostr::Event head = SORN_TRY(require_head(client, a.slug));
  const std::int64_t created_at = SORN_TRY(next_timestamp(head));
  auto ev = sdk::build_delete_addressable(kProjectKind, client.public_key_hex(), a.slug);
  if (!ev) return unexpected(CliError::other("failed to build delete event: " + ev.error().display()));
  const nostr::Event signed_ev = SORN_TRY(client.sign_event_at(*ev, created_at));
  client::SubmitReply reply = SORN_TRY(client.submit_event(signed_ev));
  SORN_TRY(parse_write_response(reply, "delete event was dominated; a newer head exists"));
  // Per the existing note in cmd_create, the relay hides versions dated at or before a deletion. A
  // head still returned afterwards is therefore newer than the deletion, and is reported as a lost
  // race.
  if (const auto survivor = SORN_TRY(fetch_project(client, std::nullopt, a.slug))) {
    return unexpected(CliError::conflict("project " + debug_quote(a.slug) + " still exists (head at " +
                                         std::to_string(survivor->created_at) +
                                         "); a concurrent write raced the delete"));
  }
  print_line(json::dump(json::Value::object().set("deleted", a.slug).set("status", "ok")));
  return {};
}

}  // namespace sorn::cli::commands::projects
