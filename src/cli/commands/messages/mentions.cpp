/*
 * Works out which public keys a message notifies and checks them against the channel's member
 * list. Explicit --mention values go through parse_pubkey. "@name" mentions go through
 * resolve_content_mentions, which loads the relay's member list, queries the members' kind 0
 * profiles in batches, indexes them by lower-cased label and maps each name to one member key.
 * merge_message_mentions then joins explicit, URI and resolved keys, and missing_members with
 * missing_members_error report any key outside the list. Every relay read goes through
 * fetch_events, and match_profiles_by_name serves name search over the same profile data.
 */
#include "cli/commands/messages/mentions.h"

#include <algorithm>
#include <utility>
#include <variant>

#include "cli/commands/common.h"
#include "cli/commands/replies.h"
#include "cli/validate.h"
#include "client/event_check.h"
#include "client/sorn_client.h"
#include "nostr/keys.h"
#include "nostr/nip19.h"
#include "sdk/mentions.h"
#include "util/hex.h"
#include "util/text.h"
#include "util/unicode.h"

namespace sorn::cli::commands::messages {

namespace {

// One message serves both a failed member-list query and a reply that holds no matching list.
constexpr std::string_view kNoMembership = "could not load channel membership for mention preflight";
constexpr std::string_view kNoProfiles = "could not load member profiles for mention resolution";

// Accepts 64 hex digits that decode to a key on the curve and returns the key as PublicKey::hex
// gives it; anything else is nullopt.
std::optional<std::string> hex_point(std::string_view hex64) {
  auto pk = nostr::PublicKey::from_hex(hex64);
  if (!pk || !pk->is_valid_point()) return std::nullopt;
  return pk->hex();
}

// Returns a pointer into v's own storage, or null when the key is absent or not a string; the
// pointer is usable only while v lives.
const std::string* string_member(const json::Value& v, std::string_view key) {
  const json::Value* m = v.find(key);
  return m && m->is_string() ? &m->as_string() : nullptr;
}

// The kind, where a missing one or one that is not an integer counts as 0.
std::uint64_t kind_of(const json::Value& ev) {
  // A missing kind and a negative integer both give 0, the same as kind 0 itself.
  const json::Value* k = ev.find("kind");
  const auto v = k ? json::integer_value(*k) : std::nullopt;
  return v && *v > 0 ? static_cast<std::uint64_t>(*v) : 0;
}

// The newest profile (kind 0) of each author that keep() accepts, in the order in which each author
// first appears. created_at ties go to the smallest id, so the choice never depends on reply order.
template <class Keep>
std::vector<const json::Value*> newest_profile_per_author(const std::vector<json::Value>& events, Keep keep) {
  // The returned pointers and the string_view keys of slot point into events, so events must stay
  // alive and unmodified while the result is used.
  std::vector<const json::Value*> chosen;
  std::unordered_map<std::string_view, std::size_t> slot;
  for (const auto& ev : events) {
    if (!ev.is_object() || kind_of(ev) != 0) continue;
    const std::string* pubkey = string_member(ev, "pubkey");
    if (!pubkey || !keep(*pubkey)) continue;
    // slot maps each pubkey to its index in chosen; an author's first profile opens the slot, and
    // later ones only compete for it.
    auto [it, fresh] = slot.try_emplace(*pubkey, chosen.size());
    if (fresh) {
      chosen.push_back(&ev);
      continue;
    }
    const json::Value*& best = chosen[it->second];
    const auto a = event_created_at(ev), b = event_created_at(*best);
    // Example: two profiles with created_at 100 keep the one whose id sorts first, and a later one
    // with created_at 101 replaces it.
    if (a > b || (a == b && event_id(ev) < event_id(*best))) best = &ev;
  }
  return chosen;
}

}  // namespace

std::optional<std::string> parse_pubkey(std::string_view text) {
  // Length alone picks the hex path: a 64-character text that is not a valid hex key is refused
  // and never tried as an npub.
  if (text.size() == 64) return hex_point(text);
  std::string_view bech = text;
  // An optional "nostr:" prefix is stripped; what remains must start with "npub1", so other bech32
  // entities are refused before decoding.
  if (bech.substr(0, 6) == "nostr:") bech.remove_prefix(6);
  if (bech.substr(0, 5) != "npub1") return std::nullopt;
  auto entity = nip19::decode(bech);
  if (!entity) return std::nullopt;
  const auto* npub = std::get_if<nip19::Npub>(&*entity);
  if (!npub) return std::nullopt;
  const nostr::PublicKey pk(npub->pubkey);
  if (!pk.is_valid_point()) return std::nullopt;
  return pk.hex();
}

// Every value is parsed before the count is checked, so a bad value reports its own error even
// among too many. Duplicates collapse first, so 60 copies of one key pass while 51 distinct keys
// fail.
CliResult<std::vector<std::string>> normalize_explicit_mentions(const std::vector<std::string>& values) {
  std::vector<std::string> keys;
  std::unordered_set<std::string> seen;
  for (const auto& value : values) {
    auto key = parse_pubkey(unicode::trim(value));
    if (!key) return unexpected(CliError::usage("invalid --mention pubkey: " + value));
    if (seen.insert(*key).second) keys.push_back(std::move(*key));
  }
  if (keys.size() > kMaxMessageMentions)
    return unexpected(CliError::usage("too many --mention values (max 50)"));
  return keys;
}

// The same filter is sent and used for the check, so events beyond what was asked for are dropped.
// Either failure becomes nullopt, leaving the caller to choose the message.
std::optional<std::vector<json::Value>> fetch_events(const client::SornClient& client, json::Value filter,
                                                     client::Signature signature) {
  auto reply = client.query_raw({filter});
  if (!reply) return std::nullopt;
  auto events = client::passing_events(std::move(*reply), client::EventCheck({filter}, signature));
  if (!events) return std::nullopt;
  std::vector<json::Value> out;
  out.reserve(events->size());
  for (const auto& ev : *events) out.push_back(nostr::to_json(ev));
  return out;
}

// A malformed tag or a key off the curve is skipped rather than failing the whole list, and
// duplicates are kept.
std::vector<std::string> parse_member_pubkeys(const json::Value& event) {
  std::vector<std::string> keys;
  const json::Value* tags = event.is_object() ? event.find("tags") : nullptr;
  if (!tags || !tags->is_array()) return keys;
  keys.reserve(tags->as_array().size());
  for (const auto& tag : tags->as_array()) {
    if (!tag.is_array() || tag.as_array().size() < 2) continue;
    const auto& t = tag.as_array();
    if (!t[0].is_string() || t[0].as_string() != "p" || !t[1].is_string()) continue;
    if (auto key = hex_point(t[1].as_string())) keys.push_back(std::move(*key));
  }
  return keys;
}

CliResult<Members> fetch_member_pubkeys(const client::SornClient& client, std::string_view channel_text) {
  // The channel goes out as the relay stores it; a braced or upper-case id would find no list.
  const std::string channel = SORN_TRY(canonical_uuid(channel_text));
  json::Value filter = json::Value::object();
  filter.set("#d", json::Value(json::Array{json::Value(channel)}));
  filter.set("kinds", json::Value(json::Array{json::Value(39002)}));
  filter.set("limit", 1);
  // The relay signs the member list with its own key, which the filter does not name: the list must be
  // one the query asked for, its id the hash of its fields.
  auto events = fetch_events(client, std::move(filter), client::Signature::Unchecked);
  if (!events) return unexpected(CliError::other(std::string(kNoMembership)));
  // Only this channel's member list counts: a relay that ignores the filter must not make the members
  // of another channel (or any other event) decide who may be notified.
  const json::Value* list = pick_newest(
      *events, [&](const json::Value& ev) { return kind_of(ev) == 39002 && extract_d_tag(ev) == channel; });
  // Events that passed the query check can still be the wrong list, so finding none here is the
  // same failure as a failed query.
  if (!list) return unexpected(CliError::other(std::string(kNoMembership)));
  Members m;
  m.keys = parse_member_pubkeys(*list);
  m.key_set.reserve(m.keys.size());
  m.key_set.insert(m.keys.begin(), m.keys.end());
  return m;
}

NameIndex index_member_profiles(const std::vector<json::Value>& events,
                                const std::unordered_set<std::string>& members) {
  NameIndex index;
  // Only member keys compete, so a profile from a non-member never contributes a label.
  const auto chosen =
      newest_profile_per_author(events, [&](const std::string& pubkey) { return members.count(pubkey) > 0; });
  index.known.reserve(chosen.size());
  for (const json::Value* ev : chosen) {
    const std::string* content = string_member(*ev, "content");
    if (!content) continue;
    // A profile whose content is not a JSON object is skipped, which leaves that member unnamed
    // instead of failing.
    auto profile = json::parse_carried(*content);
    if (!profile || !profile->is_object()) continue;
    // A present display_name decides, even when it is empty or not a string.
    const json::Value* label = profile->find("display_name");
    // Example: {"display_name": "", "name": "Bo"} gives no label, because name is read only when
    // display_name is absent.
    if (!label) label = profile->find("name");
    if (!label || !label->is_string() || label->as_string().empty()) continue;
    // The pubkey lookup cannot fail here, since newest_profile_per_author takes only events with a
    // string pubkey. Two members labelled "Bo" and "bo" share the key "bo", which makes that name
    // ambiguous.
    index.by_label[text::ascii_lower(label->as_string())].push_back(ev->find("pubkey")->as_string());
    index.known.push_back(label->as_string());
  }
  return index;
}

CliResult<ContentMentions> resolve_content_mentions(const client::SornClient& client,
                                                    std::string_view channel_text,
                                                    std::string_view code_free_text, bool explicit_identity) {
  ContentMentions out;
  const bool has_at = code_free_text.find('@') != std::string_view::npos;
  // Text with no "@" and no explicit identity needs no relay call at all. An explicit identity
  // without "@" loads only the member list and returns it.
  if (!has_at && !explicit_identity) return out;
  out.members = SORN_TRY(fetch_member_pubkeys(client, channel_text));
  if (!has_at) return out;

  // Each author once, in member-list order, asked for in batches.
  std::vector<std::string> authors;
  authors.reserve(out.members.key_set.size());
  {
    std::unordered_set<std::string_view> seen;
    seen.reserve(out.members.keys.size());
    for (const auto& k : out.members.keys)
      if (seen.insert(k).second) authors.push_back(k);
  }
  std::vector<json::Value> profiles;
  std::size_t at = 0;
  do {
    // Example: 2500 member keys go out as queries of 1000, 1000 and 500 authors, each with a limit
    // equal to its batch size.
    const std::size_t n = std::min(kProfileBatch, authors.size() - at);
    json::Array batch;
    batch.reserve(n);
    for (std::size_t i = at; i < at + n; ++i) batch.emplace_back(authors[i]);
    json::Value filter = json::Value::object();
    filter.set("authors", json::Value(std::move(batch)));
    filter.set("kinds", json::Value(json::Array{json::Value(0)}));
    filter.set("limit", n);
    // Profiles the query asked for, ids holding. Their signatures are not checked: names choose only among
    // the keys of the relay's own member list, which the relay alone vouches for.
    auto events = fetch_events(client, std::move(filter), client::Signature::Unchecked);
    if (!events) return unexpected(CliError::other(std::string(kNoProfiles)));
    for (auto& ev : *events) profiles.push_back(std::move(ev));
    at += n;
  } while (at < authors.size());

  const NameIndex index = index_member_profiles(profiles, out.members.key_set);
  const auto names = sdk::extract_at_mentions_with_known(code_free_text, index.known);
  // With an explicit identity, names that match no member, or several members, are skipped instead
  // of failing.
  out.resolved = SORN_TRY(resolve_names_to_pubkeys(names, index, explicit_identity));
  return out;
}

// Each name must map to exactly one key. Keys come out in name order, and a name given twice
// yields its key twice, which merge_message_mentions later collapses.
CliResult<std::vector<std::string>> resolve_names_to_pubkeys(const std::vector<std::string>& names,
                                                             const NameIndex& index, bool allow_unresolved) {
  std::vector<std::string> keys;
  for (const auto& name : names) {
    const auto it = index.by_label.find(name);
    if (it == index.by_label.end() || it->second.empty()) {
      if (allow_unresolved) continue;
      return unexpected(CliError::usage("mention '@" + name +
                                        "' does not match a current channel member; retry with --mention "
                                        "<pubkey>"));
    }
    if (it->second.size() == 1) {
      keys.push_back(it->second.front());
      continue;
    }
    if (allow_unresolved) continue;
    std::string candidates;
    // Candidates are listed in the order index_member_profiles recorded them, joined by ", ".
    for (const auto& k : it->second) {
      if (!candidates.empty()) candidates += ", ";
      candidates += k;
    }
    // The candidates are the relay's member list: a name many members share is cut like any relay text.
    return unexpected(CliError::usage("mention '@" + name + "' is ambiguous; candidates: " +
                                      client::bounded_relay_text(candidates) + ". Retry with --mention <pubkey>"));
  }
  return keys;
}

CliResult<std::vector<std::string>> merge_message_mentions(const std::vector<std::string>& explicit_keys,
                                                           const std::vector<std::string>& uri_keys,
                                                           const std::vector<std::string>& resolved) {
  std::vector<std::string> merged;
  std::unordered_set<std::string_view> seen;
  // Order sets priority: an explicit key keeps its place even when a URI or a name gives it again.
  for (const auto* list : {&explicit_keys, &uri_keys, &resolved}) {
    for (const auto& k : *list) {
      if (!seen.insert(k).second) continue;
      // The cap counts unique keys only, because the check runs after the duplicate test: the 51st
      // new key fails, while any number of repeats pass.
      if (merged.size() == kMaxMessageMentions)
        return unexpected(CliError::usage("too many unique message mentions (max 50)"));
      merged.push_back(k);
    }
  }
  return merged;
}

std::vector<std::string> missing_members(const std::vector<std::string>& mentioned, const Members& members) {
  std::vector<std::string> missing;
  for (const auto& k : mentioned)
    if (!members.key_set.count(k)) missing.push_back(k);
  return missing;
}

CliError missing_members_error(std::string_view channel_text, const std::vector<std::string>& missing) {
  json::Array keys;
  keys.reserve(missing.size());
  for (const auto& k : missing) keys.emplace_back(k);
  json::Value report = json::Value::object();
  report.set("add_member_command", "sorn channels add-member --channel " + std::string(channel_text) +
                                       " --pubkey <pubkey> --role <member|bot>");
  report.set("message", "mentioned pubkeys are not channel members; add them explicitly before retrying");
  report.set("missing_member_pubkeys", json::Value(std::move(keys)));
  // The whole report becomes the usage error's message as compact JSON, with the keys in missing
  // order and the channel as the caller typed it.
  return CliError::usage(json::dump(report));
}

// Values are taken as they stand, without the hex or curve check that member lists get; tags
// shorter than two elements are passed over.
std::vector<std::string> event_mention_pubkeys(const nostr::Event& ev) {
  std::vector<std::string> keys;
  for (const auto& tag : ev.tags)
    if (tag.size() >= 2 && tag[0] == "p") keys.push_back(tag[1]);
  return keys;
}

std::vector<ProfileMatch> match_profiles_by_name(const std::vector<json::Value>& events,
                                                 std::string_view name) {
  // Both sides are ASCII-lowered, so "BO" finds a profile named "bo", while other letters must
  // match exactly.
  const std::string wanted = text::ascii_lower(name);
  std::vector<ProfileMatch> matches;
  // One person is one candidate: "Bo" and "BO" of one key, or two revisions of one profile, are one match.
  for (const json::Value* ev : newest_profile_per_author(events, [](const std::string&) { return true; })) {
    const std::string* content = string_member(*ev, "content");
    if (!content) continue;
    auto profile = json::parse_carried(*content);
    if (!profile || !profile->is_object()) continue;
    // Unlike index_member_profiles, either field may match here: a profile with display_name "Ann"
    // and name "Bo" is found by both names. A missing field reads as empty.
    const std::string* display = string_member(*profile, "display_name");
    const std::string* plain = string_member(*profile, "name");
    const std::string d = display ? *display : std::string();
    const std::string n = plain ? *plain : std::string();
    if (text::ascii_lower(d) != wanted && text::ascii_lower(n) != wanted) continue;
    // The label shown is display_name, or name when display_name is empty or missing.
    matches.push_back({ev->find("pubkey")->as_string(), d.empty() ? n : d});
  }
  // Sorting by key makes the output independent of the order of the relay's reply.
  std::sort(matches.begin(), matches.end(), [](const ProfileMatch& a, const ProfileMatch& b) {
    return a.pubkey != b.pubkey ? a.pubkey < b.pubkey : a.label < b.label;
  });
  return matches;
}

}  // namespace sorn::cli::commands::messages
