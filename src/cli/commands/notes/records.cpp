// Note records: slugs, coordinates and naddr, the set and rm events, snapshots of note events, and the
// pretty JSON and candidate lines printed for them. Nothing here talks to the relay.
#include <algorithm>
#include <chrono>
#include <map>
#include <utility>

#include "cli/commands/notes/internal.h"
#include "nostr/nip19.h"
#include "util/hex.h"
#include "util/quote.h"

namespace sorn::cli::commands::notes {

namespace {

// Tested byte by byte, so every byte of 0x80 or above is rejected and a slug is always ASCII.
bool slug_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
}

// A character in single quotes, escaped as the double-quoted form escapes it, with ' escaped instead of ".
std::string quote_char(std::string_view ch) {
  // debug_quote returns the double-quoted escaped form; its outer quotes are stripped, then " is
  // unescaped and ' escaped for single quotes, so a'b reports '\''.
  std::string q = debug_quote(ch);
  std::string inner = q.substr(1, q.size() - 2);
  if (inner == "\\\"") inner = "\"";
  if (inner == "'") inner = "\\'";
  return "'" + inner + "'";
}

// Byte length of a UTF-8 sequence from its lead byte; a continuation or invalid byte counts as 1,
// so a scan always moves forward.
std::size_t char_len(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  return 1;
}

// Optional "+", then decimal digits only; empty text, any other character or a value past
// UINT64_MAX gives nullopt.
std::optional<std::uint64_t> parse_u64(std::string_view s) {
  if (s.starts_with('+')) s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto d = static_cast<std::uint64_t>(c - '0');
    // v*10+d fits exactly when v <= (UINT64_MAX-d)/10 with integer division, so the test is done
    // before multiplying.
    if (v > (UINT64_MAX - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  return v;
}

}  // namespace

CliResult<std::string> parse_slug(std::string_view text) {
  if (text.empty()) return unexpected(CliError::usage("slug cannot be empty"));
  // Counted in bytes: 41 two-byte characters report "82 > 80".
  if (text.size() > kMaxSlugBytes) {
    return unexpected(CliError::usage("slug too long (" + std::to_string(text.size()) + " > " +
                                      std::to_string(kMaxSlugBytes) + " chars)"));
  }
  for (std::size_t i = 0; i < text.size();) {
    if (slug_char(text[i])) {
      ++i;
      continue;
    }
    // The first bad byte is reported with the rest of its sequence; min keeps a sequence cut off
    // by the end of the text to the bytes actually present.
    const std::size_t n = std::min(char_len(static_cast<unsigned char>(text[i])), text.size() - i);
    return unexpected(CliError::usage("slug contains invalid character " + quote_char(text.substr(i, n)) +
                                      "; allowed: a-z 0-9 - _ ."));
  }
  return std::string(text);
}

CliResult<nostr::Coordinate> parse_naddr(std::string_view text) {
  // Plain coordinate text is tried first; only when it fails is the text read as bech32, with an
  // optional "nostr:" prefix removed.
  auto coord = nostr::parse_coordinate(text);
  if (!coord) {
    std::string_view bech = text;
    if (bech.starts_with("nostr:")) bech.remove_prefix(6);
    auto decoded = nip19::decode(bech);
    if (decoded && std::holds_alternative<nip19::AddressPointer>(*decoded)) {
      const auto& p = std::get<nip19::AddressPointer>(*decoded);
      coord = nostr::Coordinate{p.kind, nostr::PublicKey(p.pubkey), p.identifier};
    } else {
      // A failed decode of text starting with "naddr1" reports the decoder's error; anything else,
      // including a valid bech32 of another type, reports the coordinate parser's error.
      const std::string reason = !decoded && bech.starts_with("naddr1") ? decoded.error() : coord.error();
      return unexpected(CliError::usage("invalid naddr/coordinate: " + reason));
    }
  }
  // Both paths share these checks: the kind must be 30023 and the slug non-empty.
  if (coord->kind != kNoteKind) {
    return unexpected(CliError::usage("coordinate kind is " + std::to_string(coord->kind) + ", expected " +
                                      std::to_string(kNoteKind)));
  }
  if (coord->identifier.empty())
    return unexpected(CliError::usage("kind:30023 coordinate is missing its d-tag/slug"));
  return std::move(*coord);
}

nostr::Coordinate coord_for(const nostr::PublicKey& author, std::string_view slug) {
  return nostr::Coordinate{kNoteKind, author, std::string(slug)};
}

std::uint64_t now_secs() {
  const auto secs =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  // A clock before the epoch gives 0 rather than wrapping.
  return secs < 0 ? 0 : static_cast<std::uint64_t>(secs);
}

// Kind first, then one pass over the tags, where a missing value reads as "". A later title,
// summary or published_at replaces an earlier one, and an unparsable published_at resets it to
// nullopt. Title defaults to "" while summary stays nullopt, so only summary is null in the
// output.
CliResult<NoteSnapshot> NoteSnapshot::from_event(const nostr::Event& ev) {
  if (ev.kind != kNoteKind) {
    return unexpected(
        CliError::other("expected kind:" + std::to_string(kNoteKind) + ", got " + std::to_string(ev.kind)));
  }
  NoteSnapshot s;
  bool has_d = false;
  for (const auto& t : ev.tags) {
    if (t.empty()) continue;
    const std::string value = t.size() > 1 ? t[1] : std::string();
    if (t[0] == "d") {
      s.slug = value;  // a later d replaces an earlier one
      has_d = true;
    } else if (t[0] == "title") {
      s.title = value;
    } else if (t[0] == "summary") {
      s.summary = value;
    } else if (t[0] == "t") {
      if (!value.empty()) s.tags.push_back(value);
    } else if (t[0] == "published_at") {
      s.published_at = parse_u64(value);
    }
  }
  // has_d is kept separately because an empty d value is a valid slug and cannot signal absence.
  if (!has_d) return unexpected(CliError::other("kind:30023 event is missing the required `d` tag"));
  s.id = ev.id;
  s.pubkey = ev.pubkey;
  // A negative created_at is clamped to 0.
  s.updated_at = ev.created_at < 0 ? 0 : static_cast<std::uint64_t>(ev.created_at);
  s.content = ev.content;
  return s;
}

CliResult<sdk::UnsignedEvent> build_set_event(const std::optional<NoteSnapshot>& current,
                                              std::string_view slug, const std::optional<std::string>& title,
                                              const std::optional<std::string>& summary,
                                              const std::optional<std::vector<std::string>>& topics,
                                              std::string body, std::uint64_t now) {
  // Each field takes the argument when given, else the current note's value; only title has no
  // fallback, so a first publish needs it.
  std::string t;
  if (title) {
    t = *title;
  } else if (current) {
    t = current->title;
  } else {
    return unexpected(CliError::usage("--title is required on first publish (NIP-23)"));
  }
  std::optional<std::string> s = summary;
  if (!s && current) s = current->summary;
  std::vector<std::string> topic_list;
  if (topics) {
    topic_list = *topics;
  } else if (current) {
    topic_list = current->tags;
  }
  // Keeping the current published_at means an edit never moves the publication date; now is used
  // for a new note or one that never had it.
  const std::uint64_t published = current && current->published_at ? *current->published_at : now;

  sdk::UnsignedEvent ev;
  ev.kind = kNoteKind;
  ev.tags.push_back({"d", std::string(slug)});
  ev.tags.push_back({"title", std::move(t)});
  // Summary is written whenever it has a value, the empty string included; t tags follow in list
  // order.
  if (s) ev.tags.push_back({"summary", std::move(*s)});
  for (auto& topic : topic_list) ev.tags.push_back({"t", std::move(topic)});
  ev.tags.push_back({"published_at", std::to_string(published)});
  ev.content = std::move(body);
  return ev;
}

sdk::UnsignedEvent build_rm_event(const nostr::Coordinate& coord) {
  sdk::UnsignedEvent ev;
  // Kind 5 deletion naming the note by its a coordinate; content and time are left to the caller.
  ev.kind = 5;
  ev.tags.push_back({"a", nostr::format_coordinate(coord)});
  return ev;
}

CliResult<json::Value> note_output(const NoteSnapshot& s) {
  std::array<std::uint8_t, 32> pk{};
  // The pubkey hex is decoded into 32 bytes, needed for the naddr and the coordinate.
  if (!hex::decode_into(s.pubkey, pk))
    return unexpected(CliError::other("failed to encode naddr: invalid pubkey"));
  nip19::AddressPointer p;
  p.identifier = s.slug;
  p.pubkey = pk;
  p.kind = kNoteKind;
  // Encoding can fail (a d over 255 bytes in the tests); readable_notes relies on that failure to
  // skip such notes.
  auto naddr = nip19::encode_naddr(p);
  if (!naddr) return unexpected(CliError::other("failed to encode naddr: " + naddr.error()));
  json::Value tags = json::Value::array();
  for (const auto& t : s.tags) tags.push(t);
  json::Value o = json::Value::object();
  o.set("id", s.id)
      .set("pubkey", s.pubkey)
      .set("naddr", std::move(*naddr))
      .set("coordinate", nostr::format_coordinate(coord_for(nostr::PublicKey(pk), s.slug)))
      .set("slug", s.slug)
      .set("title", s.title)
      .set("summary", s.summary ? json::Value(*s.summary) : json::Value())
      .set("tags", std::move(tags))
      .set("published_at", s.published_at ? json::Value(*s.published_at) : json::Value())
      .set("updated_at", s.updated_at)
      .set("content", s.content);
  return o;
}

CliResult<std::string> snapshot_json(const NoteSnapshot& s) {
  const json::Value o = SORN_TRY(note_output(s));
  // Pretty-printed in insertion order, so keys appear as set above, plus a final newline.
  return json::dump_pretty(o, json::KeyOrder::Insertion) + "\n";
}

void sort_snapshots_newest_first(std::vector<NoteSnapshot>& list) {
  // Stable, so notes with equal updated_at keep their input order.
  std::stable_sort(list.begin(), list.end(),
                   [](const NoteSnapshot& a, const NoteSnapshot& b) { return a.updated_at > b.updated_at; });
}

// Taken by value so sorting leaves the caller's list untouched; each line is two spaces, pubkey,
// updated_at, title, e.g. "  p1 9 (untitled)".
std::string format_note_candidates(std::vector<NoteSnapshot> list) {
  sort_snapshots_newest_first(list);
  std::string out;
  for (const auto& s : list) {
    out += "  " + s.pubkey + " " + std::to_string(s.updated_at) + " " +
           (s.title.empty() ? "(untitled)" : s.title);
    out += '\n';
  }
  return out;
}

// Each view is classed once: not an event (unreadable), no d (no_d), or no naddr possible
// (long_d); only the rest are kept, in input order.
Readable readable_notes(const std::vector<json::View>& events) {
  Readable r;
  for (const json::View v : events) {
    const auto ev = nostr::event_from_json(v);
    if (!ev) {
      ++r.unreadable;
      continue;
    }
    // Another author's note without a d tag, or with one that no naddr can carry, must not take the whole
    // list down: it is skipped and counted. Addressed directly, its error stands.
    auto s = NoteSnapshot::from_event(*ev);
    if (!s) {
      ++r.no_d;
      continue;
    }
    // note_output is called only as a test here; its record is discarded.
    if (!note_output(*s)) {
      ++r.long_d;
      continue;
    }
    // Content is dropped to keep listings small; full_snapshot reads it again from the kept view.
    s->content.clear();
    r.notes.push_back({v, std::move(*s)});
  }
  return r;
}

std::string skipped_line(const Readable& r) {
  // Nothing skipped gives an empty string, so callers can print the result without checking.
  if (r.skipped() == 0) return {};
  const std::pair<std::size_t, std::string_view> causes[] = {
      {r.unreadable, "not a well-formed event"},
      {r.no_d, "no d tag"},
      {r.long_d, "a d tag over 255 bytes that no naddr can carry"},
  };
  std::string line = "skipped " + std::to_string(r.skipped()) + " unreadable note(s): ";
  // With a single cause the count is already in the prefix, so the per-cause "(n)" appears only
  // when two or more causes are nonzero.
  const bool one_cause =
      std::count_if(std::begin(causes), std::end(causes), [](const auto& c) { return c.first > 0; }) == 1;
  bool first = true;
  for (const auto& [n, what] : causes) {
    if (n == 0) continue;
    if (!first) line += ", ";
    first = false;
    line += what;
    if (!one_cause) line += " (" + std::to_string(n) + ")";
  }
  return line + "\n";
}

NoteSnapshot full_snapshot(const ReadableNote& note) {
  // Read once already: the event and its snapshot are known to be good.
  return *NoteSnapshot::from_event(*nostr::event_from_json(note.event));
}

void sort_newest_first(std::vector<ReadableNote>& list) {
  std::stable_sort(list.begin(), list.end(), [](const ReadableNote& a, const ReadableNote& b) {
    return a.snapshot.updated_at > b.snapshot.updated_at;
  });
}

// Keys are pubkey and last d value, as string_views into the events; events without a d pass
// through. A later version replaces the kept one in its first slot, so two versions at time 100
// with ids "b…" then "a…" leave "a…" where "b…" was.
std::vector<json::View> newest_per_address(const std::vector<json::View>& events) {
  std::vector<json::View> out;
  // Values are indices into out, so a replacement keeps the address's first position.
  std::map<std::pair<std::string_view, std::string_view>, std::size_t> at;
  for (const json::View ev : events) {
    const EventFields f(ev);
    std::optional<std::string_view> d;
    for (const json::View t : f.tags.elements()) {
      // The last d tag wins, as in NoteSnapshot::from_event, and a d with no value is the empty
      // slug.
      if (t.size() > 0 && t.at(0).as_string() == "d") d = t.size() > 1 ? t.at(1).as_string() : std::string_view();
    }
    if (!d) {
      out.push_back(ev);
      continue;
    }
    const auto key = std::make_pair(f.pubkey.as_string(), *d);
    const auto it = at.find(key);
    if (it == at.end()) {
      at.emplace(key, out.size());
      out.push_back(ev);
      continue;
    }
    const EventFields kept(out[it->second]);
    // Checked as NIP-01 events: created_at is an integer by its value (1.7e9 is 1700000000).
    const std::int64_t a = json::integer_value(f.created_at).value_or(0),
                       b = json::integer_value(kept.created_at).value_or(0);
    // Newer created_at wins; on equal times the lexically smaller id wins, so the result does not
    // depend on reply order.
    if (a > b || (a == b && f.id.as_string() < kept.id.as_string())) out[it->second] = ev;
  }
  return out;
}

}  // namespace sorn::cli::commands::notes
