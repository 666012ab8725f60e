// Pieces of the social family shared by its files, its tests and its fuzz target.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "cli/commands/common.h"
#include "cli/commands/social/social.h"
#include "sdk/builders/social.h"
#include "sdk/unsigned_event.h"

namespace sorn::cli::commands::social {

inline constexpr std::uint32_t kMaxNotesLimit = 100;
inline constexpr int kListQueryLimit = 10;

// The --contacts document: a JSON array whose elements are {"pubkey", "relay_url", "petname"} objects
// (the two optional ones a string or null; other keys ignored; a key given twice is an error) or
// [pubkey, relay_url, petname] arrays. Usage error "invalid contacts JSON: <reason>".
CliResult<std::vector<sdk::Contact>> parse_contacts_json(std::string_view text);

// The --tags document: a JSON array of non-empty arrays of strings. Usage error "invalid tags JSON:
// <reason>", or "invalid tag []: Empty tag".
CliResult<sdk::Tags> parse_tags_json(std::string_view text);

// 10000-10003, 30000 and 30003; else "unsupported social list kind ...".
CliResult<void> validate_social_list_kind(std::uint32_t kind);
bool is_parameterized_list_kind(std::uint32_t kind);
bool has_d_tag(const sdk::Tags& tags);

// The filters the reads send.
json::Value notes_filter(const std::string& pubkey_hex, std::uint32_t limit,
                         std::optional<std::int64_t> until, const std::optional<std::string>& before_id_hex);

CliResult<void> cmd_publish_note(const client::SornClient& client, const PublishArgs& a);
CliResult<void> cmd_set_contact_list(const client::SornClient& client, const SetContactsArgs& a);
CliResult<void> cmd_get_event(const client::SornClient& client, const EventArgs& a);
CliResult<void> cmd_get_user_notes(const client::SornClient& client, const NotesArgs& a);
CliResult<void> cmd_get_contact_list(const client::SornClient& client, const ContactsArgs& a);
CliResult<void> cmd_set_list(const client::SornClient& client, const SetListArgs& a);
CliResult<void> cmd_get_list(const client::SornClient& client, const ListArgs& a);

}  // namespace sorn::cli::commands::social
