// The command-line options every git status subcommand shares.
#include <string>
#include <utility>

#include "cli/args.h"
#include "cli/commands/git_shared.h"

namespace sorn::cli::commands::git {

// Adds to an args::Command the options that with_status_options binds to a record;
// status_options_from reads them back. Each status word gets an empty description.
void add_status_options(args::Command& cmd, const char* root_option, const char* root_help,
                        std::vector<std::string> status_words, const char* to_example) {
  using args::Arg;
  std::vector<args::PossibleValue> words;
  for (auto& w : status_words) words.push_back({std::move(w), ""});
  // repo_owner and repo_id each require the other at the parser; build_status_event checks the
  // pairing again for callers that bypass it.
  cmd.arg(Arg::option(root_option).help(root_help).required())
      .arg(Arg::option("status").help("New status").possible_values(std::move(words)).required())
      .arg(
          Arg::option("repo_owner").help("Repo owner pubkey — requires --repo-id").requires_args({"repo_id"}))
      .arg(Arg::option("repo_id")
               .help("Repo identifier (d-tag) — requires --repo-owner")
               .requires_args({"repo_owner"}))
      .arg(Arg::option("euc").help("Earliest-unique-commit of the repo"))
      .arg(Arg::option("to").repeatable().help(
          std::string("Additional recipient pubkey(s) for the status event (besides the repo owner, which is "
                      "tagged automatically when --repo-owner is given) — ") +
          to_example + " Can be specified multiple times"));
}

// A missing value gives a usage error naming the id as passed, for example "status".
CliResult<std::string> required_value(const args::Matches& m, std::string_view id) {
  if (const auto* v = m.value(id)) return *v;
  return unexpected(CliError::usage("the following required argument was not provided: " + std::string(id)));
}

// Only the shared options are read: revision, q, merge_commit and applied_as_commit stay empty.
// Only root and status can fail here; the rest stay absent when not given.
CliResult<StatusOptions> status_options_from(const args::Matches& m, const char* root_option) {
  StatusOptions o;
  o.root = SORN_TRY(required_value(m, root_option));
  o.status = SORN_TRY(required_value(m, "status"));
  o.repo_owner = m.get("repo_owner");
  o.repo_id = m.get("repo_id");
  o.euc = m.get("euc");
  o.to = m.values("to");
  return o;
}

}  // namespace sorn::cli::commands::git
