// Branch and tag protection rules: `sorn-protect` tags of the caller's own announcement, changed through
// the repository update path.
#include <span>
#include <string>
#include <utility>

#include "cli/commands/common.h"
#include "cli/commands/repos/internal.h"
#include "cli/validate.h"
#include "client/sorn_client.h"
#include "core/git_perms.h"
#include "util/quote.h"

namespace sorn::cli::commands::repos {

namespace gp = core::git_perms;

CliResult<nostr::Tag> build_protection_tag(std::string_view pattern, const std::optional<std::string>& push,
                                           bool no_force_push, bool no_delete, bool require_patch) {
  // The tag is built first and then checked as a whole. Flags are appended in a fixed order: push,
  // no-force-push, no-delete, require-patch.
  nostr::Tag tag{"sorn-protect", std::string(pattern)};
  if (push) tag.push_back("push:" + *push);
  if (no_force_push) tag.emplace_back("no-force-push");
  if (no_delete) tag.emplace_back("no-delete");
  if (require_patch) tag.emplace_back("require-patch");
  // subspan(1) drops "sorn-protect", so the grammar sees the pattern and its items. Any grammar
  // error becomes a usage error.
  if (auto r = gp::parse_protection_tag(std::span<const std::string>(tag).subspan(1)); !r) {
    return unexpected(CliError::usage("invalid protection rule: " + r.error().message()));
  }
  return tag;
}

CliResult<json::Value> protection_rules_json(const nostr::Event& announcement) {
  json::Value unknown = json::Value::array();
  json::Value validation_error;
  // Warnings from a successful parse of all the tags become unknown_rules. A failed parse leaves
  // unknown_rules empty and fills validation_error, which otherwise stays a default Value.
  if (auto parsed = gp::parse_protection_tags(announcement.tags)) {
    for (auto& w : parsed->warnings) unknown.push(json::Value(std::move(w)));
  } else {
    validation_error = json::Value(parsed.error().message());
  }
  json::Value protections = json::Value::array();
  // Rules are listed from the raw tags whether or not they passed the grammar, so an invalid
  // stored rule is still shown.
  for (const auto& t : announcement.tags) {
    if (t.empty() || t[0] != "sorn-protect") continue;
    json::Value rules = json::Value::array();
    // Items start at index 2, after the tag name and the pattern.
    for (std::size_t i = 2; i < t.size(); ++i) rules.push(json::Value(t[i]));
    protections.push(json::Value::object()
                         .set("ref", json::Value(t.size() >= 2 ? t[1] : std::string()))
                         .set("rules", std::move(rules)));
  }
  const auto d = repo_d(announcement.tags);
  // The missing d tag is only checked after the protections are built, and it makes the whole call
  // an error.
  if (!d) return unexpected(CliError::other("repository announcement is missing its d tag"));
  return json::Value::object()
      .set("protections", std::move(protections))
      .set("repo_id", json::Value(*d))
      .set("unknown_rules", std::move(unknown))
      .set("validation_error", std::move(validation_error));
}

CliResult<void> cmd_protect_list(const client::SornClient& client, const ProtectListArgs& a) {
  const auto stored = SORN_TRY(current_repo(client, a.id));
  print_line(json::dump(SORN_TRY(protection_rules_json(stored))));
  return {};
}

CliResult<void> cmd_protect_set(const client::SornClient& client, const ProtectSetArgs& a) {
  auto tag =
      SORN_TRY(build_protection_tag(a.ref_pattern, a.push, a.no_force_push, a.no_delete, a.require_patch));
  const auto stored = SORN_TRY(current_repo(client, a.id));
  const auto rev = SORN_TRY(build_updated_repo_announcement(stored, SetRule{std::move(tag)}));
  return submit_repo_update(client, rev);
}

CliResult<void> cmd_protect_remove(const client::SornClient& client, const ProtectRemoveArgs& a) {
  // An invalid pattern is refused only once we know it is not stored as it stands: a rule written with a
  // bad pattern must stay removable.
  SORN_TRY(validate_repo_id(a.id));
  // The parse result is kept, and its error is used only when no stored rule has this exact
  // pattern.
  const auto grammar = gp::RefPattern::parse(a.ref_pattern);
  const auto stored = SORN_TRY(current_repo(client, a.id));
  bool found = false;
  for (const auto& t : stored.tags)
    found = found || (t.size() >= 2 && t[0] == "sorn-protect" && t[1] == a.ref_pattern);
  if (!found) {
    if (!grammar) return unexpected(CliError::usage("invalid ref pattern: " + grammar.error().message()));
    // The message names the stored d tag and falls back to the given id.
    return unexpected(CliError::not_found("repository " + debug_quote(repo_d(stored.tags).value_or(a.id)) +
                                          " has no protection rule for " + debug_quote(a.ref_pattern)));
  }
  // The rebuild with RemoveRule is dated after the stored revision, as the update path requires.
  const auto rev = SORN_TRY(build_updated_repo_announcement(stored, RemoveRule{a.ref_pattern}));
  return submit_repo_update(client, rev);
}

}  // namespace sorn::cli::commands::repos
