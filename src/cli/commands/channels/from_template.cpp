// `channels create --template`: a channel made from one of the desktop application's templates, with the
// template's canvas and the owner's live agents for the template's personas added as members (role bot).
// The roster is resolved before anything is written, so a roster that cannot be resolved creates nothing.
#include "cli/commands/channels/from_template.h"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <utility>

#include "cli/commands/agents/snapshot.h"
#include "cli/commands/channels/internal.h"
#include "cli/commands/channels/templates.h"
#include "cli/commands/checked.h"
#include "cli/commands/paging.h"
#include "cli/commands/replies.h"
#include "cli/output.h"
#include "client/sorn_client.h"
#include "sdk/builders/channel.h"

namespace sorn::cli::commands::channels {

namespace tpl = channel_templates;

namespace {

bool contains(const std::vector<std::string>& list, const std::string& v) {
  return std::find(list.begin(), list.end(), v) != list.end();
}

json::Value strings(std::initializer_list<std::string> values) {
  json::Array a;
  for (const auto& v : values) a.emplace_back(v);
  return json::Value(std::move(a));
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  std::size_t pos = 0;
  while ((pos = text.find(from, pos)) != std::string::npos) {
    text.replace(pos, from.size(), to);
    pos += to.size();
  }
}

// Appends the persona ids of one team (kind 30176 by the owner) to the wanted list.
CliResult<void> fetch_team_persona_slugs(const client::SornClient& client, const std::string& owner,
                                         const std::string& team, std::vector<std::string>& wanted) {
  json::Value filter = json::Value::object();
  filter.set("kinds", json::Array{json::Value(30176)});
  filter.set("authors", strings({owner}));
  filter.set("#d", strings({team}));
  filter.set("limit", 1);
  // The team is the owner's newest team event, signed by the owner: a list made up in the owner's name
  // would add agents to the channel.
  const auto team_event = SORN_TRY(
      query_newest(client, std::move(filter), Signature::Verified, "failed to parse team query response: "));
  if (!team_event) {
    return unexpected(CliError::not_found("team '" + team + "' not found for effective owner " + owner));
  }
  auto body = json::parse_carried(team_event->content);
  if (!body || !body->is_object()) return {};
  const json::Value* ids = body->find("persona_ids");
  if (!ids || !ids->is_array()) return {};
  for (const auto& id : ids->as_array()) {
    if (id.is_string() && !contains(wanted, id.as_string())) wanted.push_back(id.as_string());
  }
  return {};
}

// The value of the first "d" tag ("" when it has none).
std::string first_d(const nostr::Event& ev) {
  for (const auto& t : ev.tags) {
    if (!t.empty() && t[0] == "d") return t.size() >= 2 ? t[1] : std::string();
  }
  return {};
}

// The persona id of a managed-agent record's content, read as JSON.parse reads it (of a repeated key the
// last counts); none when unreadable or absent.
std::optional<std::string> managed_agent_persona(std::string_view content) {
  auto body = json::parse_carried(content);
  if (!body || !body->is_object()) return std::nullopt;
  const json::Value* found = body->find("persona_id");
  if (!found || !found->is_string()) return std::nullopt;
  return found->as_string();
}

CliResult<std::vector<AgentInstance>> scan_managed_agents_by_owner(const client::SornClient& client,
                                                                   const std::string& owner,
                                                                   const std::vector<std::string>& wanted) {
  json::Value filter = json::Value::object();
  filter.set("kinds", json::Array{json::Value(30177)});
  filter.set("authors", strings({owner}));
  // The owner's own records, signed by the owner, and of each agent (d value) only the newest version:
  // a record made up in the owner's name, or a superseded one, must not add or double an agent. Read a
  // page at a time, so that what stays is only those versions.
  const client::EventCheck check({filter}, Signature::Verified);
  std::vector<nostr::Event> current;
  std::unordered_map<std::string, std::size_t> slot;
  std::size_t read = 0;
  const auto end = SORN_TRY(client.for_each_page(filter, [&](json::View events) {
    read += events.size();
    for (const json::View v : events.elements()) {
      auto ev = nostr::event_from_json(v);
      if (!ev || !check.passes(*ev)) continue;
      std::string d = first_d(*ev);
      if (d.empty()) continue;
      auto [it, fresh] = slot.try_emplace(std::move(d), current.size());
      if (fresh) {
        current.push_back(std::move(*ev));
      } else if (client::is_newer(*ev, current[it->second])) {
        current[it->second] = std::move(*ev);
      }
    }
  }));
  if (end == client::PagesEnd::Incomplete)
    note_incomplete_read("agent record", read, "some of the owner's agents may be left out of the roster");
  std::vector<AgentInstance> out;
  for (auto& ev : current) {
    auto persona = managed_agent_persona(ev.content);
    if (!persona || !contains(wanted, *persona)) continue;
    out.push_back({std::move(*persona), first_d(ev)});
  }
  return out;
}

CliResult<RosterResolution> build_roster_resolution(const client::SornClient& client,
                                                    const tpl::ChannelTemplateRecord& t,
                                                    const std::string& owner) {
  std::vector<std::string> wanted;
  for (const auto& p : t.agents.personas) {
    if (!contains(wanted, p.persona_id)) wanted.push_back(p.persona_id);
  }
  for (const auto& team : t.agents.teams) {
    if (auto ok = fetch_team_persona_slugs(client, owner, team.team_id, wanted); !ok)
      return unexpected(ok.error());
  }
  if (wanted.empty()) return RosterResolution{};
  auto instances = SORN_TRY(scan_managed_agents_by_owner(client, owner, wanted));
  auto snapshot = agents::fetch_archived_snapshot(client);
  return finalize_roster_resolution(wanted, instances, snapshot);
}

json::Value member_entry(const AgentInstance& m) {
  json::Value o = json::Value::object();
  o.set("persona_id", m.persona_id);
  o.set("pubkey", m.pubkey);
  return o;
}

}  // namespace

CliResult<RosterResolution> finalize_roster_resolution(const std::vector<std::string>& wanted,
                                                       const std::vector<AgentInstance>& instances,
                                                       const CliResult<std::vector<std::string>>& snapshot) {
  RosterResolution r;
  std::vector<std::string> archived;
  if (snapshot) {
    archived = *snapshot;
  } else {
    r.warning = "archived-identities snapshot untrusted, proceeding without archive filtering: " +
                snapshot.error().text();
    json::Value line = json::Value::object();
    line.set("warning", *r.warning);
    write_stderr(json::dump(line, json::KeyOrder::Sorted) + "\n");
  }
  std::vector<AgentInstance> live;
  for (const auto& i : instances) {
    if (contains(archived, i.pubkey)) {
      r.archived_excluded.push_back({i.persona_id, i.pubkey});
    } else {
      live.push_back(i);
    }
  }
  std::vector<std::string> skipped;
  for (const auto& persona : wanted) {
    std::vector<const AgentInstance*> mine;
    for (const auto& i : live) {
      if (i.persona_id == persona) mine.push_back(&i);
    }
    if (mine.size() == 1) {
      r.members.push_back(*mine.front());
    } else if (mine.empty()) {
      skipped.push_back(persona);
    } else {
      std::string keys;
      for (const auto* i : mine) {
        if (!keys.empty()) keys += ", ";
        keys += i->pubkey;
      }
      std::string message =
          "persona '" + persona + "' has " + std::to_string(mine.size()) +
          " live instances for this owner (" + keys +
          "); pass a template with a single instance per persona, or resolve the duplicate in Sorn "
          "Desktop before creating the channel";
      if (r.warning) message += " (warning: " + *r.warning + ")";
      return unexpected(CliError::usage(std::move(message)));
    }
  }
  for (const auto& persona : skipped) {
    const bool any_archived =
        std::any_of(r.archived_excluded.begin(), r.archived_excluded.end(),
                    [&](const ArchivedExclusion& a) { return a.persona_id == persona; });
    r.skipped.push_back({persona, any_archived ? "all instances archived" : "no live instances"});
  }
  return r;
}

json::Value build_template_report(std::string_view channel_id, std::string_view template_name,
                                  std::string_view status, bool canvas_applied,
                                  const std::vector<AgentInstance>& added,
                                  const std::vector<MemberFailure>& failed,
                                  const RosterResolution& resolution) {
  json::Value o = json::Value::object();
  if (resolution.warning) o.set("archive_state_warning", *resolution.warning);
  json::Array excluded;
  for (const auto& a : resolution.archived_excluded) {
    json::Value e = json::Value::object();
    e.set("persona_id", a.persona_id);
    e.set("pubkey", a.pubkey);
    excluded.push_back(std::move(e));
  }
  o.set("archived_excluded", json::Value(std::move(excluded)));
  o.set("canvas_applied", canvas_applied);
  o.set("channel_id", channel_id);
  json::Array failures;
  for (const auto& f : failed) {
    json::Value e = member_entry(f.member);
    e.set("error", f.error);
    failures.push_back(std::move(e));
  }
  o.set("member_failures", json::Value(std::move(failures)));
  json::Array ok;
  for (const auto& m : added) ok.push_back(member_entry(m));
  o.set("members_added", json::Value(std::move(ok)));
  json::Array skipped;
  for (const auto& s : resolution.skipped) {
    json::Value e = json::Value::object();
    e.set("persona_id", s.persona_id);
    e.set("reason", s.reason);
    skipped.push_back(std::move(e));
  }
  o.set("skipped", json::Value(std::move(skipped)));
  o.set("status", status);
  o.set("template", template_name);
  return o;
}

CliResult<void> cmd_create_channel_from_template(const client::SornClient& client, const CreateArgs& a) {
  const std::string path = SORN_TRY(tpl::resolve_templates_path(a.templates_file));
  const tpl::ChannelTemplateRecord t = SORN_TRY(tpl::find_template(path, a.template_name.value_or("")));

  const std::string type = a.channel_type ? to_string(*a.channel_type) : t.channel_type;
  const std::string visibility = a.visibility ? to_string(*a.visibility) : t.visibility;
  const std::optional<std::string> description = a.description ? a.description : t.description;
  if (type != "stream" && type != "forum") {
    return unexpected(
        CliError::usage("template channel_type must be 'stream' or 'forum' (got: " + type + ")"));
  }
  if (visibility != "open" && visibility != "private") {
    return unexpected(
        CliError::usage("template visibility must be 'open' or 'private' (got: " + visibility + ")"));
  }
  std::optional<std::int32_t> ttl;
  if (a.ttl) ttl = SORN_TRY(validate_ttl_seconds(*a.ttl));

  const std::string owner = client.auth_tag_owner_hex().value_or(client.public_key_hex());
  const RosterResolution roster = SORN_TRY(build_roster_resolution(client, t, owner));

  const Uuid id = Uuid::v4();
  auto create = sdk::build_create_channel(
      id, a.name, visibility == "open" ? sdk::ChannelVisibility::Open : sdk::ChannelVisibility::Private,
      type == "stream" ? sdk::ChannelType::Stream : sdk::ChannelType::Forum, description, ttl);
  if (!create) return unexpected(sdk_err("build_create_channel", create.error()));
  // A refused creation leaves no channel: canvas and members would name a channel that does not exist.
  SORN_TRY(sign_and_submit(client, *create));
  // From here on the channel exists: a refusal that stops the command names it, so that the user can
  // finish it by hand instead of creating a second one.
  auto stopped = [&](CliError e) {
    e.message += " (channel " + id.str() + " was created)";
    return unexpected(std::move(e));
  };

  bool canvas_applied = false;
  if (t.canvas_template) {
    std::string canvas = *t.canvas_template;
    replace_all(canvas, "{channel.name}", a.name);
    replace_all(canvas, "{template.name}", t.name);
    if (auto ev = sdk::build_set_canvas(id, canvas)) {
      auto r = sign_and_submit(client, *ev);
      // A write the relay refused ends the command there: a refusal never exits 0, and the steps after
      // it are not reported as done. Transport and status failures stay in the report.
      if (!r && is_refusal(r.error())) return stopped(std::move(r).error());
      canvas_applied = r.has_value();
    }
  }

  std::vector<AgentInstance> added;
  std::vector<MemberFailure> failed;
  for (const auto& m : roster.members) {
    auto ev = sdk::build_add_member(id, m.pubkey, sdk::MemberRole::Bot);
    if (!ev) {
      failed.push_back({m, sdk_err("build_add_member", ev.error()).text()});
      continue;
    }
    // Only a write the relay accepted counts as an added member.
    if (auto r = sign_and_submit(client, *ev); !r) {
      if (is_refusal(r.error())) return stopped(std::move(r).error());
      failed.push_back({m, r.error().text()});
      continue;
    }
    added.push_back(m);
  }

  const char* status = failed.empty() ? "ok" : "partial";
  print_line(
      json::dump(build_template_report(id.str(), t.name, status, canvas_applied, added, failed, roster),
                 json::KeyOrder::Sorted));
  return {};
}

}  // namespace sorn::cli::commands::channels
