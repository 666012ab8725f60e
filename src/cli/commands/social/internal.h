// Pieces of the social family shared by its files, its tests and its fuzz target.
#pragma once

#include <string_view>
#include <vector>

#include "cli/commands/social/social.h"
#include "cli/error.h"
#include "sdk/builders/social.h"
#include "sdk/unsigned_event.h"

namespace sorn::cli::commands::social {

// The --contacts document: an array of {"pubkey","relay_url","petname"} objects (or [pubkey, relay_url,
// petname] triples). Usage error "invalid contacts JSON: ...".
CliResult<std::vector<sdk::Contact>> parse_contacts_json(std::string_view text);

CliResult<void> validate_social_list_kind(std::uint32_t kind);
// The --tags document: an array of non-empty arrays of strings, kept as given.
CliResult<sdk::Tags> parse_tags_json(std::string_view text);
bool has_d_tag(const sdk::Tags& tags);

CliResult<void> cmd_publish_note(const SornClient& client, const PublishNoteArgs& a);
CliResult<void> cmd_set_contact_list(const SornClient& client, const SetContactListArgs& a);
CliResult<void> cmd_get_event(const SornClient& client, const GetEventArgs& a);
CliResult<void> cmd_get_user_notes(const SornClient& client, const GetUserNotesArgs& a);
CliResult<void> cmd_get_contact_list(const SornClient& client, const GetContactListArgs& a);
CliResult<void> cmd_set_list(const SornClient& client, const SetListArgs& a);
CliResult<void> cmd_get_list(const SornClient& client, const GetListArgs& a);

}  // namespace sorn::cli::commands::social
