// The 23 top-level subcommands of `sorn`, in the order help lists them: each a row naming the command,
// its about text (the line of the root's list), its family's declaration and, where the family has one,
// the long help of its own --help. `Cmd` holds one alternative per row. A new family is its folder under
// commands/ and one row here.
#pragma once

#include <tuple>
#include <type_traits>
#include <variant>

#include "cli/commands/agents/agents.h"
#include "cli/commands/channels/channels.h"
#include "cli/commands/dms/dms.h"
#include "cli/commands/emoji/emoji.h"
#include "cli/commands/feed/feed.h"
#include "cli/commands/huddle/huddle.h"
#include "cli/commands/issues/issues.h"
#include "cli/commands/mem/mem.h"
#include "cli/commands/messages/messages.h"
#include "cli/commands/moderation/moderation.h"
#include "cli/commands/notes/notes.h"
#include "cli/commands/pack_cmd.h"
#include "cli/commands/patches/patches.h"
#include "cli/commands/pr/pr.h"
#include "cli/commands/projects/projects.h"
#include "cli/commands/reactions/reactions.h"
#include "cli/commands/repos/repos.h"
#include "cli/commands/social/social.h"
#include "cli/commands/upload/upload.h"
#include "cli/commands/users/users.h"
#include "cli/commands/workflows/workflows.h"

namespace sorn::cli {

// One row of kFamilies. declared returns the family's declaration by reference, and long_about
// stays null for rows whose family has no separate long help.
template <class C>
struct FamilyRow {
  const char* name;
  const char* about;
  const Family<C>& (*declared)();
  const char* long_about = nullptr;
};
// Deduction guides take C from the return type of the declaration function, so each row can be
// written as a braced list of three or four values without naming its type.
template <class C>
FamilyRow(const char*, const char*, const Family<C>& (*)()) -> FamilyRow<C>;
template <class C>
FamilyRow(const char*, const char*, const Family<C>& (*)(), const char*) -> FamilyRow<C>;

// Each row has its own type FamilyRow<C>, so the tuple's element types record the families in row
// order. Because family_of finds a row by that type, no two rows may share the same C: std::get by
// type does not compile when the type occurs more than once. Only the moderation row passes the
// fourth value.
inline constexpr std::tuple kFamilies{
    FamilyRow{"huddle", "Discover Huddles and invite or dismiss Realtime agents", &commands::huddle::family},
    FamilyRow{"agents", "Draft owner-reviewed agent creation and updates", &commands::agents::family},
    FamilyRow{"messages", "Send, read, search, and manage messages", &commands::messages::family},
    FamilyRow{"channels", "Create, configure, and manage channels", &commands::channels::family},
    FamilyRow{"canvas", "Get and set channel canvas documents", &commands::channels::canvas_family},
    FamilyRow{"reactions", "Add, remove, and list emoji reactions", &commands::reactions::family},
    FamilyRow{"emoji", "Manage your custom emoji set (workspace palette is the union of all members' sets)",
              &commands::emoji::family},
    FamilyRow{"dms", "List, open, and manage direct messages", &commands::dms::family},
    FamilyRow{"users", "Look up users and manage profiles and presence", &commands::users::family},
    FamilyRow{"workflows", "Create, trigger, and manage workflows", &commands::workflows::family},
    FamilyRow{"feed", "Read the activity feed", &commands::feed::family},
    FamilyRow{"social", "Publish notes and manage the social graph (NIP-01/02)", &commands::social::family},
    FamilyRow{"notes", "Publish and edit long-form NIP-23 notes — team knowledge base",
              &commands::notes::family},
    FamilyRow{"repos", "Announce and discover git repositories (NIP-34)", &commands::repos::family},
    FamilyRow{"projects", "Create and manage multi-repo projects (NIP-MP)", &commands::projects::family},
    FamilyRow{"patches", "Send, get, list, and set status on git patches (NIP-34)",
              &commands::patches::family},
    FamilyRow{"issues", "Create, get, list, and set status on git issues (NIP-34)",
              &commands::issues::family},
    FamilyRow{"pr", "Open, update, list, and set status on git pull requests (NIP-34)",
              &commands::pr::family},
    FamilyRow{"media", "Upload and download relay Blossom media", &commands::upload::media_family},
    FamilyRow{"upload", "Upload files to the relay's Blossom store", &commands::upload::family},
    FamilyRow{"mem", "Agent engram management — persistent memory per NIP-AE", &commands::mem::family},
    FamilyRow{"pack", "Persona pack operations (local, no relay connection needed)", &commands::pack::family},
    FamilyRow{
        "moderation", "Community moderation — reports queue, bans, timeouts, audit trail",
        &commands::moderation::family,
        "Community moderation commands\n\nThe community (tenant) is the one the relay host of --relay / "
        "SORN_RELAY_URL selects. Moderation commands are community-global and carry no channel scope. "
        "The signing key must be a community owner or admin: the relay authorizes every command."},
};

// Maps the tuple type of kFamilies to a std::variant. Only the specialization below is defined, so
// any other type leaves CmdOf incomplete.
template <class Rows>
struct CmdOf;
// Unpacks the C of every FamilyRow<C> in order, so a variant's alternative index equals its row
// index. Cmd strips const first, because kFamilies is constexpr and decltype yields a const tuple
// that this pattern would not match.
template <class... C>
struct CmdOf<std::tuple<FamilyRow<C>...>> {
  using type = std::variant<C...>;
};

// The parsed subcommand: the value of one family, in the order of the rows.
using Cmd = CmdOf<std::remove_const_t<decltype(kFamilies)>>::type;

// The declaration of the family whose value this is.
template <class C>
const Family<C>& family_of(const C&) {
  // The argument serves only to deduce C. std::get picks the single row of type FamilyRow<C>, and
  // its function is called on every use.
  return std::get<FamilyRow<C>>(kFamilies).declared();
}

}  // namespace sorn::cli
