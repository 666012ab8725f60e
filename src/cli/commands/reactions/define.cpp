// The command line of `reactions`: each action declared once, with its help, its options bound to its
// record and its handler.
#include "cli/actions.h"
#include "cli/commands/reactions/internal.h"

namespace sorn::cli::commands::reactions {

namespace {

using args::Arg;

// Shared by all three actions, so each requires `--event` with the same help text.
Arg event_arg() { return Arg::option("event").help("Event ID (64-char hex)").required(); }

}  // namespace

// The static is built once on the first call, with the thread-safe start of a function-local
// static, and every caller gets the same object.
const Family<ReactionsCmd>& family() {
  // Each `opt` binds a member of the action's record to its argument. `emoji_url` is not required
  // and fills an optional, and when it is set `cmd_add_reaction` builds a custom emoji reaction.
  static const Family<ReactionsCmd> f{
      action<AddArgs>("add", cmd_add_reaction)
          .about("Add an emoji reaction to a message")
          .opt(&AddArgs::event, event_arg())
          .opt(&AddArgs::emoji, Arg::option("emoji")
                                    .help("Emoji character (e.g. \xF0\x9F\x91\x8D) or custom emoji shortcode")
                                    .required())
          .opt(&AddArgs::emoji_url,
               Arg::option("emoji_url")
                   .help("Image URL for a custom emoji reaction; when set, content becomes `:shortcode:`")),
      action<RemoveArgs>("remove", cmd_remove_reaction)
          .about("Remove an emoji reaction from a message")
          .opt(&RemoveArgs::event, event_arg())
          .opt(&RemoveArgs::emoji, Arg::option("emoji").help("Emoji character to remove").required()),
      action<GetArgs>("get", cmd_get_reactions)
          .about("List reactions on a message")
          .opt(&GetArgs::event, event_arg()),
  };
  return f;
}

}  // namespace sorn::cli::commands::reactions
