// The command-line options every git status subcommand shares, declared once for the three families.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "cli/actions.h"
#include "cli/commands/git_shared.h"

namespace sorn::cli::commands::git {

inline args::Arg repo_owner_arg() {
  return args::Arg::option("repo_owner").help("Repo owner pubkey (64-char hex)").required();
}
inline args::Arg repo_id_arg() {
  return args::Arg::option("repo_id").help("Repo identifier (d-tag)").required();
}
inline args::Arg euc_arg() { return args::Arg::option("euc").help("Earliest-unique-commit of the repo"); }
inline args::Arg to_arg() {
  return args::Arg::option("to").help("Additional recipient pubkey(s) — can be specified multiple times");
}

// Adds --<root_option> (required, root_help), --status (one of status_words), --repo-owner/--repo-id
// (each requiring the other), --euc and --to (with to_example in its help), read into R::status; the
// caller adds the content options after them.
template <class R>
Action<R> with_status_options(Action<R>&& a, const char* root_option, const char* root_help,
                              std::vector<std::string> status_words, const char* to_example) {
  using args::Arg;
  std::vector<args::PossibleValue> words;
  for (auto& w : status_words) words.push_back({std::move(w), ""});
  return std::move(a)
      .opt(nested(&R::status, &StatusOptions::root), Arg::option(root_option).help(root_help).required())
      .opt(nested(&R::status, &StatusOptions::status),
           Arg::option("status").help("New status").possible_values(std::move(words)).required())
      .opt(
          nested(&R::status, &StatusOptions::repo_owner),
          Arg::option("repo_owner").help("Repo owner pubkey — requires --repo-id").requires_args({"repo_id"}))
      .opt(nested(&R::status, &StatusOptions::repo_id),
           Arg::option("repo_id")
               .help("Repo identifier (d-tag) — requires --repo-owner")
               .requires_args({"repo_owner"}))
      .opt(nested(&R::status, &StatusOptions::euc), euc_arg())
      .opt(nested(&R::status, &StatusOptions::to),
           Arg::option("to").help(
               std::string("Additional recipient pubkey(s) for the status event (besides the repo "
                           "owner, which is tagged automatically when --repo-owner is given) — ") +
               to_example + " Can be specified multiple times"));
}

}  // namespace sorn::cli::commands::git
