// The read subcommands of `channels`: list, get, search and members, and the records they print.
#include <algorithm>
#include <charconv>
#include <string>
#include <utility>

#include "cli/commands/channels/internal.h"
#include "cli/commands/replies.h"
#include "cli/validate.h"
#include "client/sorn_client.h"
#include "util/text.h"
#include "util/unicode.h"

namespace sorn::cli::commands::channels {

namespace {

constexpr std::uint32_t kDefaultListLimit = 500;

json::Value kinds_filter(int kind) {
  json::Value f = json::Value::object();
  f.set("kinds", json::Array{json::Value(kind)});
  return f;
}

json::Value strings(const std::vector<std::string>& values) {
  json::Array a;
  a.reserve(values.size());
  for (const auto& v : values) a.emplace_back(v);
  return json::Value(std::move(a));
}

// The channel id as the relay stores it in "d" tags. validate_uuid first, so that the error quotes the
// id as typed; an upper-case or braced id would otherwise match nothing.
CliResult<std::string> channel_for_filter(std::string_view channel) {
  if (auto ok = validate_uuid(channel); !ok) return unexpected(ok.error());
  return canonical_uuid(channel);
}

bool has_single_tag(const json::Value& event, std::string_view word) {
  const json::Value* tags = event.is_object() ? event.find("tags") : nullptr;
  if (!tags || !tags->is_array()) return false;
  return std::any_of(tags->as_array().begin(), tags->as_array().end(), [&](const json::Value& t) {
    return t.is_array() && t.as_array().size() == 1 && t.as_array()[0].is_string() &&
           t.as_array()[0].as_string() == word;
  });
}

std::optional<std::int64_t> parse_i64(std::string_view s) {
  if (!s.empty() && s.front() == '+') {
    s.remove_prefix(1);
    if (!s.empty() && (s.front() == '-' || s.front() == '+')) return std::nullopt;
  }
  if (s.empty()) return std::nullopt;
  std::int64_t out = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return out;
}

json::Value opt_string(const std::optional<std::string>& v) { return v ? json::Value(*v) : json::Value(); }

}  // namespace

json::Value extract_channel_metadata(const json::Value& event) {
  json::Value o = json::Value::object();
  o.set("channel_id", extract_d_tag(event));
  std::uint64_t created = 0;
  if (event.is_object()) {
    if (const json::Value* c = event.find("created_at"); c && c->is_integer() && c->fits_u64())
      created = c->as_uint();
  }
  o.set("created_at", created);
  o.set("description", extract_tag_value(event, "about"));
  o.set("name", extract_tag_value(event, "name"));
  return o;
}

std::optional<ChannelSummary> ChannelSummary::from_event(const json::Value& event) {
  const json::Value* tags = event.is_object() ? event.find("tags") : nullptr;
  if (!tags || !tags->is_array()) return std::nullopt;
  std::optional<std::string> id;
  std::optional<std::string> name;
  ChannelSummary s;
  for (const json::Value& t : tags->as_array()) {
    if (!t.is_array() || t.as_array().empty() || !t.as_array()[0].is_string()) continue;
    const std::string& tag = t.as_array()[0].as_string();
    std::optional<std::string> value;
    if (t.as_array().size() > 1 && t.as_array()[1].is_string()) value = t.as_array()[1].as_string();
    if (tag == "d") {
      id = value;
    } else if (tag == "name") {
      name = value;
    } else if (tag == "t") {
      s.channel_type = value;
    } else if (tag == "about") {
      s.about = value;
    } else if (tag == "topic") {
      s.topic = value;
    } else if (tag == "purpose") {
      s.purpose = value;
    } else if (tag == "ttl") {
      s.ttl_seconds = value ? parse_i64(*value) : std::nullopt;
    } else if (tag == "public") {
      s.visibility = "public";
    } else if (tag == "private") {
      s.visibility = "private";
    } else if (tag == "archived") {
      s.archived = value && *value == "true";
    }
  }
  if (!id || !name) return std::nullopt;
  s.channel_id = std::move(*id);
  s.name = std::move(*name);
  return s;
}

json::Value ChannelSummary::to_json() const {
  json::Value o = json::Value::object();
  o.set("channel_id", channel_id);
  o.set("name", name);
  o.set("channel_type", opt_string(channel_type));
  o.set("visibility", opt_string(visibility));
  o.set("archived", archived);
  o.set("about", opt_string(about));
  o.set("topic", opt_string(topic));
  o.set("purpose", opt_string(purpose));
  o.set("ttl_seconds", ttl_seconds ? json::Value(*ttl_seconds) : json::Value());
  return o;
}

bool name_matches(std::string_view name, std::string_view lowered_query, bool exact) {
  const std::string lowered = text::ascii_lower(name);
  if (exact) return lowered == lowered_query;
  return lowered.find(lowered_query) != std::string::npos;
}

CliResult<void> cmd_list_channels(const client::SornClient& client, const ListArgs& a, OutputFormat format) {
  const std::uint32_t max = a.limit.value_or(kDefaultListLimit);
  std::vector<json::Value> candidates;
  if (!a.member) {
    candidates = SORN_TRY(client.query_paginated(kinds_filter(39000), max));
  } else {
    json::Value lists_filter = kinds_filter(39002);
    lists_filter.set("#p", strings({client.public_key_hex()}));
    const auto lists = SORN_TRY(client.query_paginated(std::move(lists_filter), max));
    std::vector<std::string> ids;
    for (const auto& ev : lists) {
      std::string d = extract_d_tag(ev);
      if (!d.empty()) ids.push_back(std::move(d));
    }
    if (ids.empty()) {
      print_line("[]");
      return {};
    }
    json::Value meta_filter = kinds_filter(39000);
    meta_filter.set("#d", strings(ids));
    candidates = SORN_TRY(client.query_paginated(std::move(meta_filter), max));
  }

  json::Array out;
  for (const auto& ev : candidates) {
    if (a.visibility) {
      const char* word = *a.visibility == ChannelVisibility::Open ? "public" : "private";
      if (!has_single_tag(ev, word)) continue;
    }
    json::Value meta = extract_channel_metadata(ev);
    if (format == OutputFormat::Compact) {
      json::Value c = json::Value::object();
      c.set("channel_id", *meta.find("channel_id"));
      c.set("name", *meta.find("name"));
      meta = std::move(c);
    }
    out.push_back(std::move(meta));
  }
  print_line(json::dump(json::Value(std::move(out)), json::KeyOrder::Sorted));
  return {};
}

CliResult<void> cmd_get_channel(const client::SornClient& client, const GetArgs& a) {
  const std::string channel = SORN_TRY(channel_for_filter(a.channel));
  json::Value filter = kinds_filter(39000);
  filter.set("#d", strings({channel}));
  filter.set("limit", 1);
  const std::string reply = SORN_TRY(client.query_multi({std::move(filter)}));
  const auto events = events_or_empty(reply);
  if (events.empty()) {
    print_line("null");
    return {};
  }
  json::Value meta = extract_channel_metadata(events.front());
  std::string pubkey;
  if (events.front().is_object()) {
    if (const json::Value* p = events.front().find("pubkey"); p && p->is_string()) pubkey = p->as_string();
  }
  meta.set("pubkey", pubkey);
  print_line(json::dump(meta, json::KeyOrder::Sorted));
  return {};
}

CliResult<void> cmd_search_channels(const client::SornClient& client, const SearchArgs& a) {
  if (unicode::trim(a.query).empty()) return unexpected(CliError::usage("--query cannot be empty"));
  const auto events = SORN_TRY(client.query_paginated(kinds_filter(39000), a.limit));
  const std::string query = text::ascii_lower(a.query);
  std::vector<ChannelSummary> kept;
  for (const auto& ev : events) {
    auto s = ChannelSummary::from_event(ev);
    if (!s) continue;
    if (s->archived && !a.include_archived) continue;
    if (!name_matches(s->name, query, a.exact)) continue;
    kept.push_back(std::move(*s));
  }
  std::stable_sort(kept.begin(), kept.end(), [](const ChannelSummary& x, const ChannelSummary& y) {
    if (x.name != y.name) return x.name < y.name;
    return x.channel_id < y.channel_id;
  });
  json::Array out;
  for (const auto& s : kept) out.push_back(s.to_json());
  print_line(json::dump(json::Value(std::move(out)), json::KeyOrder::Insertion));
  return {};
}

CliResult<void> cmd_list_channel_members(const client::SornClient& client, const MembersArgs& a) {
  const std::string channel = SORN_TRY(channel_for_filter(a.channel));
  json::Value filter = kinds_filter(39002);
  filter.set("#d", strings({channel}));
  filter.set("limit", 1);
  const std::string reply = SORN_TRY(client.query_multi({std::move(filter)}));
  const auto events = events_or_empty(reply);
  json::Array rows;
  if (!events.empty()) rows = extract_p_tags(events.front());
  print_line(json::dump(json::Value(std::move(rows)), json::KeyOrder::Sorted));
  return {};
}

}  // namespace sorn::cli::commands::channels
