// The `reactions` handlers. `get` reads every reaction on a message in one reply (no limit): the reply is
// parsed once, grouped through a hash map, and only the distinct emoji are sorted.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "cli/commands/common.h"
#include "cli/commands/query_reply.h"
#include "cli/commands/reactions/internal.h"
#include "cli/commands/replies.h"
#include "cli/output.h"
#include "cli/validate.h"
#include "client/event_check.h"
#include "client/sorn_client.h"
#include "sdk/builders/social.h"

namespace sorn::cli::commands::reactions {

namespace {

constexpr std::string_view kLike = "+";

json::Value reaction_filter(std::string_view event_hex, const std::string* author) {
  json::Value filter = json::Value::object();
  filter.set("#e", json::Value(json::Array{std::string(event_hex)}));
  if (author) filter.set("authors", json::Value(json::Array{*author}));
  filter.set("kinds", json::Value(json::Array{7}));
  return filter;
}

CliResult<void> submit_and_print(const client::SornClient& client, const sdk::UnsignedEvent& ev) {
  const auto signed_ev = SORN_TRY(client.sign_event(ev));
  auto reply = SORN_TRY(client.submit_event(signed_ev));
  SORN_TRY(accepted_reply(reply));
  print_line(normalize_write_response(reply.read));
  return {};
}

// How the reactions commands name a reply they cannot read.
constexpr ReplyErrors kReplyErrors{"failed to parse reactions query: ",
                                   "reactions query response is not an array"};

}  // namespace

void write_groups(json::Out& out, const ReplyEvents& events) {
  // Grouped in two passes over the reply, with nothing per reaction but the place of its pubkey (4 bytes):
  // the first counts the reactions of each distinct emoji, the second puts each pubkey in its group's run
  // of one array, in the relay's order.
  const auto emoji_of = [](json::View ev) {
    const json::View content = ev.find("content");
    return content.is_string() && !content.as_string().empty() ? content.as_string() : kLike;
  };
  struct Group {
    std::string_view emoji;
    std::size_t count = 0, next = 0;  // reactions, and where the next pubkey goes in `pubkeys`
  };
  std::vector<Group> groups;
  std::unordered_map<std::string_view, std::size_t> index;
  for (const json::View ev : events) {
    const std::string_view emoji = emoji_of(ev);
    auto [it, fresh] = index.try_emplace(emoji, groups.size());
    if (fresh) groups.push_back({emoji});
    ++groups[it->second].count;
  }
  // Distinct emoji, so the byte order is total.
  std::vector<std::size_t> order(groups.size());
  for (std::size_t g = 0; g < order.size(); ++g) order[g] = g;
  std::sort(order.begin(), order.end(),
            [&](std::size_t a, std::size_t b) { return groups[a].emoji < groups[b].emoji; });
  std::size_t at = 0;
  for (const std::size_t g : order) {
    groups[g].next = at;
    at += groups[g].count;
  }
  constexpr std::uint32_t kNoPubkey = std::numeric_limits<std::uint32_t>::max();  // not a string: ""
  std::vector<std::uint32_t> pubkeys(at);
  for (const json::View ev : events) {
    const json::View pubkey = ev.find("pubkey");
    // Every emoji was counted in the first pass: at() finds it.
    pubkeys[groups[index.at(emoji_of(ev))].next++] = pubkey.is_string() ? pubkey.index() : kNoPubkey;
  }
  out.raw(R"({"reactions":[)");
  std::size_t from = 0;
  for (std::size_t k = 0; k < order.size(); ++k) {
    const Group& group = groups[order[k]];
    if (k) out.put(',');
    out.raw(R"({"count":)");
    out.number(static_cast<std::uint64_t>(group.count));
    out.raw(R"(,"emoji":)");
    // An unpaired surrogate escape in a content is written back as the escape.
    out.quoted(group.emoji);
    out.raw(R"(,"pubkeys":[)");
    for (std::size_t i = 0; i < group.count; ++i) {
      if (i) out.put(',');
      const std::uint32_t p = pubkeys[from + i];
      write_string_or_empty(out, p == kNoPubkey ? json::View() : events.at_index(p));
    }
    from += group.count;
    out.raw("]}");
  }
  out.raw("]}");
}

CliResult<std::string> grouped_output(std::string reply) {
  const ReplyEvents events = SORN_TRY(ReplyEvents::read(std::move(reply), kReplyErrors, RowCarries::Scalars));
  std::string text;
  json::Out out([&](std::string_view piece) { text.append(piece); });
  write_groups(out, events);
  out.flush();
  return text;
}

CliResult<std::string> find_own_reaction(std::string reply, std::string_view target,
                                         std::string_view own_pubkey, std::string_view emoji) {
  const json::Doc doc = SORN_TRY(read_events_array(std::move(reply), kReplyErrors));
  // Only our own kind 7 reactions to this event, signed by us, may be deleted, whatever else the relay
  // returned: a reaction made up in our name, or one to another event, must never be named by our deletion.
  // An element that reads as no event is none of them.
  const std::string own(own_pubkey);
  const client::EventCheck check({reaction_filter(target, &own)}, client::Signature::Verified);
  for (const json::View v : doc.root().elements()) {
    auto ev = nostr::event_ref_from_json(v);
    if (ev && ev->content == emoji && check.passes(*ev)) return std::string(ev->id);
  }
  return std::string();
}

CliResult<void> cmd_add_reaction(const client::SornClient& client, const AddArgs& a) {
  if (auto ok = validate_hex64(a.event); !ok) return unexpected(ok.error());
  const auto id = SORN_TRY(parse_event_id(a.event));
  if (a.emoji_url) {
    auto ev = sdk::build_custom_emoji_reaction(id, a.emoji, *a.emoji_url);
    if (!ev) return unexpected(sdk_err("build_custom_emoji_reaction", ev.error()));
    return submit_and_print(client, *ev);
  }
  auto ev = sdk::build_reaction(id, a.emoji);
  if (!ev) return unexpected(sdk_err("build_reaction", ev.error()));
  return submit_and_print(client, *ev);
}

CliResult<void> cmd_remove_reaction(const client::SornClient& client, const RemoveArgs& a) {
  const std::string target = SORN_TRY(canonical_hex64(a.event));
  std::string reply = SORN_TRY(client.query_raw({reaction_filter(target, &client.public_key_hex())}));
  const std::string found =
      SORN_TRY(find_own_reaction(std::move(reply), target, client.public_key_hex(), a.emoji));
  if (found.empty()) {
    return unexpected(CliError::other("no reaction with emoji '" + a.emoji +
                                      "' found for your pubkey on event " + a.event));
  }
  if (auto ok = validate_hex64(found); !ok)
    return unexpected(CliError::other("invalid reaction event ID: " + ok.error().message));
  const auto id = SORN_TRY(parse_event_id(found));
  auto ev = sdk::build_remove_reaction(id);
  if (!ev) return unexpected(sdk_err("build_remove_reaction", ev.error()));
  return submit_and_print(client, *ev);
}

CliResult<void> cmd_get_reactions(const client::SornClient& client, const GetArgs& a) {
  const std::string target = SORN_TRY(canonical_hex64(a.event));
  const ReplyEvents events = SORN_TRY(ReplyEvents::read(
      SORN_TRY(client.query_multi({reaction_filter(target, nullptr)})), kReplyErrors, RowCarries::Scalars));
  ResultWriter out;
  write_groups(out, events);
  out.put('\n');
  out.flush();
  events.note_left_out();
  return {};
}

}  // namespace sorn::cli::commands::reactions
