// The project head operations shared by the projects handlers and their tests.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/commands/projects/projects.h"
#include "cli/error.h"
#include "nostr/event.h"
#include "sdk/builders/project.h"
#include "sdk/unsigned_event.h"

namespace sorn::cli::commands::projects {

inline constexpr std::uint16_t kProjectKind = 30621;
inline constexpr std::size_t kMaxSlugBytes = 1024;

CliResult<void> validate_project_slug(std::string_view slug);
CliResult<void> validate_visibility(std::string_view text);
// A bare repository id of the caller ("sorn") or a full "30617:<owner-hex>:<repo-d>" coordinate.
CliResult<sdk::ProjectMemberCoord> expand_repo_coord(std::string_view text, std::string_view own_hex);
CliResult<sdk::Tag> make_tag(std::vector<std::string> values);

// The head of (owner, slug): the newest kind 30621 event of that author with that "d" value among those
// the relay returns (ties: smallest id). The owner is checked as 64 hex digits and sent in lower case.
CliResult<std::optional<nostr::Event>> fetch_project(const client::SornClient& client,
                                                     const std::optional<std::string>& owner,
                                                     std::string_view slug);
// created_at of the newest deletion of our own coordinate of slug, if any.
CliResult<std::optional<std::int64_t>> fetch_project_deletion(const client::SornClient& client,
                                                              std::string_view slug);

// The successor's created_at: exactly one second after the head, so that a rival written meanwhile (at
// any time after the head) supersedes ours and the relay's duplicate answer reports the race.
CliResult<std::int64_t> next_timestamp(const nostr::Event& head);
// The head's content with the given tags (every "auth" tag dropped), checked by the envelope rules.
CliResult<sdk::UnsignedEvent> rebuild_project(const std::string& content, sdk::Tags tags);
// Signs at created_at, submits, reads the reply (a superseded write is the conflict "project changed
// concurrently; retry") and prints it; with a slug, the reply carries the project's link.
CliResult<void> submit_project(const client::SornClient& client, const sdk::UnsignedEvent& ev,
                               std::int64_t created_at, const std::optional<std::string>& link_slug);

// The printed form of a head: {"content","created_at","event_id","kind","pubkey","tags"}.
std::string head_json(const nostr::Event& head);

CliResult<void> cmd_create(const client::SornClient& client, const CreateArgs& a);
CliResult<void> cmd_get(const client::SornClient& client, const GetArgs& a);
CliResult<void> cmd_list(const client::SornClient& client, const ListArgs& a);
CliResult<void> cmd_add_repo(const client::SornClient& client, const AddRepoArgs& a);
CliResult<void> cmd_remove_repo(const client::SornClient& client, const RemoveRepoArgs& a);
CliResult<void> cmd_update(const client::SornClient& client, const UpdateArgs& a);
CliResult<void> cmd_delete(const client::SornClient& client, const DeleteArgs& a);

}  // namespace sorn::cli::commands::projects
