// `users get`: profiles by key, the name search, and an owner's agents with their verification.
#include <algorithm>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>

#include "cli/commands/paging.h"
#include "cli/commands/query_reply.h"
#include "cli/commands/replies.h"
#include "cli/commands/users/internal.h"
#include "cli/output.h"
#include "cli/validate.h"
#include "client/event_check.h"
#include "client/sorn_client.h"
#include "nostr/event.h"
#include "util/text.h"
#include "util/unicode.h"

namespace sorn::cli::commands::users {

namespace {

const json::Value* member(const json::Value& v, std::string_view key) {
  return v.is_object() ? v.find(key) : nullptr;
}

bool iequal_ascii(std::string_view a, std::string_view b) {
  return a.size() == b.size() && text::ascii_lower(a) == text::ascii_lower(b);
}

json::Value strings(const std::vector<std::string>& values) {
  json::Array a;
  a.reserve(values.size());
  for (const auto& v : values) a.emplace_back(v);
  return json::Value(std::move(a));
}

json::Value profile_filter(const std::vector<std::string>& authors) {
  json::Value f = json::Value::object();
  f.set("authors", strings(authors));
  f.set("kinds", json::Array{json::Value(0)});
  f.set("limit", static_cast<unsigned long>(authors.size()));
  return f;
}

void print_rows(std::vector<json::Value> rows, OutputFormat format) {
  if (format == OutputFormat::Compact) {
    for (auto& r : rows) r = compact_row(r);
  }
  print_line(json::dump(json::Value(std::move(rows)), json::KeyOrder::Sorted));
}

// The caller's owner: the owner named by its attestation, else the caller itself.
std::string effective_owner(const client::SornClient& client) {
  if (auto owner = client.auth_tag_owner_hex()) return text::ascii_lower(*owner);
  return client.public_key_hex();
}

CliResult<std::optional<std::string>> resolve_owner(const client::SornClient& client,
                                                    const std::optional<std::string>& owner) {
  if (!owner) return std::optional<std::string>();
  if (*owner == "me") return std::optional<std::string>(effective_owner(client));
  auto key = parse_public_key_hex(*owner);
  if (!key) return unexpected(CliError::usage("--owner must be `me`, a pubkey, or npub: " + key.error()));
  return std::optional<std::string>(std::move(*key));
}

json::Value records_filter(std::string_view owner_hex) {
  json::Value f = json::Value::object();
  f.set("authors", strings({std::string(owner_hex)}));
  f.set("kinds", json::Array{json::Value(30177)});
  return f;
}

// A kind 0 event of the key, its id and signature checked: only then does it speak for the agent.
bool is_signed_profile_of(const json::Value& ev, std::string_view key_hex) {
  auto typed = nostr::event_from_json(ev);
  return typed && client::EventCheck({profile_filter({std::string(key_hex)})}, client::Signature::Verified)
                      .passes(*typed);
}

CliResult<void> lookup_by_keys(const client::SornClient& client, const GetArgs& a, OutputFormat format) {
  std::vector<std::string> authors;
  for (const auto& k : a.pubkeys) {
    if (auto ok = validate_hex64(k); !ok) return unexpected(ok.error());
  }
  if (a.pubkeys.size() > kMaxPubkeys) return unexpected(CliError::usage("--pubkey: maximum 200 pubkeys"));
  for (const auto& k : a.pubkeys) authors.push_back(text::ascii_lower(k));
  if (authors.empty()) authors.push_back(client.public_key_hex());
  const ReplyEvents events = SORN_TRY(ReplyEvents::read(
      SORN_TRY(client.query_multi({profile_filter(authors)})), kReplyErrors, RowCarries::Scalars));
  ResultWriter out;
  const std::size_t left_out = write_pubkey_rows(out, events, format);
  out.put('\n');
  out.flush();
  note_left_out(events.left_out() + left_out);
  return {};
}

CliResult<void> search_by_name(const client::SornClient& client, const std::string& name,
                               OutputFormat format) {
  json::Value f = json::Value::object();
  f.set("kinds", json::Array{json::Value(0)});
  f.set("limit", kNameSearchLimit);
  f.set("search", name);
  const ReplyEvents events = SORN_TRY(
      ReplyEvents::read(SORN_TRY(client.query_multi({std::move(f)})), kReplyErrors, RowCarries::Scalars));
  ResultWriter out;
  const std::size_t left_out = write_name_search_rows(out, events, name, format);
  out.put('\n');
  out.flush();
  note_left_out(events.left_out() + left_out);
  return {};
}

CliResult<void> owner_lookup(const client::SornClient& client, const std::string& owner,
                             const std::string& name, OutputFormat format) {
  // A page at a time: what stays is the newest checked version of each record.
  OwnedAgentRecords owned(owner);
  std::size_t read = 0;
  const auto end = SORN_TRY(client.for_each_page(records_filter(owner), [&](json::View records) {
    read += records.size();
    for (const json::View rec : records.elements()) owned.add(rec);
  }));
  if (end == client::PagesEnd::Incomplete)
    note_incomplete_read("agent record", read, "some agents may be missing or shown with an older name");
  const auto agents = owned.named(name);
  if (agents.empty()) {
    print_line("[]");
    return {};
  }
  std::vector<std::string> keys;
  for (const auto& a : agents) {
    if (a.hex) keys.push_back(*a.hex);
  }
  std::vector<json::Value> profiles;
  if (!keys.empty()) {
    // As sent: owner_scoped_profiles takes only each agent's own signed profile.
    profiles = SORN_TRY(event_array(SORN_TRY(client.query_raw({profile_filter(keys)}))));
  }
  std::size_t left_out = 0;
  print_rows(owner_scoped_profiles(profiles, agents, owner, effective_owner(client), format, &left_out),
             format);
  note_left_out(left_out);
  return {};
}

}  // namespace

void set_member(json::Value& object, std::string_view key, json::Value value) {
  auto& members = object.as_object();
  auto first =
      std::find_if(members.begin(), members.end(), [&](const json::Member& m) { return m.first == key; });
  if (first == members.end()) {
    members.emplace_back(std::string(key), std::move(value));
    return;
  }
  first->second = std::move(value);
  const auto at = static_cast<std::size_t>(first - members.begin());
  std::size_t i = 0;
  std::erase_if(members, [&](const json::Member& m) { return i++ > at && m.first == key; });
}

void erase_member(json::Value& object, std::string_view key) {
  std::erase_if(object.as_object(), [&](const json::Member& m) { return m.first == key; });
}

bool ProfileContent::holds_deep(std::string_view key) const {
  return std::find(too_deep.begin(), too_deep.end(), key) != too_deep.end();
}

ProfileContent profile_content(const json::Value& event) {
  ProfileContent out;
  const json::Value* content = member(event, "content");
  if (!content || !content->is_string()) return out;
  auto doc = json::Doc::parse(content->as_string(), /*valid_utf8=*/false, json::Reading::Carried);
  if (!doc || !doc->root().is_object()) return out;
  const json::View root = doc->root();
  for (const json::View::Member m : root.members())
    set_member(out.members, m.key.as_string(), m.value.to_value());
  if (doc->left_out_deep()) {
    // Each key's value is its last copy: only that one counts.
    for (const json::Member& m : out.members.as_object()) {
      if (root.find(m.first).holds_deep()) out.too_deep.push_back(m.first);
    }
  }
  return out;
}

CliResult<std::vector<json::Value>> event_array(std::string reply) {
  const json::Doc doc = SORN_TRY(read_events_array(std::move(reply), kReplyErrors));
  std::vector<json::Value> events;
  events.reserve(doc.root().size());
  for (const json::View e : doc.root().elements()) events.push_back(e.to_value());
  return events;
}

namespace {

// Members a profile may claim for itself that only the owner lookup computes.
bool claimed_by_profile(std::string_view key) {
  return key == "verification" || key == "owned_by_me" || key == "owner_pubkey";
}

// Whether a full profile row shows the content's member `key`: all but "pubkey", which the row sets, and
// the claimed verification members.
bool full_row_shows(std::string_view key) { return key != "pubkey" && !claimed_by_profile(key); }

// The content member a compact profile row shows: "display_name" when the content has one, else "name".
std::string_view compact_name_key(bool has_display_name) { return has_display_name ? "display_name" : "name"; }

// The event's content read as JSON, as JSON.parse reads it (an unpaired surrogate, escaped in the content or
// in the reply, is taken and written back as its escape; a value nested past the depth bound stands as
// null, json::View::holds_deep); none when it is missing, not a string or not JSON.
std::optional<json::Doc> content_doc(json::View event) {
  const json::View content = event.find("content");
  if (!content.is_string()) return std::nullopt;
  auto doc = json::Doc::parse(std::string(content.as_string()), /*valid_utf8=*/false, json::Reading::Carried);
  if (!doc) return std::nullopt;
  return std::move(*doc);
}

// What a full profile row shows of the content object: one member per key, the last copy of a repeated
// key, without "pubkey" and the claimed verification members, in ascending byte order of the keys.
std::vector<json::View::Member> shown_members(json::View content) {
  std::vector<json::View::Member> members;
  members.reserve(content.size());
  for (const json::View::Member m : content.members()) {
    if (full_row_shows(m.key.as_string())) members.push_back(m);
  }
  std::stable_sort(members.begin(), members.end(),
                   [](const json::View::Member& a, const json::View::Member& b) {
                     return a.key.as_string() < b.key.as_string();
                   });
  // Of members with one key, the last one stands.
  std::vector<json::View::Member> shown;
  shown.reserve(members.size());
  for (std::size_t i = 0; i < members.size(); ++i) {
    if (i + 1 < members.size() && members[i + 1].key.as_string() == members[i].key.as_string()) continue;
    shown.push_back(members[i]);
  }
  return shown;
}

// The value a compact row shows: display_name, else name (absent when neither).
json::View compact_name(json::View content) {
  return content.find(compact_name_key(content.find("display_name").exists()));
}

// Whether the row of this content can be printed: none of what it writes holds a value nested past the
// depth bound, which the reading left out (what the row leaves out, or an overridden copy, spoils nothing).
bool row_printable(json::View content, OutputFormat format) {
  if (format == OutputFormat::Compact) return !content.is_object() || !compact_name(content).holds_deep();
  if (!content.is_object()) return !content.holds_deep();
  for (const json::View::Member& m : shown_members(content)) {
    if (m.value.holds_deep()) return false;
  }
  return true;
}

// A profile row: the members of the content object (absent: none), one per key with the last value of a
// repeated key, without the claimed verification members, and "pubkey" the event's author ("" when that
// is not a string); keys in ascending byte order. Compact: display_name (else name, else null), pubkey.
void write_profile_row(json::Out& out, json::View content, json::View event, OutputFormat format) {
  const json::View pubkey = event.find("pubkey");
  if (format == OutputFormat::Compact) {
    const json::View shown = compact_name(content);
    out.raw("{\"display_name\":");
    if (shown) {
      json::write(out, shown);
    } else {
      out.raw("null");
    }
    out.raw(",\"pubkey\":");
    write_string_or_empty(out, pubkey);
    out.put('}');
    return;
  }
  const std::vector<json::View::Member> members = shown_members(content);
  bool first = true, pubkey_done = false;
  auto separator = [&] {
    if (!first) out.put(',');
    first = false;
  };
  auto write_pubkey = [&] {
    separator();
    out.raw("\"pubkey\":");
    write_string_or_empty(out, pubkey);
    pubkey_done = true;
  };
  out.put('{');
  for (std::size_t i = 0; i < members.size(); ++i) {
    const std::string_view k = members[i].key.as_string();
    if (!pubkey_done && k > "pubkey") write_pubkey();
    separator();
    json::write_string(out, members[i].key);
    out.put(':');
    json::write(out, members[i].value);
  }
  if (!pubkey_done) write_pubkey();
  out.put('}');
}

}  // namespace

std::size_t write_pubkey_rows(json::Out& out, const ReplyEvents& events, OutputFormat format) {
  out.put('[');
  bool first = true;
  std::size_t left_out = 0;
  for (const json::View ev : events) {
    const auto doc = content_doc(ev);
    if (!doc) continue;
    const json::View content = doc->root();
    if (!row_printable(content, format)) {
      ++left_out;
      continue;
    }
    if (!first) out.put(',');
    first = false;
    if (content.is_object()) {
      write_profile_row(out, content, ev, format);
    } else if (format == OutputFormat::Compact) {
      out.raw("{\"display_name\":null,\"pubkey\":null}");
    } else {
      json::write(out, content);
    }
  }
  out.put(']');
  return left_out;
}

std::size_t write_name_search_rows(json::Out& out, const ReplyEvents& events, std::string_view name,
                                   OutputFormat format) {
  const std::string needle = text::ascii_lower(name);
  auto contains_needle = [&](json::View v) {
    const std::string_view text = v.is_string() ? v.as_string() : std::string_view();
    return text::ascii_lower(text).find(needle) != std::string::npos;
  };
  out.put('[');
  bool first = true;
  std::size_t left_out = 0;
  for (const json::View ev : events) {
    const auto doc = content_doc(ev);
    const json::View content = doc && doc->root().is_object() ? doc->root() : json::View();
    if (!contains_needle(content.find("display_name")) && !contains_needle(content.find("name"))) continue;
    if (!row_printable(content, format)) {
      ++left_out;
      continue;
    }
    if (!first) out.put(',');
    first = false;
    write_profile_row(out, content, ev, format);
  }
  out.put(']');
  return left_out;
}

OwnedAgentRecords::OwnedAgentRecords(std::string_view owner_hex)
    : check_({records_filter(owner_hex)}, client::Signature::Verified) {}

void OwnedAgentRecords::add(json::View record) {
  // Only the owner's own records, signed by the owner, name the owner's agents: a record made up or
  // altered in the owner's name could list any key. Of the versions of one record (one d value) only the
  // newest stands: an agent renamed since is not found under its old name.
  auto ev = nostr::event_from_json(record);
  if (!ev || !check_.passes(*ev)) return;
  const auto d_tag = std::find_if(ev->tags.begin(), ev->tags.end(),
                                  [](const nostr::Tag& t) { return !t.empty() && t[0] == "d"; });
  std::string d = d_tag != ev->tags.end() && d_tag->size() >= 2 ? (*d_tag)[1] : std::string();
  if (d.empty()) return;
  auto [it, fresh] = current_.try_emplace(std::move(d), *ev);
  if (!fresh && client::is_newer(*ev, it->second)) it->second = std::move(*ev);
}

std::vector<AgentKey> OwnedAgentRecords::named(std::string_view name) const {
  std::vector<AgentKey> agents;
  for (const auto& [d, ev] : current_) {
    auto parsed = json::parse_carried(ev.content);
    if (!parsed || !parsed->is_object()) continue;
    const json::Value* n = parsed->find("name");
    if (!n || !n->is_string() || !iequal_ascii(n->as_string(), name)) continue;
    AgentKey a;
    if (auto key = parse_public_key_hex(d)) a.hex = std::move(*key);
    a.written = d;
    agents.push_back(std::move(a));
  }
  std::sort(agents.begin(), agents.end(),
            [](const AgentKey& x, const AgentKey& y) { return x.row_key() < y.row_key(); });
  agents.erase(std::unique(agents.begin(), agents.end(),
                           [](const AgentKey& x, const AgentKey& y) { return x.row_key() == y.row_key(); }),
               agents.end());
  return agents;
}

std::vector<AgentKey> owned_agent_keys_from_events(const std::vector<json::View>& records,
                                                   std::string_view owner_hex, std::string_view name) {
  OwnedAgentRecords owned(owner_hex);
  for (const json::View rec : records) owned.add(rec);
  return owned.named(name);
}

std::vector<json::Value> owner_scoped_profiles(const std::vector<json::Value>& profiles,
                                               const std::vector<AgentKey>& agents,
                                               std::string_view owner_hex,
                                               std::string_view effective_owner_hex, OutputFormat format,
                                               std::size_t* left_out) {
  // The newest verified profile of each agent, found by key in one pass over the reply.
  std::unordered_map<std::string_view, const json::Value*> newest;
  newest.reserve(agents.size());
  for (const auto& a : agents) {
    if (a.hex) newest.emplace(*a.hex, nullptr);
  }
  for (const auto& ev : profiles) {
    const json::Value* pk = member(ev, "pubkey");
    if (!pk || !pk->is_string()) continue;
    auto it = newest.find(pk->as_string());
    if (it == newest.end() || !is_signed_profile_of(ev, it->first)) continue;
    const json::Value* best = it->second;
    if (!best) {
      it->second = &ev;
      continue;
    }
    const auto t = event_created_at(ev), bt = event_created_at(*best);
    if (t > bt || (t == bt && event_id(ev) < event_id(*best))) it->second = &ev;
  }

  std::vector<json::Value> rows;
  rows.reserve(agents.size());
  for (const auto& a : agents) {
    const json::Value* profile = a.hex ? newest.at(*a.hex) : nullptr;
    std::string word;
    if (!a.hex) {
      word = "invalid_agent_pubkey";
    } else if (!profile) {
      word = "missing_profile";
    } else {
      word = owner_verification(*profile, owner_hex);
    }
    ProfileContent content = profile ? profile_content(*profile) : ProfileContent{};
    // A row that would show a value the reading left out (nested past the depth bound) is left out.
    const bool spoiled =
        std::any_of(content.too_deep.begin(), content.too_deep.end(), [&](const std::string& k) {
          if (format == OutputFormat::Compact)
            return k == compact_name_key(content.members.find("display_name") != nullptr);
          return full_row_shows(k);
        });
    if (spoiled) {
      if (left_out) ++*left_out;
      continue;
    }
    json::Value row = std::move(content.members);
    const bool verified = word == "verified";
    set_member(row, "pubkey", a.row_key());
    set_member(row, "verification", word);
    set_member(row, "owned_by_me", verified && owner_hex == effective_owner_hex);
    if (verified) {
      set_member(row, "owner_pubkey", std::string(owner_hex));
    } else {
      erase_member(row, "owner_pubkey");
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

json::Value compact_row(const json::Value& full) {
  json::Value c = json::Value::object();
  const json::Value* dn = member(full, compact_name_key(member(full, "display_name") != nullptr));
  c.set("display_name", dn ? *dn : json::Value());
  const json::Value* pk = member(full, "pubkey");
  c.set("pubkey", pk ? *pk : json::Value());
  for (const char* k : {"owner_pubkey", "owned_by_me", "verification"}) {
    if (const json::Value* v = member(full, k)) c.set(k, *v);
  }
  return c;
}

CliResult<void> cmd_get_users(const client::SornClient& client, const GetArgs& a, OutputFormat format) {
  if (a.name && !a.pubkeys.empty())
    return unexpected(CliError::usage("--name and --pubkey are mutually exclusive"));
  if (a.owner && !a.name) return unexpected(CliError::usage("--owner requires --name"));
  if (!a.name) return lookup_by_keys(client, a, format);
  if (unicode::trim(*a.name).empty()) return unexpected(CliError::usage("--name cannot be empty"));
  const auto owner = SORN_TRY(resolve_owner(client, a.owner));
  if (!owner) return search_by_name(client, *a.name, format);
  return owner_lookup(client, *owner, *a.name, format);
}

}  // namespace sorn::cli::commands::users
