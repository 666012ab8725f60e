// The command line of `huddle`: each action declared once, with its help, its options bound to its record
// and its handler.
#include "cli/actions.h"
#include "cli/commands/huddle/internal.h"

namespace sorn::cli::commands::huddle {

namespace {

using args::Arg;

// One definition, so --channel is required with the same help in all three actions.
Arg channel_arg() { return Arg::option("channel").help("Parent channel UUID").required(); }
// Used by invite and leave, which both name the room they act on.
Arg room_arg() { return Arg::option("room").help("Active Huddle UUID").required(); }

}  // namespace

const Family<HuddleCmd>& family() {
  // Built once, on the first call, as a function-local static; later calls return the same object.
  static const Family<HuddleCmd> f{
      action<StatusArgs>("status", cmd_status)
          .about("Read recent Huddle lifecycle events in a channel (not audio presence)")
          .opt(&StatusArgs::channel, channel_arg()),
      action<InviteArgs>("invite", cmd_invite)
          .about("Invite a capable agent using an owner-signed, expiring event")
          .opt(&InviteArgs::channel, channel_arg())
          .opt(&InviteArgs::room, room_arg())
          .opt(&InviteArgs::agent, Arg::option("agent").help("Agent public key").required()),
      action<LeaveArgs>("leave", cmd_leave)
          .about("Ask your agent to leave the Huddle; accepted jobs continue")
          .opt(&LeaveArgs::channel, channel_arg())
          .opt(&LeaveArgs::room, room_arg())
          .opt(&LeaveArgs::agent,
               Arg::option("agent").help("Agent public key (defaults to this CLI identity)")),
  };
  return f;
}

}  // namespace sorn::cli::commands::huddle
