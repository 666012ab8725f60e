// The read subcommands of `channels`: list, get, search and members, and the records they print.
#include <algorithm>
#include <charconv>
#include <deque>
#include <string>
#include <utility>

#include "cli/commands/channels/internal.h"
#include "cli/commands/paging.h"
#include "cli/commands/query_reply.h"
#include "cli/output.h"
#include "cli/validate.h"
#include "client/event_list.h"
#include "client/sorn_client.h"
#include "util/text.h"
#include "util/unicode.h"

namespace sorn::cli::commands::channels {

namespace {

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

bool has_single_tag(json::View event, std::string_view word) {
  for (const json::View t : event.find("tags").elements()) {
    if (t.is_array() && t.size() == 1 && t.at(0).is_string() && t.at(0).as_string() == word) return true;
  }
  return false;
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

// A string view as json::dump writes it, null when absent.
void write_string_or_null(json::Out& out, json::View v) {
  if (v) {
    json::write_string(out, v);
  } else {
    out.raw("null");
  }
}

// The one event a lookup stands on: the first element of the reply that answers the filter.
json::View first_answering(const ReplyEvents& events, const json::Value& filter) {
  const client::FilterCheck check({filter});
  for (const json::View e : events) {
    if (check.matches(e)) return e;
  }
  return {};
}

}  // namespace

void write_channel_metadata(json::Out& out, json::View event, MetadataForm form) {
  out.raw("{\"channel_id\":");
  write_string_or_empty(out, first_tag_value(event, "d"));
  if (form != MetadataForm::Compact) {
    out.raw(",\"created_at\":");
    write_uint_or_zero(out, event.find("created_at"));
    out.raw(",\"description\":");
    write_string_or_empty(out, first_tag_value(event, "about"));
  }
  out.raw(",\"name\":");
  write_string_or_empty(out, first_tag_value(event, "name"));
  if (form == MetadataForm::WithPubkey) {
    out.raw(",\"pubkey\":");
    write_string_or_empty(out, event.find("pubkey"));
  }
  out.put('}');
}

std::optional<ChannelSummary> ChannelSummary::from_event(json::View event) {
  const json::View tags = event.find("tags");
  if (!tags.is_array()) return std::nullopt;
  ChannelSummary s;
  for (const json::View t : tags.elements()) {
    if (!t.is_array() || t.size() == 0 || !t.at(0).is_string()) continue;
    const std::string_view tag = t.at(0).as_string();
    json::View value;
    if (t.size() > 1 && t.at(1).is_string()) value = t.at(1);
    if (tag == "d") {
      s.channel_id = value;
    } else if (tag == "name") {
      s.name = value;
    } else if (tag == "t") {
      s.channel_type = value;
    } else if (tag == "about") {
      s.about = value;
    } else if (tag == "topic") {
      s.topic = value;
    } else if (tag == "purpose") {
      s.purpose = value;
    } else if (tag == "ttl") {
      s.ttl_seconds = value ? parse_i64(value.as_string()) : std::nullopt;
    } else if (tag == "public") {
      s.visibility = "public";
    } else if (tag == "private") {
      s.visibility = "private";
    } else if (tag == "archived") {
      s.archived = value && value.as_string() == "true";
    }
  }
  if (!s.channel_id || !s.name) return std::nullopt;
  return s;
}

void ChannelSummary::write(json::Out& out) const {
  out.raw("{\"channel_id\":");
  json::write_string(out, channel_id);
  out.raw(",\"name\":");
  json::write_string(out, name);
  out.raw(",\"channel_type\":");
  write_string_or_null(out, channel_type);
  out.raw(",\"visibility\":");
  if (visibility) {
    out.quoted(visibility);
  } else {
    out.raw("null");
  }
  out.raw(archived ? ",\"archived\":true" : ",\"archived\":false");
  out.raw(",\"about\":");
  write_string_or_null(out, about);
  out.raw(",\"topic\":");
  write_string_or_null(out, topic);
  out.raw(",\"purpose\":");
  write_string_or_null(out, purpose);
  out.raw(",\"ttl_seconds\":");
  if (ttl_seconds) {
    out.number(*ttl_seconds);
  } else {
    out.raw("null");
  }
  out.put('}');
}

namespace {

// A listing the relay stopped handing over before it had what was asked (a full page with no cursor, or
// one that brought nothing new) says so, as every paged read does.
void note_incomplete_channels(std::size_t read) {
  note_incomplete_read("channel", read, "some channels may be missing");
}

}  // namespace

bool name_matches(std::string_view name, std::string_view lowered_query, bool exact) {
  const std::string lowered = text::ascii_lower(name);
  if (exact) return lowered == lowered_query;
  return lowered.find(lowered_query) != std::string::npos;
}

CliResult<void> cmd_list_channels(const client::SornClient& client, const ListArgs& a, OutputFormat format) {
  const std::uint32_t max = a.limit;
  client::PagedEvents candidates;
  bool lists_incomplete = false;
  if (!a.member) {
    candidates = SORN_TRY(client.query_paginated(kinds_filter(39000), max));
  } else {
    json::Value lists_filter = kinds_filter(39002);
    lists_filter.set("#p", strings({client.public_key_hex()}));
    const auto lists = SORN_TRY(client.query_paginated(std::move(lists_filter), max));
    lists_incomplete = lists.incomplete();
    std::vector<std::string> ids;
    for (const json::View ev : lists) {
      const std::string_view d = first_tag_text(ev, "d");
      if (!d.empty()) ids.emplace_back(d);
    }
    if (ids.empty()) {
      print_line("[]");
      if (lists_incomplete) note_incomplete_channels(lists.size());
      return {};
    }
    json::Value meta_filter = kinds_filter(39000);
    meta_filter.set("#d", strings(ids));
    candidates = SORN_TRY(client.query_paginated(std::move(meta_filter), max));
  }

  ResultWriter out;
  out.put('[');
  bool first = true;
  for (const json::View ev : candidates) {
    if (a.visibility) {
      const char* word = *a.visibility == ChannelVisibility::Open ? "public" : "private";
      if (!has_single_tag(ev, word)) continue;
    }
    if (!first) out.put(',');
    first = false;
    write_channel_metadata(out, ev,
                           format == OutputFormat::Compact ? MetadataForm::Compact : MetadataForm::Full);
  }
  out.raw("]\n");
  out.flush();
  if (lists_incomplete || candidates.incomplete()) note_incomplete_channels(candidates.size());
  return {};
}

CliResult<void> cmd_get_channel(const client::SornClient& client, const GetArgs& a) {
  const std::string channel = SORN_TRY(channel_for_filter(a.channel));
  json::Value filter = kinds_filter(39000);
  filter.set("#d", strings({channel}));
  filter.set("limit", 1);
  const ReplyEvents events = SORN_TRY(
      ReplyEvents::read(SORN_TRY(client.query_multi({filter})), kQueryReplyErrors, RowCarries::Scalars));
  events.note_left_out();
  // The channel's metadata is one event: only one that answers the filter stands for it.
  const json::View ev = first_answering(events, filter);
  if (!ev) {
    print_line("null");
    return {};
  }
  ResultWriter out;
  write_channel_metadata(out, ev, MetadataForm::WithPubkey);
  out.put('\n');
  out.flush();
  return {};
}

CliResult<void> cmd_search_channels(const client::SornClient& client, const SearchArgs& a) {
  if (unicode::trim(a.query).empty()) return unexpected(CliError::usage("--query cannot be empty"));
  const auto events = SORN_TRY(client.query_paginated(kinds_filter(39000), a.limit));
  const std::string query = text::ascii_lower(a.query);
  // Per record only the sort keys and its place in the reply: every record may match, and the reply is
  // the bulk of the memory. The kept ones are read again from the reply as they are printed. A deque
  // grows without copying and holds no room for records that do not match; the place breaks ties, so
  // equal keys keep the relay's order without stable_sort's buffer.
  struct Kept {
    std::string_view name, id;
    std::size_t at;
    json::View event;
  };
  std::deque<Kept> kept;
  std::size_t at = 0;
  for (const json::View ev : events) {
    const std::size_t i = at++;
    const auto s = ChannelSummary::from_event(ev);
    if (!s) continue;
    if (s->archived && !a.include_archived) continue;
    const std::string_view name = s->name.as_string();
    if (!name_matches(name, query, a.exact)) continue;
    kept.push_back({name, s->channel_id.as_string(), i, ev});
  }
  std::sort(kept.begin(), kept.end(), [](const Kept& x, const Kept& y) {
    if (x.name != y.name) return x.name < y.name;
    if (x.id != y.id) return x.id < y.id;
    return x.at < y.at;
  });
  ResultWriter out;
  out.put('[');
  bool first = true;
  for (const Kept& k : kept) {
    if (!first) out.put(',');
    first = false;
    // Read again as it is printed: it read as a channel when it was kept.
    if (const auto s = ChannelSummary::from_event(k.event)) s->write(out);
  }
  out.raw("]\n");
  out.flush();
  if (events.incomplete()) note_incomplete_channels(events.size());
  return {};
}

CliResult<void> cmd_list_channel_members(const client::SornClient& client, const MembersArgs& a) {
  const std::string channel = SORN_TRY(channel_for_filter(a.channel));
  json::Value filter = kinds_filter(39002);
  filter.set("#d", strings({channel}));
  filter.set("limit", 1);
  const ReplyEvents events = SORN_TRY(
      ReplyEvents::read(SORN_TRY(client.query_multi({filter})), kQueryReplyErrors, RowCarries::Scalars));
  events.note_left_out();
  // The channel's member list is one event: only one that answers the filter stands for it.
  const json::View ev = first_answering(events, filter);
  ResultWriter out;
  out.put('[');
  bool first = true;
  for (const json::View t : ev.find("tags").elements()) {
    if (!t.is_array() || t.size() == 0 || !t.at(0).is_string() || t.at(0).as_string() != "p") continue;
    if (!first) out.put(',');
    first = false;
    out.raw("{\"pubkey\":");
    write_string_or_empty(out, t.size() > 1 ? t.at(1) : json::View());
    out.raw(",\"role\":");
    const json::View role = t.size() > 3 ? t.at(3) : json::View();
    if (role.is_string() && !role.as_string().empty()) {
      json::write_string(out, role);
    } else {
      out.raw("\"member\"");
    }
    out.put('}');
  }
  out.raw("]\n");
  out.flush();
  return {};
}

}  // namespace sorn::cli::commands::channels
