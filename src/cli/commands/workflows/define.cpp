// The command line of `workflows`: each action declared once, with its help, its options bound to its
// record and its handler.
#include "cli/actions.h"
#include "cli/commands/workflows/internal.h"

namespace sorn::cli::commands::workflows {

namespace {

using args::Arg;

// The two words --approved accepts, with the value each sets in ApproveArgs::approved.
constexpr Word<bool> kApproved[] = {{"true", true}, {"false", false}};

// Channel takes its help text because list, create and update word it differently; the workflow
// option has a single wording.
Arg channel(const char* help) { return Arg::option("channel").help(help).required(); }
Arg workflow() { return Arg::option("workflow").help("Workflow UUID").required(); }
Arg yaml(const char* help) { return Arg::option("yaml").help(help).required(); }

}  // namespace

// Built once, on the first call, as a function-local static; each entry binds the action name, its
// handler, its argument record and each option to a member of that record.
const Family<WorkflowsCmd>& family() {
  // Only --limit and --approved pass with_default, and they are the two record fields with
  // initializers (20 and true); --inputs and --note, not marked required, fill optional fields.
  static const Family<WorkflowsCmd> f{
      action<ListArgs>("list", cmd_list_workflows)
          .about("List workflows in a channel")
          .opt(&ListArgs::channel, channel("Channel UUID")),
      action<GetArgs>("get", cmd_get_workflow)
          .about("Get details for a single workflow")
          .opt(&GetArgs::workflow, workflow()),
      action<CreateArgs>("create", cmd_create_workflow)
          .about("Create a workflow from a YAML definition")
          .opt(&CreateArgs::channel, channel("Channel UUID"))
          .opt(&CreateArgs::yaml, yaml("Workflow YAML definition (use '-' to read from stdin)")),
      action<UpdateArgs>("update", cmd_update_workflow)
          .about("Update a workflow's YAML definition")
          .opt(&UpdateArgs::channel, channel("Channel UUID the workflow belongs to"))
          .opt(&UpdateArgs::workflow, workflow())
          .opt(&UpdateArgs::yaml, yaml("Updated YAML definition (use '-' to read from stdin)")),
      action<DeleteArgs>("delete", cmd_delete_workflow)
          .about("Delete a workflow")
          .opt(&DeleteArgs::workflow, workflow()),
      action<TriggerArgs>("trigger", cmd_trigger_workflow)
          .about("Trigger a workflow run")
          .opt(&TriggerArgs::workflow, workflow())
          .opt(&TriggerArgs::inputs,
               Arg::option("inputs").help("JSON object of input variables passed to the workflow"))
          .after_help("Examples:\n"
                      "  sorn workflows trigger --workflow <WORKFLOW_UUID>\n"
                      "  sorn workflows trigger --workflow <WORKFLOW_UUID> --inputs '{\"branch\":\"main\"}'"),
      action<RunsArgs>("runs", cmd_get_workflow_runs)
          .about("List runs for a workflow")
          .opt(&RunsArgs::workflow, workflow())
          .opt(&RunsArgs::limit,
               Arg::option("limit").help("Maximum number of results to return (default {default}, max 100)"),
               with_default),
      action<ApproveArgs>("approve", cmd_approve)
          .about("Approve or deny a workflow step")
          .opt(&ApproveArgs::token,
               Arg::option("token").help("Approval token UUID from the approval request").required())
          .opt(&ApproveArgs::approved,
               Arg::option("approved").help("Approve (true) or deny (false) the step"), kApproved,
               with_default)
          .opt(&ApproveArgs::note, Arg::option("note").help("Note to include with the approval or denial"))
          .after_help(
              "Examples:\n"
              "  sorn workflows approve --token <TOKEN_UUID>\n"
              "  sorn workflows approve --token <TOKEN_UUID> --approved false --note \"needs review\""),
  };
  // Every call returns a reference to the same family object.
  return f;
}

}  // namespace sorn::cli::commands::workflows
