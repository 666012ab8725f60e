// Pieces of the repos family shared by its files, its test and its fuzz target.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cli/commands/repos/repos.h"
#include "cli/error.h"
#include "nostr/event.h"
#include "sdk/unsigned_event.h"
#include "util/json.h"

namespace sorn::cli::commands::repos {

inline constexpr std::uint16_t kRepoKind = 30617;
inline constexpr std::string_view kConflictText =
    "repository changed concurrently; fetch the latest rules and retry";

// The one change a rebuild applies to a stored announcement.
struct SetRule {
  nostr::Tag tag;  // ["sorn-protect", pattern, items...]
};
struct RemoveRule {
  std::string pattern;
};
struct BindChannel {
  std::string channel;  // any accepted UUID form; written hyphenated in lower case
};
using RepoUpdate = std::variant<SetRule, RemoveRule, BindChannel>;

// An announcement ready to sign, with the creation time it must carry.
struct RepoRevision {
  sdk::UnsignedEvent event;
  std::optional<std::int64_t> created_at;  // none: the signing time
};

// The caller's newest announcement with this id among a query's events: kind 30617, author `own`, first
// d tag equal to `id`; newest created_at, ties to the smallest id. nullptr when none.
const nostr::Event* pick_current(const std::vector<nostr::Event>& events, std::string_view own,
                                 std::string_view id);
// The caller's newest announcement with this id, or none (the id is checked first). Only revisions whose
// id and signature verify count.
CliResult<std::optional<nostr::Event>> find_current_repo(const client::SornClient& client,
                                                         std::string_view id);
// The same; none is "repository {:?} was not found for the current identity".
CliResult<nostr::Event> current_repo(const client::SornClient& client, std::string_view id);

// The first value of the first "d" tag that has one.
std::optional<std::string> repo_d(const nostr::Tags& tags);

// A fresh announcement from create's options. Over a stored one (stored != nullptr) its protection rules
// always, and its channel binding unless a channel is given, are carried over, and the new revision is
// dated stored + 1, as an update is: a revision written meanwhile by another makes it a conflict.
CliResult<RepoRevision> build_create_announcement(const CreateArgs& a, const nostr::Event* stored);
// The stored announcement with exactly one change, dated stored + 1.
CliResult<RepoRevision> build_updated_repo_announcement(const nostr::Event& stored, const RepoUpdate& update);
// Signs at the revision's time and submits; the reply read by the write-reply rules (an accepted
// duplicate that our own attempt does not explain is the conflict). Gives the relay's reply text.
CliResult<std::string> submit_revision(const client::SornClient& client, const RepoRevision& rev);
// submit_revision, then the normalised reply printed.
CliResult<void> submit_repo_update(const client::SornClient& client, const RepoRevision& rev);

// ["sorn-protect", pattern, "push:<role>"?, "no-force-push"?, "no-delete"?, "require-patch"?], checked by
// the rule grammar: usage error "invalid protection rule: ...".
CliResult<nostr::Tag> build_protection_tag(std::string_view pattern, const std::optional<std::string>& push,
                                           bool no_force_push, bool no_delete, bool require_patch);
// {"protections":[{"ref","rules"}...],"repo_id","unknown_rules","validation_error"}.
CliResult<json::Value> protection_rules_json(const nostr::Event& announcement);

CliResult<void> cmd_create_repo(const client::SornClient& client, const CreateArgs& a);
CliResult<void> cmd_get_repo(const client::SornClient& client, const GetArgs& a);
CliResult<void> cmd_list_repos(const client::SornClient& client, const ListArgs& a);
CliResult<void> cmd_bind_repo(const client::SornClient& client, const BindArgs& a);
CliResult<void> cmd_protect_list(const client::SornClient& client, const ProtectListArgs& a);
CliResult<void> cmd_protect_set(const client::SornClient& client, const ProtectSetArgs& a);
CliResult<void> cmd_protect_remove(const client::SornClient& client, const ProtectRemoveArgs& a);

}  // namespace sorn::cli::commands::repos
