// Pieces of the workflows family shared by its files and its tests.
#pragma once

#include <string>
#include <string_view>

#include "cli/commands/workflows/workflows.h"
#include "cli/error.h"
#include "nostr/event.h"
#include "util/json.h"
#include "util/json_doc.h"
#include "util/json_out.h"

namespace sorn::cli::commands::workflows {

// {"#d":[workflow],"kinds":[30620]}
json::Value definition_filter(const std::string& workflow);
// {"content","created_at","pubkey","workflow_id"} of a definition event.
void write_workflow_row(json::Out& out, json::View event);
// The same row of a definition already picked and copied out of its reply.
void write_workflow_row(json::Out& out, const nostr::Event& event);
// {"content","created_at","event_id","kind","tags"} of a run record.
void write_run_row(json::Out& out, json::View event);
// The trigger's content: the inputs object as compact JSON, keys sorted, a repeated key's last value kept.
CliResult<std::string> trigger_content(std::string_view inputs);
// SHA-256 of the token as typed, lower-case hex.
std::string token_hash(std::string_view token);

CliResult<void> cmd_list_workflows(const client::SornClient& client, const ListArgs& a);
CliResult<void> cmd_get_workflow(const client::SornClient& client, const GetArgs& a);
CliResult<void> cmd_create_workflow(const client::SornClient& client, const CreateArgs& a);
CliResult<void> cmd_update_workflow(const client::SornClient& client, const UpdateArgs& a);
CliResult<void> cmd_delete_workflow(const client::SornClient& client, const DeleteArgs& a);
CliResult<void> cmd_trigger_workflow(const client::SornClient& client, const TriggerArgs& a);
CliResult<void> cmd_get_workflow_runs(const client::SornClient& client, const RunsArgs& a);
CliResult<void> cmd_approve(const client::SornClient& client, const ApproveArgs& a);

}  // namespace sorn::cli::commands::workflows
