// Repository announcements: create, get, list, bind, and the update path every change takes (read the
// caller's newest revision, rebuild it with one change dated one second later, submit, and read an
// accepted duplicate as a concurrent change).
#include <limits>
#include <span>
#include <string>
#include <utility>

#include "cli/commands/checked.h"
#include "cli/commands/common.h"
#include "cli/commands/provenance.h"
#include "cli/commands/query_reply.h"
#include "cli/commands/replies.h"
#include "cli/commands/repos/internal.h"
#include "cli/links.h"
#include "cli/validate.h"
#include "client/sorn_client.h"
#include "core/git_perms.h"
#include "sdk/builders/git_repo.h"
#include "util/quote.h"

namespace sorn::cli::commands::repos {

namespace {

// Largest possible created_at. A stored revision at this value has no stored + 1 successor, so
// both builders refuse it rather than overflow the signed addition.
constexpr std::int64_t kMaxTime = std::numeric_limits<std::int64_t>::max();

// Matches the pattern text byte for byte without parsing it, so a stored rule whose pattern breaks
// the grammar still matches. Tags with fewer than two entries never match.
bool is_protection_for(const nostr::Tag& t, std::string_view pattern) {
  return t.size() >= 2 && t[0] == "sorn-protect" && t[1] == pattern;
}

// Builds a filter for the caller's own announcements of one repository id: author, d value and
// repository kind, capped at one event. The same filter is passed on with the reply so that the
// reply can be checked against it.
json::Value own_filter(std::string_view own, std::string_view id) {
  return json::Value::object()
      .set("authors", json::Value(json::Array{json::Value(own)}))
      .set("#d", json::Value(json::Array{json::Value(id)}))
      .set("kinds", json::Value(json::Array{json::Value(kRepoKind)}))
      .set("limit", json::Value(1));
}

}  // namespace

// Only the first "d" tag that has a value counts. A bare {"d"} is skipped, so {{"name","n"},{"d"}}
// gives nullopt and update builders refuse the event.
std::optional<std::string> repo_d(const nostr::Tags& tags) {
  for (const auto& t : tags) {
    if (t.size() >= 2 && t[0] == "d") return t[1];
  }
  return std::nullopt;
}

// Returns the newest event of the repository kind by own whose d value is id. On equal created_at
// the smaller id wins, so the pick does not depend on input order. Returns nullptr when nothing
// matches. The result points into events and must not outlive it.
const nostr::Event* pick_current(const std::vector<nostr::Event>& events, std::string_view own,
                                 std::string_view id) {
  const nostr::Event* best = nullptr;
  for (const auto& ev : events) {
    if (ev.kind != kRepoKind || ev.pubkey != own) continue;
    if (const auto d = repo_d(ev.tags); !d || *d != id) continue;
    // Example: ids "3" and "2", both at 10, yield "2". An event at 9 loses to both.
    if (!best || ev.created_at > best->created_at ||
        (ev.created_at == best->created_at && ev.id < best->id)) {
      best = &ev;
    }
  }
  return best;
}

CliResult<std::optional<nostr::Event>> find_current_repo(const client::SornClient& client,
                                                         std::string_view id) {
  // An invalid id is refused before any query is sent.
  SORN_TRY(validate_repo_id(id));
  const json::Value filter = own_filter(client.public_key_hex(), id);
  // Only our own revisions, signed by us: a rebuilt announcement carries every rule of the stored one.
  const std::string& own = client.public_key_hex();
  return newest_checked_event(SORN_TRY(client.query_raw({filter})), filter, Signature::Verified,
                              [&](const nostr::EventRef& ev) {
                                // Each returned event is checked again against kind, author and
                                // the first valued d tag, instead of trusting the relay to have
                                // applied the filter.
                                if (ev.kind != kRepoKind || ev.pubkey != own) return false;
                                for (const json::View t : ev.tags.elements()) {
                                  if (t.size() >= 2 && t.at(0).as_string() == "d")
                                    return t.at(1).as_string() == id;
                                }
                                return false;
                              });
}

// Same lookup as find_current_repo, but a missing repository becomes a not_found error. This is
// for commands that can only change an existing announcement.
CliResult<nostr::Event> current_repo(const client::SornClient& client, std::string_view id) {
  auto found = SORN_TRY(find_current_repo(client, id));
  if (!found) {
    return unexpected(
        CliError::not_found("repository " + debug_quote(id) + " was not found for the current identity"));
  }
  return std::move(*found);
}

// With stored == nullptr, the revision has no created_at, so signing uses the client's own time.
// With a stored revision, its binding and rules are carried over and the date becomes stored + 1.
CliResult<RepoRevision> build_create_announcement(const CreateArgs& a, const nostr::Event* stored) {
  SORN_TRY(validate_repo_id(a.id));
  auto built = sdk::build_repo_announcement(a.id, a.name, a.description, a.clone_urls, a.web, a.relays);
  if (!built)
    return unexpected(CliError::other("build_repo_announcement failed: " + built.error().display()));
  RepoRevision rev{std::move(*built), std::nullopt};
  if (a.channel) {
    // The channel is validated and canonicalised, so any accepted spelling of one UUID produces
    // the same tag.
    SORN_TRY(validate_uuid(*a.channel));
    // The relay matches the binding against channel ids as it stores them.
    rev.event.tags.push_back({"sorn-channel", SORN_TRY(canonical_uuid(*a.channel))});
  }
  if (!stored) return rev;
  // Announcing again must not silently unbind the repository or drop its rules.
  if (!a.channel) {
    // Without a new channel, every stored binding tag is copied, and there may be more than one.
    for (const auto& t : stored->tags) {
      if (!t.empty() && t[0] == "sorn-channel") rev.event.tags.push_back(t);
    }
  }
  for (const auto& t : stored->tags) {
    // Rules are copied as stored, unparsed, so even a rule that fails the grammar (such as
    // "bad:item") survives a re-create.
    if (!t.empty() && t[0] == "sorn-protect") rev.event.tags.push_back(t);
  }
  // Checked before the addition below, so stored->created_at + 1 cannot overflow.
  if (stored->created_at == kMaxTime)
    return unexpected(CliError::other("repository timestamp cannot be advanced"));
  // stored + 1, as every update: a revision another writer stored since our read (a rule added meanwhile)
  // then wins over ours, and the relay's duplicate answer tells us, instead of ours dropping it unseen.
  rev.created_at = stored->created_at + 1;
  return rev;
}

CliResult<RepoRevision> build_updated_repo_announcement(const nostr::Event& stored,
                                                        const RepoUpdate& update) {
  // The d value comes from the stored event, not from the update, so the rebuilt revision replaces
  // the same repository.
  const auto d = repo_d(stored.tags);
  if (!d) return unexpected(CliError::other("repository announcement is missing its d tag"));

  nostr::Tag appended;
  std::string pattern;
  bool rebinding = false;
  // SetRule must be a sorn-protect tag with a pattern. Every stored tag with the same pattern text
  // is dropped, and this tag is appended last.
  if (const auto* set = std::get_if<SetRule>(&update)) {
    if (set->tag.size() < 2 || set->tag[0] != "sorn-protect") {
      return unexpected(CliError::other("replacement is not a protection tag"));
    }
    pattern = set->tag[1];
    appended = set->tag;
  } else if (const auto* rm = std::get_if<RemoveRule>(&update)) {
    // RemoveRule appends nothing: appended stays empty, so only the drop below takes effect.
    pattern = rm->pattern;
    // A stored rule whose pattern breaks the grammar can still be removed by naming it exactly.
    bool stored_exactly = false;
    for (const auto& t : stored.tags) stored_exactly = stored_exactly || is_protection_for(t, pattern);
    if (!stored_exactly) {
      // The pattern must parse only when no stored tag carries exactly this text. Otherwise the
      // call fails with a usage error before anything is built.
      if (auto p = core::git_perms::RefPattern::parse(pattern); !p) {
        return unexpected(CliError::usage("invalid ref pattern: " + p.error().message()));
      }
    }
  } else {
    const auto& channel = std::get<BindChannel>(update).channel;
    SORN_TRY(validate_uuid(channel));
    // BindChannel replaces all stored bindings with one canonical tag, appended last.
    appended = {"sorn-channel", SORN_TRY(canonical_uuid(channel))};
    rebinding = true;
  }

  nostr::Tags tags;
  for (const auto& t : stored.tags) {
    // Stored "auth" tags are dropped so that the rebuilt event does not carry the old attestation.
    if (!t.empty() && t[0] == "auth") continue;  // the client appends the current attestation
    if (rebinding && !t.empty() && t[0] == "sorn-channel") continue;
    // For set and remove, every tag with this pattern text is dropped. Other tags keep their
    // stored order.
    if (!rebinding && is_protection_for(t, pattern)) continue;
    tags.push_back(t);
  }
  if (!appended.empty()) tags.push_back(appended);

  // The whole resulting tag set is parsed, so any remaining invalid rule refuses the update, and
  // so does exceeding 50 rules. Setting the broken pattern itself replaces that rule first, so it
  // passes.
  if (auto rules = core::git_perms::parse_protection_tags(tags); !rules) {
    return unexpected(CliError::other("repository contains invalid protection rules; refusing update: " +
                                      rules.error().message()));
  }
  if (stored.created_at == kMaxTime)
    return unexpected(CliError::other("repository timestamp cannot be advanced"));
  // The stored content and d value are reused; only the tags change.
  auto built = sdk::build_repo_announcement_with_tags(*d, stored.content, std::move(tags));
  if (!built)
    return unexpected(CliError::other("failed to build repository update: " + built.error().display()));
  return RepoRevision{std::move(*built), stored.created_at + 1};
}

// Signs at rev.created_at when one is set, otherwise through sign_event. The submit reply goes
// through parse_write_response with kConflictText before it is returned, and a failure there
// becomes this call's error.
CliResult<client::SubmitReply> submit_revision(const client::SornClient& client, const RepoRevision& rev) {
  auto signed_ev = SORN_TRY(rev.created_at ? client.sign_event_at(rev.event, *rev.created_at)
                                           : client.sign_event(rev.event));
  auto reply = SORN_TRY(client.submit_event(signed_ev));
  SORN_TRY(parse_write_response(reply, kConflictText));
  return reply;
}

// Shared tail of update commands: submit, then print the normalised read of the reply.
CliResult<void> submit_repo_update(const client::SornClient& client, const RepoRevision& rev) {
  const auto reply = SORN_TRY(submit_revision(client, rev));
  print_line(normalize_write_response(reply.read));
  return {};
}

CliResult<void> cmd_create_repo(const client::SornClient& client, const CreateArgs& a) {
  // Every argument is checked before the relay is asked anything.
  SORN_TRY(build_create_announcement(a, nullptr));
  // The stored revision is read only after validation passes. A revision that exists changes what
  // the second build carries over and its date.
  const auto stored = SORN_TRY(find_current_repo(client, a.id));
  const auto rev = SORN_TRY(build_create_announcement(a, stored ? &*stored : nullptr));
  const auto reply = SORN_TRY(submit_revision(client, rev));
  // Prints the reply together with a link built from the caller's key and the repository id.
  print_create_response(reply, "link", repo_link(client.public_key_hex(), a.id));
  return {};
}

CliResult<void> cmd_get_repo(const client::SornClient& client, const GetArgs& a) {
  SORN_TRY(validate_repo_id(a.id));
  // Without an owner, the filter matches the announcement of this id by any author.
  auto filter = json::Value::object()
                    .set("kinds", json::Value(json::Array{json::Value(kRepoKind)}))
                    .set("#d", json::Value(json::Array{json::Value(a.id)}));
  if (a.owner)
    filter.set("authors", json::Value(json::Array{json::Value(SORN_TRY(canonical_hex64(*a.owner)))}));
  return print_reply_as_sent(SORN_TRY(client.query_multi({filter})));
}

CliResult<void> cmd_list_repos(const client::SornClient& client, const ListArgs& a) {
  // The listing defaults to the caller's own repositories.
  const std::string owner = a.owner ? SORN_TRY(canonical_hex64(*a.owner)) : client.public_key_hex();
  auto filter = json::Value::object()
                    .set("kinds", json::Value(json::Array{json::Value(kRepoKind)}))
                    .set("authors", json::Value(json::Array{json::Value(owner)}));
  // The limit is sent only when one is given.
  if (a.limit) filter.set("limit", json::Value(*a.limit));
  return print_reply_as_sent(SORN_TRY(client.query_multi({filter})));
}

CliResult<void> cmd_bind_repo(const client::SornClient& client, const BindArgs& a) {
  // Binding needs an existing repository. The rebuild keeps its rules and dates the new revision
  // stored + 1.
  const auto stored = SORN_TRY(current_repo(client, a.id));
  const auto rev = SORN_TRY(build_updated_repo_announcement(stored, BindChannel{a.channel}));
  return submit_repo_update(client, rev);
}

}  // namespace sorn::cli::commands::repos
