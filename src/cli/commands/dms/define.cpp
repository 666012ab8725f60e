// The command line of `dms`: each action declared once, with its help, its options bound to its record and
// its handler.
#include "cli/actions.h"
#include "cli/commands/dms/internal.h"

namespace sorn::cli::commands::dms {

namespace {

using args::Arg;

// Shared by add-member and hide, so both name their conversation with the same required --channel
// option.
Arg channel_arg() { return Arg::option("channel").help("DM conversation UUID").required(); }

}  // namespace

const Family<DmsCmd>& family() {
  // Built once on the first call and then returned by reference; each action binds its options to
  // fields of its own args record and names the handler that receives it.
  static const Family<DmsCmd> f{
      action<ListArgs>("list", cmd_list_dms)
          .about("List direct message conversations")
          .opt(&ListArgs::limit, Arg::option("limit").help("Maximum number of results to return")),
      action<OpenArgs>("open", cmd_open_dm)
          .about("Open a new direct message with one or more users")
          .opt(&OpenArgs::pubkeys,
               Arg::option("pubkey").value_name("PUBKEYS").help("User pubkey(s) to DM (64-char hex, 1-8)")),
      action<AddMemberArgs>("add-member", cmd_add_member)
          .about("Add a member to an existing DM conversation")
          .opt(&AddMemberArgs::channel, channel_arg())
          .opt(&AddMemberArgs::pubkey,
               Arg::option("pubkey").help("User pubkey to add (64-char hex)").required()),
      action<HideArgs>("hide", cmd_hide)
          .about("Hide a DM conversation from your DM list")
          .opt(&HideArgs::channel, channel_arg()),
  };
  return f;
}

}  // namespace sorn::cli::commands::dms
