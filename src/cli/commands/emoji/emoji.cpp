// The `emoji` handlers. Every change republishes the whole own set: it reads the newest stored revision,
// edits it in memory and dates the new revision after it, so the relay never keeps the older one; a
// write that the relay still answers as superseded is a conflict, never a silent success.
#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <unordered_set>
#include <utility>

#include "cli/commands/common.h"
#include "cli/commands/emoji/internal.h"
#include "cli/commands/provenance.h"
#include "cli/commands/query_reply.h"
#include "cli/commands/replies.h"
#include "cli/output.h"
#include "cli/output_file.h"
#include "cli/validate.h"
#include "client/event_check.h"
#include "client/sorn_client.h"
#include "sdk/builders/social.h"
#include "util/quote.h"

namespace sorn::cli::commands::emoji {

namespace {

// Passed to parse_write_response so that a write the relay answers as superseded becomes this
// error instead of a success.
constexpr std::string_view kConflict =
    "your emoji set was not stored: the relay holds a newer revision of it; run the command again";

// Filter for kind 30030 events whose "d" tag is sdk::kCustomEmojiSetD. Given an author it selects
// only that author's set and asks for at most one; given nullptr it selects every author's set
// with no limit.
json::Value set_filter(const std::string* author) {
  json::Value filter = json::Value::object();
  filter.set("#d", json::Value(json::Array{std::string(sdk::kCustomEmojiSetD)}));
  if (author) filter.set("authors", json::Value(json::Array{*author}));
  filter.set("kinds", json::Value(json::Array{30030}));
  if (author) filter.set("limit", 1);
  return filter;
}

// Queries the user's own set and lets own_set_of pick the newest verified revision; SORN_TRY
// returns the query's error early.
CliResult<OwnSet> fetch_own_emoji(const client::SornClient& client) {
  return own_set_of(SORN_TRY(client.query_raw({set_filter(&client.public_key_hex())})),
                    client.public_key_hex());
}

// The workspace palette is every member's set the relay returns: nothing is left out for its author.
CliResult<std::vector<EmojiEntry>> fetch_palette(const client::SornClient& client) {
  // Error texts ReplyEvents::read uses for a reply it cannot read; the second is for a reply that
  // is not a JSON array.
  constexpr ReplyErrors kErrors{"failed to parse emoji set query: ",
                                "failed to parse emoji set query: invalid type: expected a JSON array"};
  const ReplyEvents events = SORN_TRY(
      ReplyEvents::read(SORN_TRY(client.query_multi({set_filter(nullptr)})), kErrors, RowCarries::Scalars));
  events.note_left_out();
  return union_custom_emoji(events);
}

// Builds the set event from emojis, signs it, submits it and prints the parsed write response.
// When a stored revision exists (head), the signing time comes from supersede_time so the new
// revision is dated after it; with no stored set it is signed at the current time.
CliResult<void> publish_own_set(const client::SornClient& client, const std::vector<sdk::CustomEmoji>& emojis,
                                std::optional<std::int64_t> head) {
  auto ev = sdk::build_custom_emoji_set(emojis);
  if (!ev) return unexpected(sdk_err("build_custom_emoji_set", ev.error()));
  const std::int64_t now = unix_now();
  const auto signed_ev = SORN_TRY(client.sign_event_at(*ev, head ? supersede_time(*head, now) : now));
  auto reply = SORN_TRY(client.submit_event(signed_ev));
  // A reply that parse_write_response rejects, including a superseded one, returns an error and
  // prints nothing.
  print_line(SORN_TRY(parse_write_response(reply, kConflict)));
  return {};
}

// Normalises a shortcode given on the command line; a failure is an Other-kind error with an
// "invalid shortcode: " prefix.
CliResult<std::string> normalized_arg(std::string_view shortcode) {
  auto n = sdk::normalize_custom_emoji_shortcode(shortcode);
  if (!n) return unexpected(CliError::other("invalid shortcode: " + n.error().display()));
  return std::move(*n);
}

// Copies the emojis into the EmojiEntry shape that set_document takes, keeping their order.
std::vector<EmojiEntry> entries_of(const std::vector<sdk::CustomEmoji>& emojis) {
  std::vector<EmojiEntry> out;
  out.reserve(emojis.size());
  for (const auto& e : emojis) out.push_back({e.shortcode, e.url});
  return out;
}

// Removes every entry whose shortcode normalises to the given one; the number removed.
std::size_t erase_shortcode(std::vector<sdk::CustomEmoji>& emojis, std::string_view normalized) {
  // Stored shortcodes go through comparable_shortcode, so a stored "Party" matches the normalised
  // "party", while one that does not normalise is compared as stored.
  return std::erase_if(
      emojis, [&](const sdk::CustomEmoji& e) { return comparable_shortcode(e.shortcode) == normalized; });
}

// Removes prefix only when message starts with it; otherwise the message is returned whole.
std::string strip_prefix(const std::string& message, const std::string& prefix) {
  return message.rfind(prefix, 0) == 0 ? message.substr(prefix.size()) : message;
}

// Usage error naming the size read and the kMaxImportBytes limit.
CliError too_large(std::uint64_t size) {
  return CliError::usage("input too large: " + std::to_string(size) + " bytes (max " +
                         std::to_string(kMaxImportBytes) + ")");
}

}  // namespace

// Collects the ["emoji", shortcode, url] tags of a JSON event in tag order. A non-object event or
// missing or non-array tags give an empty list; tags shorter than three or with a non-string name,
// shortcode or url are skipped, and elements past the third are ignored.
std::vector<EmojiEntry> emoji_tags_of(const json::Value& event) {
  std::vector<EmojiEntry> out;
  if (!event.is_object()) return out;
  const json::Value* tags = event.find("tags");
  if (!tags || !tags->is_array()) return out;
  for (const auto& t : tags->as_array()) {
    if (!t.is_array()) continue;
    const auto& a = t.as_array();
    if (a.size() < 3 || !a[0].is_string() || a[0].as_string() != "emoji" || !a[1].is_string() ||
        !a[2].is_string())
      continue;
    out.push_back({a[1].as_string(), a[2].as_string()});
  }
  return out;
}

std::vector<EmojiEntry> union_custom_emoji(const ReplyEvents& events) {
  struct Held {
    std::string_view url;
    std::int64_t created_at;
  };
  // Keys and URLs are views into events, so they are copied into strings before the function
  // returns; iterating the map yields the shortcodes in byte order.
  std::map<std::string_view, Held> palette;  // byte order of the shortcodes
  for (const json::View ev : events) {
    const json::View created = ev.find("created_at");
    // Only an integer counts; the string "30" is read as 0.
    const std::int64_t at = json::integer_value(created).value_or(0);
    for (const json::View t : ev.find("tags").elements()) {
      if (!t.is_array() || t.size() < 3) continue;
      const json::View name = t.at(0), code = t.at(1), url = t.at(2);
      if (!name.is_string() || name.as_string() != "emoji" || !code.is_string() || !url.is_string()) continue;
      auto it = palette.find(code.as_string());
      if (it == palette.end()) {
        palette.emplace(code.as_string(), Held{url.as_string(), at});
      } else if (at > it->second.created_at ||
                 (at == it->second.created_at && it->second.url > url.as_string())) {
        // Replaces the held entry when this tag is newer, or equally new with a smaller URL.
        it->second = Held{url.as_string(), at};
      }
    }
  }
  std::vector<EmojiEntry> out;
  out.reserve(palette.size());
  for (const auto& [shortcode, held] : palette)
    out.push_back({std::string(shortcode), std::string(held.url)});
  return out;
}

// Writes {"emojis":[{"shortcode":..,"url":..},...]} in the given order, quoting each string with
// json::append_quoted; nothing is sorted or removed, and no entries give {"emojis":[]}.
std::string set_document(const std::vector<EmojiEntry>& entries) {
  std::string out = R"({"emojis":[)";
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i) out += ',';
    out += R"({"shortcode":)";
    json::append_quoted(out, entries[i].shortcode);
    out += R"(,"url":)";
    json::append_quoted(out, entries[i].url);
    out += '}';
  }
  out += "]}";
  return out;
}

// Returns the newest event that passes the filter and signature check: head is its created_at and
// emojis are its emoji tags with at least three fields. When nothing passes, the set is empty and
// head is unset; a reply that cannot be parsed is an error with the "failed to parse own emoji
// set: " prefix.
CliResult<OwnSet> own_set_of(std::string reply, std::string_view own_pubkey) {
  const std::string own(own_pubkey);
  // A relay may return several revisions, in any order, and events that are not ours: the set is the
  // newest of our own, signed by us, whose fields are what we signed.
  auto events = client::passing_events(std::move(reply),
                                       client::EventCheck({set_filter(&own)}, client::Signature::Verified));
  if (!events) return unexpected(CliError::other("failed to parse own emoji set: " + events.error().message));
  const auto newest = client::newest_event(std::move(*events));
  OwnSet set;
  if (!newest) return set;
  set.head = newest->created_at;
  for (const auto& t : newest->tags) {
    // Elements past the third are dropped; the shortcode is kept as stored, not normalised.
    if (t.size() >= 3 && t[0] == "emoji") set.emojis.push_back({t[1], t[2]});
  }
  return set;
}

// The form used to compare shortcodes; one that does not normalise, such as "bad code", is
// returned unchanged.
std::string comparable_shortcode(std::string_view stored) {
  auto n = sdk::normalize_custom_emoji_shortcode(stored);
  return n ? std::move(*n) : std::string(stored);
}

// The document must be an object with an "emojis" array whose items are objects with string
// "shortcode" and "url"; other members are ignored. The first bad item fails the whole import with
// its index in the message. Shortcodes are stored normalised, and only the first item for each
// normalised shortcode is kept, so " :A: " then "a" keeps the first item's URL.
CliResult<std::vector<sdk::CustomEmoji>> parse_import(std::string_view text) {
  auto parsed = json::parse(text);
  if (!parsed) return unexpected(CliError::usage("invalid JSON: " + parsed.error().message));
  const json::Value* list = parsed->is_object() ? parsed->find("emojis") : nullptr;
  if (!list || !list->is_array())
    return unexpected(CliError::usage("input must be a JSON object with an \"emojis\" array"));
  std::vector<sdk::CustomEmoji> out;
  std::unordered_set<std::string> seen;
  const auto& items = list->as_array();
  for (std::size_t i = 0; i < items.size(); ++i) {
    const std::string at = "emojis[" + std::to_string(i) + "]: ";
    const json::Value* shortcode = items[i].is_object() ? items[i].find("shortcode") : nullptr;
    if (!shortcode || !shortcode->is_string())
      return unexpected(CliError::usage(at + "missing \"shortcode\" field"));
    // items[i] is known to be an object here, since its shortcode was found.
    const json::Value* url = items[i].find("url");
    if (!url || !url->is_string()) return unexpected(CliError::usage(at + "missing \"url\" field"));
    auto normalized = sdk::normalize_custom_emoji_shortcode(shortcode->as_string());
    if (!normalized)
      return unexpected(CliError::usage(at + "invalid shortcode: " + normalized.error().display()));
    if (!seen.insert(*normalized).second) continue;
    out.push_back({std::move(*normalized), url->as_string()});
  }
  return out;
}

// Every stored entry is kept unchanged and in order, then each imported entry is appended unless
// its shortcode is already held; stored shortcodes are compared through comparable_shortcode, and
// imported ones are already normalised by parse_import.
std::vector<sdk::CustomEmoji> merge_import(const std::vector<sdk::CustomEmoji>& stored,
                                           const std::vector<sdk::CustomEmoji>& imported) {
  std::unordered_set<std::string> held;
  for (const auto& e : stored) held.insert(comparable_shortcode(e.shortcode));
  std::vector<sdk::CustomEmoji> out = stored;
  for (const auto& e : imported) {
    if (!held.contains(e.shortcode)) out.push_back(e);
  }
  return out;
}

// Reads at most kMaxImportBytes from the named file, or from standard input when no file is given;
// larger input is a usage error. Read failures are reworded with the reader's own prefix removed,
// and empty standard input is a usage error.
CliResult<std::string> read_source(const std::optional<std::string>& file) {
  if (file) {
    // "-" names a file here, not standard input.
    const std::string path = *file == "-" ? "./-" : *file;
    auto r = read_file_or_stdin_bounded(path, kMaxImportBytes);
    if (!r) {
      const std::string reason =
          strip_prefix(r.error().message, "failed to read " + debug_quote(path) + ": ");
      return unexpected(CliError::other("failed to read file '" + *file + "': " + reason));
    }
    // over marks input beyond the limit, and size is reported in the error.
    if (r->over) return unexpected(too_large(r->size));
    return std::move(r->text);
  }
  auto r = read_or_stdin_bounded("-", kMaxImportBytes);
  if (!r)
    return unexpected(
        CliError::other("stdin read failed: " + strip_prefix(r.error().message, "failed to read stdin: ")));
  if (r->over) return unexpected(too_large(r->size));
  if (r->text.empty()) return unexpected(CliError::usage("no input: provide --file or pipe JSON to stdin"));
  return std::move(r->text);
}

CliResult<void> cmd_list(const client::SornClient& client) {
  print_line(set_document(SORN_TRY(fetch_palette(client))));
  return {};
}

// The shortcode is normalised before the set is fetched, so an invalid one sends no query. Any
// stored entry matching it is removed and the new one is appended last, then the whole set is
// republished after the stored head.
CliResult<void> cmd_set(const client::SornClient& client, const SetArgs& a) {
  const std::string shortcode = SORN_TRY(normalized_arg(a.shortcode));
  OwnSet own = SORN_TRY(fetch_own_emoji(client));
  erase_shortcode(own.emojis, shortcode);
  own.emojis.push_back({shortcode, a.url});
  return publish_own_set(client, own.emojis, own.head);
}

CliResult<void> cmd_rm(const client::SornClient& client, const RmArgs& a) {
  const std::string shortcode = SORN_TRY(normalized_arg(a.shortcode));
  OwnSet own = SORN_TRY(fetch_own_emoji(client));
  // Nothing matched, so an accepted "not present" line is printed and nothing is published.
  if (erase_shortcode(own.emojis, shortcode) == 0) {
    print_line(R"({"accepted":true,"message":"not present"})");
    return {};
  }
  return publish_own_set(client, own.emojis, own.head);
}

CliResult<void> cmd_export(const client::SornClient& client, const ExportArgs& a) {
  std::vector<EmojiEntry> entries;
  // The palette arrives already ordered by shortcode bytes; the own set is sorted below by
  // shortcode, then URL.
  if (a.scope == EmojiScope::Workspace) {
    entries = SORN_TRY(fetch_palette(client));
  } else {
    entries = entries_of(SORN_TRY(fetch_own_emoji(client)).emojis);
    std::stable_sort(entries.begin(), entries.end(), [](const EmojiEntry& x, const EmojiEntry& y) {
      return x.shortcode != y.shortcode ? x.shortcode < y.shortcode : x.url < y.url;
    });
  }
  const std::string text = set_document(entries);
  if (!a.file) {
    print_line(text);
    return {};
  }
  // Wraps a write failure in an error that names the target file.
  auto fail = [&](const std::string& why) {
    return unexpected(CliError::other("failed to write file '" + *a.file + "': " + why));
  };
  if (auto r = write_output_file(*a.file, text); !r) return fail(r.error());
  return {};
}

// The document is read and parsed before any query. Replace uses only the imported entries but
// still fetches the stored head so the new revision is dated after it; a dry-run replace skips
// that query. Merge always fetches, even on a dry run, so the preview shows the merged set. A dry
// run prints the document, writes a note to standard error and publishes nothing.
CliResult<void> cmd_import(const client::SornClient& client, const ImportArgs& a) {
  const std::string text = SORN_TRY(read_source(a.file));
  std::vector<sdk::CustomEmoji> imported = SORN_TRY(parse_import(text));
  std::vector<sdk::CustomEmoji> result;
  std::optional<std::int64_t> head;
  if (a.replace) {
    result = std::move(imported);
    // The stored entries are not used, but the new revision must still be dated after the stored one.
    if (!a.dry_run) head = SORN_TRY(fetch_own_emoji(client)).head;
  } else {
    const OwnSet own = SORN_TRY(fetch_own_emoji(client));
    result = merge_import(own.emojis, imported);
    head = own.head;
  }
  if (a.dry_run) {
    print_line(set_document(entries_of(result)));
    write_stderr("(dry run \xE2\x80\x94 not published)\n");
    return {};
  }
  return publish_own_set(client, result, head);
}

}  // namespace sorn::cli::commands::emoji
