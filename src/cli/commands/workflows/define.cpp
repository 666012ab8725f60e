// The command line of `workflows` and the conversion of the parse result into WorkflowsCmd.
#include <string>
#include <utility>

#include "cli/args.h"
#include "cli/commands/workflows/workflows.h"

namespace sorn::cli::commands::workflows {

namespace {

using args::Arg;
using args::Command;

Arg channel(const char* help) { return Arg::option("channel").help(help).required(); }
Arg workflow() { return Arg::option("workflow").help("Workflow UUID").required(); }
Arg yaml(const char* help) { return Arg::option("yaml").help(help).required(); }

std::string value_of(const args::Matches& m, std::string_view id) { return m.get(id).value_or(""); }

}  // namespace

void define(args::Command& cmd) {
  cmd.subcommand(Command("list").about("List workflows in a channel").arg(channel("Channel UUID")));
  cmd.subcommand(Command("get").about("Get details for a single workflow").arg(workflow()));
  cmd.subcommand(Command("create")
                     .about("Create a workflow from a YAML definition")
                     .arg(channel("Channel UUID"))
                     .arg(yaml("Workflow YAML definition (use '-' to read from stdin)")));
  cmd.subcommand(Command("update")
                     .about("Update a workflow's YAML definition")
                     .arg(channel("Channel UUID the workflow belongs to"))
                     .arg(workflow())
                     .arg(yaml("Updated YAML definition (use '-' to read from stdin)")));
  cmd.subcommand(Command("delete").about("Delete a workflow").arg(workflow()));
  cmd.subcommand(
      Command("trigger")
          .about("Trigger a workflow run")
          .arg(workflow())
          .arg(Arg::option("inputs").help("JSON object of input variables passed to the workflow"))
          .after_help(
              "Examples:\n"
              "  sorn workflows trigger --workflow <WORKFLOW_UUID>\n"
              "  sorn workflows trigger --workflow <WORKFLOW_UUID> --inputs '{\"branch\":\"main\"}'"));
  cmd.subcommand(Command("runs")
                     .about("List runs for a workflow")
                     .arg(workflow())
                     .arg(Arg::option("limit")
                              .type(args::ValueType::U32)
                              .help("Maximum number of results to return (default 20, max 100)")));
  cmd.subcommand(
      Command("approve")
          .about("Approve or deny a workflow step")
          .arg(Arg::option("token").help("Approval token UUID from the approval request").required())
          .arg(Arg::option("approved")
                   .possible_values({{"true", ""}, {"false", ""}})
                   .default_value("true")
                   .help("Approve (true) or deny (false) the step"))
          .arg(Arg::option("note").help("Note to include with the approval or denial"))
          .after_help(
              "Examples:\n"
              "  sorn workflows approve --token <TOKEN_UUID>\n"
              "  sorn workflows approve --token <TOKEN_UUID> --approved false --note \"needs review\""));
}

CliResult<WorkflowsCmd> from_matches(const args::Matches& top) {
  const args::Matches* m = top.subcommand();
  const std::string& name = top.subcommand_name();
  if (!m || name.empty())
    return unexpected(CliError::usage("a subcommand is required but one was not provided"));
  if (name == "list") return WorkflowsCmd{ListArgs{value_of(*m, "channel")}};
  if (name == "get") return WorkflowsCmd{GetArgs{value_of(*m, "workflow")}};
  if (name == "create") return WorkflowsCmd{CreateArgs{value_of(*m, "channel"), value_of(*m, "yaml")}};
  if (name == "update") {
    return WorkflowsCmd{UpdateArgs{value_of(*m, "channel"), value_of(*m, "workflow"), value_of(*m, "yaml")}};
  }
  if (name == "delete") return WorkflowsCmd{DeleteArgs{value_of(*m, "workflow")}};
  if (name == "trigger") return WorkflowsCmd{TriggerArgs{value_of(*m, "workflow"), m->get("inputs")}};
  if (name == "runs") return WorkflowsCmd{RunsArgs{value_of(*m, "workflow"), m->get_u32("limit")}};
  if (name == "approve") {
    return WorkflowsCmd{
        ApproveArgs{value_of(*m, "token"), value_of(*m, "approved") != "false", m->get("note")}};
  }
  return unexpected(CliError::usage("the subcommand '" + name + "' wasn't recognized"));
}

}  // namespace sorn::cli::commands::workflows
