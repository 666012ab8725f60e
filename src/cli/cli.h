// The root command line of `sorn`: the parsed values `Cli` and `Cmd`, and the definition of the
// root command with its four options and 23 subcommands.
#pragma once

#include <optional>
#include <span>
#include <string>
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
#include "cli/error.h"
#include "cli/output_format.h"

namespace sorn::cli {

namespace args {
struct ParseError;
struct ParseOptions;
}  // namespace args

using commands::agents::AgentsCmd;
using commands::channels::CanvasCmd;
using commands::channels::ChannelsCmd;
using commands::dms::DmsCmd;
using commands::emoji::EmojiCmd;
using commands::feed::FeedCmd;
using commands::huddle::HuddleCmd;
using commands::issues::IssuesCmd;
using commands::mem::MemCmd;
using commands::messages::MessagesCmd;
using commands::moderation::ModerationCmd;
using commands::notes::NotesCmd;
using commands::pack::PackCmd;
using commands::patches::PatchesCmd;
using commands::pr::PrCmd;
using commands::projects::ProjectsCmd;
using commands::reactions::ReactionsCmd;
using commands::repos::ReposCmd;
using commands::social::SocialCmd;
using commands::upload::MediaCmd;
using commands::upload::UploadCmd;
using commands::users::UsersCmd;
using commands::workflows::WorkflowsCmd;

// One alternative per top-level subcommand, in the order help lists them.
using Cmd = std::variant<HuddleCmd, AgentsCmd, MessagesCmd, ChannelsCmd, CanvasCmd, ReactionsCmd, EmojiCmd,
                         DmsCmd, UsersCmd, WorkflowsCmd, FeedCmd, SocialCmd, NotesCmd, ReposCmd, ProjectsCmd,
                         PatchesCmd, IssuesCmd, PrCmd, MediaCmd, UploadCmd, MemCmd, PackCmd, ModerationCmd>;

struct Cli {
  std::string relay;
  std::optional<std::string> private_key;  // secret: wiped by wipe_secrets
  std::optional<std::string> auth_tag;     // kept out of every output as well
  OutputFormat format = OutputFormat::Json;
  Cmd cmd;

  // Overwrites the secret texts before they are released.
  void wipe_secrets();
};

inline constexpr const char* kDefaultRelayUrl = "http://localhost:3000";

// The long help's description of the root command.
std::string root_long_about();

// The root command's definition; the families' own definitions are added when a run enters them.
args::Command root_command();

// What parsing the command line ends in: a `Cli`, a help text to print (exit 0), or an error
// message to report as a usage error (exit 1).
struct ParseOutcome {
  enum class Kind { Run, Help, Error };
  Kind kind = Kind::Error;
  std::optional<Cli> cli;
  std::string text;  // the help (Help) or the parser's message (Error)
};

// args: the process arguments, the program name first.
ParseOutcome parse_command_line(std::span<const std::string> args, const args::ParseOptions& opts);

}  // namespace sorn::cli
