// The read subcommands of `messages`: get, thread and search. Each sends its filters in one query and
// prints the events oldest first (search by author: newest first; search by text: the relay's order).
#include "cli/commands/messages/reads.h"

#include <algorithm>
#include <charconv>
#include <string>
#include <utility>

#include "cli/commands/checked.h"
#include "cli/commands/messages/internal.h"
#include "cli/commands/messages/lookup.h"
#include "cli/commands/messages/mentions.h"
#include "cli/commands/query_reply.h"
#include "cli/links.h"
#include "cli/validate.h"
#include "client/sorn_client.h"
#include "nostr/nip19.h"
#include "util/hex.h"
#include "util/text.h"
#include "util/unicode.h"

namespace sorn::cli::commands::messages {

namespace {

// These are the default and maximum --limit for each read. An absent limit takes the default and a
// larger one is cut to the maximum. kAuthorLookupLimit bounds the profile query behind a name
// passed to --author.
constexpr std::uint32_t kGetDefaultLimit = 50, kGetMaxLimit = 200;
constexpr std::uint32_t kThreadDefaultLimit = 100, kThreadMaxLimit = 500;
constexpr std::uint32_t kSearchDefaultLimit = 20, kSearchMaxLimit = 100;
constexpr std::uint32_t kAuthorLookupLimit = 100;
// This is how many candidates an ambiguous-name error lists before it sums up the rest as a count.
constexpr std::size_t kAmbiguousShown = 5;

// These are the kinds each read asks for. get uses its list only when --kinds gives no usable
// number.
constexpr std::uint64_t kGetKinds[] = {9, 40002, 40008, 45001, 45003};
constexpr std::uint64_t kThreadKinds[] = {9, 40002, 40003, 40008, 45003};
constexpr std::uint64_t kSearchKinds[] = {9, 40002, 45001, 45003};

// A given value is capped but never raised, so 0 stays 0 and goes out as "limit":0. For example,
// get with 1000 sends 200, and get with nothing sends 50.
std::uint32_t capped(std::optional<std::uint32_t> given, std::uint32_t dflt, std::uint32_t max) {
  return given ? std::min(*given, max) : dflt;
}

// The json layer takes unsigned long long, hence the cast on each element. Order is kept as given.
json::Value kinds_value(std::span<const std::uint64_t> kinds) {
  json::Array a;
  a.reserve(kinds.size());
  for (const auto k : kinds) a.emplace_back(static_cast<unsigned long long>(k));
  return json::Value(std::move(a));
}

// Builds a one-element JSON array, the shape that tag and id filters take.
json::Value one(std::string text) { return json::Value(json::Array{json::Value(std::move(text))}); }

}  // namespace

// Bad pieces are skipped, not reported. So "9,abc" gives [9], and "abc" gives an empty list, which
// get_filter treats as if --kinds were absent.
std::vector<std::uint64_t> parse_kinds(std::string_view text) {
  std::vector<std::uint64_t> out;
  for (std::string_view piece : text::split(text, ',')) {
    piece = unicode::trim(piece);
    // Only one '+' is removed, so "++2" still fails in from_chars. Trimming runs first, so "+ 3"
    // becomes " 3" and fails on the space.
    if (!piece.empty() && piece.front() == '+') piece.remove_prefix(1);
    // from_chars takes no sign here, so "-1" and "++1" fail; an overflow fails too instead of wrapping.
    std::uint64_t kind = 0;
    const auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), kind);
    // The end check rejects trailing text such as "1.5", "3 4" or the "x10" of "0x10". Leading
    // zeros parse, so "09" gives 9.
    if (!piece.empty() && ec == std::errc() && end == piece.data() + piece.size()) out.push_back(kind);
  }
  return out;
}

// Validation comes first, so a bad channel reports "invalid UUID: ..." before any field is set.
CliResult<json::Value> get_filter(const GetArgs& a) {
  if (auto ok = validate_uuid(a.channel); !ok) return unexpected(ok.error());
  json::Value f = json::Value::object();
  // The relay stores channel ids in canonical form; an upper-case id as typed would match nothing.
  f.set("#h", one(SORN_TRY(canonical_uuid(a.channel))));
  const auto kinds = a.kinds ? parse_kinds(*a.kinds) : std::vector<std::uint64_t>{};
  f.set("kinds", kinds.empty() ? kinds_value(kGetKinds) : kinds_value(kinds));
  f.set("limit", capped(a.limit, kGetDefaultLimit, kGetMaxLimit));
  // since and before go out as since and until, with no check of one against the other.
  if (a.since) f.set("since", static_cast<unsigned long long>(*a.since));
  if (a.before) f.set("until", static_cast<unsigned long long>(*a.before));
  return f;
}

// One query is sent. SORN_TRY returns a validation or query error before anything is printed.
CliResult<void> cmd_get_messages(const client::SornClient& client, const GetArgs& a, OutputFormat format) {
  json::Value filter = SORN_TRY(get_filter(a));
  return print_event_list(SORN_TRY(client.query_multi({std::move(filter)})), EventOrder::OldestFirst, format);
}

// Two filters go in one request: the replies tagged with the root, and the root event itself by
// id. Both carry the channel in "#h".
std::vector<json::Value> thread_filters(const std::string& channel, const std::string& root,
                                        const ThreadArgs& a) {
  json::Value replies = json::Value::object();
  replies.set("#e", one(root));
  replies.set("#h", one(channel));
  replies.set("kinds", kinds_value(kThreadKinds));
  replies.set("limit", capped(a.limit, kThreadDefaultLimit, kThreadMaxLimit));
  // depth_limit is written only when given and is passed through untouched.
  if (a.depth_limit) replies.set("depth_limit", *a.depth_limit);
  json::Value root_filter = json::Value::object();
  root_filter.set("#h", one(channel));
  root_filter.set("ids", one(root));
  root_filter.set("limit", 1);
  return {std::move(replies), std::move(root_filter)};
}

CliResult<void> cmd_get_thread(const client::SornClient& client, const ThreadArgs& a, OutputFormat format) {
  std::string channel_text, event_text;
  std::optional<std::string> link_thread;
  // --link wins over --channel/--event when both are given. A link may also carry a thread id,
  // which is used when resolving the root.
  if (a.link) {
    auto link = SORN_TRY(parse_message_link(*a.link));
    channel_text = std::move(link.channel);
    event_text = std::move(link.id);
    link_thread = std::move(link.thread);
  } else if (a.channel && a.event) {
    channel_text = *a.channel;
    event_text = *a.event;
  } else {
    return unexpected(
        CliError::usage("messages thread requires either --link or both --channel and --event"));
  }
  // The same checks apply whichever source supplied the ids, so a link is held to the same rules
  // as the flags.
  const Uuid channel = SORN_TRY(parse_uuid(channel_text));
  SORN_TRY(validate_hex64(event_text));
  // The event is fetched so resolve_thread_target can choose the root from the channel, the given
  // id, the link's thread id and the event itself.
  const json::Value event = SORN_TRY(fetch_event(client, event_text));
  const std::string root = SORN_TRY(resolve_thread_target(channel, event_text, link_thread, event));
  return print_event_list(SORN_TRY(client.query_multi(thread_filters(channel.str(), root, a))),
                          EventOrder::OldestFirst, format);
}

// Exactly one match returns its pubkey. None, or several, is a usage error. The list shows at most
// kAmbiguousShown "label (pubkey)" entries, so seven matches list five and add "and 2 more".
CliResult<std::string> pick_author(const std::vector<ProfileMatch>& matches, std::string_view name) {
  if (matches.empty()) {
    return unexpected(CliError::usage("no user found with name '" + std::string(name) +
                                      "' \xE2\x80\x94 pass a hex pubkey or npub instead"));
  }
  if (matches.size() == 1) return matches.front().pubkey;
  std::string list;
  for (std::size_t i = 0; i < matches.size() && i < kAmbiguousShown; ++i) {
    if (i > 0) list += ", ";
    list += matches[i].label + " (" + matches[i].pubkey + ")";
  }
  if (matches.size() > kAmbiguousShown)
    list += ", \xE2\x80\xA6 and " + std::to_string(matches.size() - kAmbiguousShown) + " more";
  return unexpected(CliError::usage("name '" + std::string(name) + "' is ambiguous \xE2\x80\x94 matches: " +
                                    list + ". Pass a pubkey instead"));
}

// Tries three forms in order: 64 hex digits (lower-cased), then an npub (decoded to hex), then a
// name looked up among profiles on the relay.
CliResult<std::string> resolve_author(const client::SornClient& client, std::string_view typed) {
  const std::string_view author = unicode::trim(typed);
  if (hex::is_hex(author, 64)) return text::ascii_lower(author);
  // Any text that starts "npub1" is taken as an npub, so a malformed one is an error rather than a
  // name lookup.
  if (author.size() >= 5 && author.substr(0, 5) == "npub1") {
    auto entity = nip19::decode(author);
    const auto* npub = entity ? std::get_if<nip19::Npub>(&*entity) : nullptr;
    if (!npub) return unexpected(CliError::usage("invalid npub: " + std::string(author)));
    return hex::encode(npub->pubkey);
  }
  json::Value lookup = json::Value::object();
  lookup.set("kinds", kinds_value(std::array<std::uint64_t, 1>{0}));
  lookup.set("limit", kAuthorLookupLimit);
  lookup.set("search", author);
  // A name stands for a key only through a profile that key signed.
  const auto profiles = SORN_TRY(query_checked(client, {std::move(lookup)}, Signature::Verified));
  // The verified events are turned back into JSON because match_profiles_by_name works on JSON
  // events.
  std::vector<json::Value> events;
  events.reserve(profiles.size());
  for (const auto& ev : profiles) events.push_back(nostr::to_json(ev));
  // match_profiles_by_name narrows the relay's search results for the trimmed name, then
  // pick_author decides between them.
  return pick_author(match_profiles_by_name(events, author), author);
}

CliResult<void> cmd_search(const client::SornClient& client, const SearchArgs& a, OutputFormat format) {
  const std::uint32_t limit = capped(a.limit, kSearchDefaultLimit, kSearchMaxLimit);
  // With neither option the filter would match by kind alone, so at least one is required.
  if (!a.query && !a.author)
    return unexpected(CliError::usage("at least one of --query or --author is required"));
  std::optional<std::string> author;
  // The author is resolved, which may take a profile query, before the filter is built. A bad or
  // ambiguous name therefore stops the search.
  if (a.author) author = SORN_TRY(resolve_author(client, *a.author));
  json::Value filter = json::Value::object();
  filter.set("kinds", kinds_value(kSearchKinds));
  filter.set("limit", limit);
  if (a.query) filter.set("search", *a.query);
  // With both --query and --author, the one filter carries both conditions. With --author alone,
  // events are shown newest first.
  if (author) filter.set("authors", one(*author));
  if (a.since) filter.set("since", static_cast<unsigned long long>(*a.since));
  // A text search comes back in the relay's order of relevance; keep it.
  return print_event_list(SORN_TRY(client.query_multi({std::move(filter)})),
                          a.query ? EventOrder::AsReceived : EventOrder::NewestFirst, format);
}

}  // namespace sorn::cli::commands::messages
