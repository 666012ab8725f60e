// Fuzzes what mention resolution and event lookup read from outside: the message text, the --mention
// values, the relay's member-list and profile replies, and a looked-up event. Parts are separated by
// NUL bytes: text, mention values (one per line), member-list reply, profile reply.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cli/commands/messages/lookup.h"
#include "cli/commands/messages/mentions.h"
#include "sdk/mentions.h"

using namespace sorn;
using namespace sorn::cli::commands::messages;

namespace {

std::vector<std::string_view> split(std::string_view s, char sep, std::size_t max) {
  std::vector<std::string_view> parts;
  while (parts.size() + 1 < max) {
    const auto at = s.find(sep);
    if (at == std::string_view::npos) break;
    parts.push_back(s.substr(0, at));
    s.remove_prefix(at + 1);
  }
  parts.push_back(s);
  return parts;
}

std::vector<json::Value> events_of(std::string_view reply) {
  auto v = json::parse(reply);
  if (!v || !v->is_array()) return {};
  return std::move(v->as_array());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  auto parts = split(input, '\0', 4);
  parts.resize(4);
  const std::string_view text = parts[0];

  std::vector<std::string> values;
  for (auto v : split(parts[1], '\n', 64)) values.emplace_back(v);
  (void)normalize_explicit_mentions(values);

  Members members;
  for (const auto& ev : events_of(parts[2])) {
    for (auto& k : parse_member_pubkeys(ev)) members.keys.push_back(std::move(k));
    const std::string id(64, 'a');
    (void)channel_id_from_event(id, ev);
    (void)thread_ref_from_event(id, ev);
  }
  members.key_set.insert(members.keys.begin(), members.keys.end());

  const auto profiles = events_of(parts[3]);
  const NameIndex index = index_member_profiles(profiles, members.key_set);
  for (const auto& [label, keys] : index.by_label) {
    if (keys.empty()) __builtin_trap();
  }
  const std::string code_free = sdk::strip_code_regions(text);
  const auto uri_keys = sdk::extract_nostr_uris(code_free);
  const auto names = sdk::extract_at_mentions_with_known(code_free, index.known);
  auto strict = resolve_names_to_pubkeys(names, index, false);
  auto lenient = resolve_names_to_pubkeys(names, index, true);
  if (!lenient) __builtin_trap();  // allowing unresolved names never fails
  if (auto merged = merge_message_mentions({}, uri_keys, *lenient)) (void)missing_members(*merged, members);
  (void)strict;
  // One match per key.
  const auto matches = match_profiles_by_name(profiles, text.substr(0, 32));
  for (std::size_t i = 1; i < matches.size(); ++i) {
    if (matches[i].pubkey == matches[i - 1].pubkey) __builtin_trap();
  }
  return 0;
}
