// The `notes` subcommands: set, get, ls and rm, with the relay lookups they share.
#include <algorithm>
#include <map>
#include <utility>

#include "cli/commands/checked.h"
#include "cli/commands/common.h"
#include "cli/commands/notes/internal.h"
#include "cli/commands/provenance.h"
#include "cli/commands/query_reply.h"
#include "cli/commands/replies.h"
#include "cli/output.h"
#include "cli/validate.h"
#include "client/sorn_client.h"
#include "nostr/nip19.h"
#include "util/quote.h"
#include "util/text.h"
#include "util/utf8.h"

namespace sorn::cli::commands::notes {

namespace {

// Notes are printed as text: an unpaired surrogate a note holds (in its content or title) is U+FFFD.
CliResult<void> out(std::string_view text) {
  // Whatever finish_stdout returns becomes this call's result, so each printer ends by flushing
  // stdout.
  write_stdout(utf8::text_of(text));
  return finish_stdout();
}

// Only a non-empty skipped_line reaches stderr, so a reply with nothing skipped adds no blank
// line.
void note_skipped(const Readable& r) {
  if (const std::string line = skipped_line(r); !line.empty()) write_stderr(line);
}

json::Value strings(std::initializer_list<std::string> v) {
  json::Value a = json::Value::array();
  for (const auto& s : v) a.push(s);
  return a;
}

// Asks for one kind-30023 event by the coordinate's author whose d tag equals the identifier. The
// relay's answer is still filtered and the newest picked in fetch_by_coord.
json::Value note_filter(const nostr::Coordinate& c) {
  json::Value f = json::Value::object();
  f.set("kinds", json::Value(json::Array{json::Value(unsigned{kNoteKind})}));
  f.set("authors", strings({c.pubkey.hex()}));
  f.set("#d", strings({c.identifier}));
  f.set("limit", 1u);
  return f;
}

// An event's created_at by its value (an event checked as NIP-01 always has one: 1.7e9 is 1700000000).
std::int64_t time_of(const EventFields& f) { return json::integer_value(f.created_at).value_or(0); }

// a replaces b as the newest: later created_at, or as old with a smaller id (events checked as NIP-01).
bool newer(json::View a, json::View b) {
  // The ordering itself is client::is_newer's; a created_at that is not an integer counts as 0
  // through time_of.
  const EventFields fa(a), fb(b);
  return client::is_newer(time_of(fa), fa.id.as_string(), time_of(fb), fb.id.as_string());
}

// integer_value can be empty, and an empty optional never equals a kind, so a non-integer kind
// matches nothing.
bool is(const EventFields& f, std::int64_t kind) { return json::integer_value(f.kind) == kind; }

// The created_at of our newest deletion of the coordinate, if any: a version dated at or before it
// would be hidden by the relay.
CliResult<std::optional<std::int64_t>> own_deletion(const client::SornClient& client,
                                                    const nostr::Coordinate& c) {
  // Asks for up to 20 kind-5 events signed by our key that carry this coordinate in an a tag; only
  // their dates are used.
  json::Value f = json::Value::object();
  const std::string coord = nostr::format_coordinate(c);
  f.set("kinds", json::Value(json::Array{json::Value(5u)}));
  f.set("authors", strings({client.public_key_hex()}));
  f.set("#a", strings({coord}));
  f.set("limit", 20u);
  std::optional<std::int64_t> at;
  const VerifiedEvents found = SORN_TRY(query_events(client, std::move(f)));
  for (const json::View ev : found.events) {
    const EventFields e(ev);
    // The relay's answer is filtered again: only a kind 5 signed by our own key counts.
    if (!is(e, 5) || e.pubkey.as_string() != client.public_key_hex()) continue;
    bool names_it = false;
    // The deletion must name this exact coordinate as the second element of an a tag; a tag with
    // fewer than two elements is passed over.
    for (const json::View t : e.tags.elements())
      names_it = names_it || (t.size() >= 2 && t.at(0).as_string() == "a" && t.at(1).as_string() == coord);
    // Keeps the latest date, so deletions dated 100 and 250 give 250.
    if (names_it && (!at || time_of(e) > *at)) at = time_of(e);
  }
  return at;
}

std::string pad(std::string_view label) {
  std::string s(label);
  // Labels are left-aligned in an 11-column field: "slug" gains seven spaces, "coordinate" one,
  // and a label of 11 or more characters is cut to 11.
  s.resize(11, ' ');
  return s;
}

CliResult<std::string> naddr_of(const nostr::Coordinate& c) {
  nip19::AddressPointer p;
  p.identifier = c.identifier;
  p.pubkey = c.pubkey.bytes();
  p.kind = c.kind;
  auto n = nip19::encode_naddr(p);
  // A failed encoding is an "other" error, not a usage one, because the coordinate has already
  // been accepted.
  if (!n) return unexpected(CliError::other("naddr encoding failed: " + n.error()));
  return std::move(*n);
}

// The notes among verified events (kind 30023).
std::vector<json::View> notes_of(const VerifiedEvents& found) {
  std::vector<json::View> notes;
  for (const json::View ev : found.events) {
    if (is(EventFields(ev), kNoteKind)) notes.push_back(ev);
  }
  return notes;
}

CliResult<void> print_note(const NoteSnapshot& s, bool content_only) {
  if (content_only) {
    std::string text = s.content;
    // Adds a newline only when the body lacks one: "hi" prints "hi\n", "hi\n" is unchanged, and an
    // empty body prints a lone newline.
    if (text.empty() || text.back() != '\n') text += '\n';
    return out(text);
  }
  // Without content_only, the whole snapshot is printed as JSON.
  return out(SORN_TRY(snapshot_json(s)));
}

}  // namespace

CliResult<VerifiedEvents> query_events(const client::SornClient& client, json::Value filter) {
  // The check is built from the filter before the filter is moved into the query, so each returned
  // event is judged against what was asked, with its signature verified.
  const client::EventCheck check({filter}, client::Signature::Verified);
  // A reply that cannot be read as typed events fails the whole query. Events that cannot be read
  // only add to the unreadable count carried into v.
  TypedEvents typed =
      SORN_TRY(typed_events(SORN_TRY(client.query_raw({std::move(filter)})), kTypedReplyErrors));
  // v takes the reply document, so the views in v.events stay valid for as long as v lives.
  VerifiedEvents v{std::move(typed.doc), {}, typed.unreadable};
  // An event the query did not ask for, or a forged or altered one, is not a note of its author: as if
  // the relay had not returned it. Each is checked where it stands; the reply holds the events.
  for (std::size_t i = 0; i < typed.events.size(); ++i) {
    if (check.passes(typed.ref(i))) v.events.push_back(typed.events[i]);
  }
  return v;
}

CliResult<std::optional<nostr::Event>> fetch_by_coord(const client::SornClient& client,
                                                      const nostr::Coordinate& c) {
  const VerifiedEvents found = SORN_TRY(query_events(client, note_filter(c)));
  const std::string author = c.pubkey.hex();
  json::View best;
  for (const json::View ev : found.events) {
    const EventFields f(ev);
    // Even with limit 1 the relay may return several or stray events; only notes by the
    // coordinate's author compete.
    if (!is(f, kNoteKind) || f.pubkey.as_string() != author) continue;
    // The newest by created_at wins, and a tie goes to the smaller id, so the result does not
    // depend on the order the relay used.
    if (!best || newer(ev, best)) best = ev;
  }
  // No matching note is an empty optional, not an error; each caller words its own not-found
  // message.
  if (!best) return std::optional<nostr::Event>();
  return std::optional<nostr::Event>(*nostr::event_from_json(best));
}

// Compares display_name, or name only when display_name is absent, with the wanted text, ignoring
// ASCII case. A display_name that is not a string is not replaced by name; it compares as empty.
// Content that is not a JSON object never matches.
bool profile_matches(const nostr::Event& profile, std::string_view wanted) {
  auto parsed = json::parse_carried(profile.content);
  if (!parsed || !parsed->is_object()) return false;
  const json::Value* name = parsed->find("display_name");
  if (!name) name = parsed->find("name");
  const std::string have = name && name->is_string() ? name->as_string() : std::string();
  return text::equal_ignoring_ascii_case(have, wanted);
}

CliResult<std::string> resolve_author(const client::SornClient& client, std::string_view author) {
  // "me" is our own key, with no lookup.
  if (author == "me") return client.public_key_hex();
  // A 64-hex string is taken as a key, but it must still parse and be the x coordinate of a
  // secp256k1 point. It is returned as hex() writes it.
  if (validate_hex64(author)) {
    auto key = nostr::PublicKey::from_hex(author);
    if (!key) return unexpected(CliError::usage("invalid pubkey: " + key.error()));
    if (!key->is_valid_point())
      return unexpected(CliError::usage("invalid pubkey: not the x coordinate of a secp256k1 point"));
    return key->hex();
  }
  // Otherwise author is a display name. Up to 100 kind-0 profiles from the relay's search are
  // fetched, and the exact name match is done here.
  json::Value f = json::Value::object();
  f.set("kinds", json::Value(json::Array{json::Value(0u)}));
  f.set("search", std::string(author));
  f.set("limit", 100u);
  const VerifiedEvents profiles = SORN_TRY(query_events(client, std::move(f)));
  // One author is one candidate: only each author's newest profile counts.
  std::map<std::string_view, json::View> current;
  for (const json::View ev : profiles.events) {
    const EventFields e(ev);
    if (!is(e, 0)) continue;
    // try_emplace keeps the first profile seen per key, and a later one replaces it only when
    // newer, so the reply's order does not matter. The keys and values are views into profiles,
    // which outlives the map.
    auto [it, fresh] = current.try_emplace(e.pubkey.as_string(), ev);
    if (!fresh && newer(ev, it->second)) it->second = ev;
  }
  std::vector<std::string> matches;
  for (const auto& [pk, ev] : current)
    if (profile_matches(*nostr::event_from_json(ev), author)) matches.emplace_back(pk);
  if (matches.size() == 1) return matches[0];
  if (matches.empty()) {
    return unexpected(CliError::usage("no user found with display_name " + debug_quote(author) +
                                      "; pass a 64-hex pubkey or \"me\""));
  }
  return unexpected(CliError::usage(std::to_string(matches.size()) + " users match display_name " +
                                    debug_quote(author) + "; disambiguate with --author <hex-pubkey>"));
}

CliResult<void> validate_get_args(bool naddr, bool name, bool author, bool latest) {
  // The rules are checked in order and the first one broken decides the message. So --naddr with
  // --name reports this rule even if --author is also set.
  if (naddr == name) return unexpected(CliError::usage("exactly one of --naddr or --name is required"));
  if (naddr && author)
    return unexpected(
        CliError::usage("--author only applies with --name; --naddr already identifies the author"));
  if (naddr && latest)
    return unexpected(
        CliError::usage("--latest only applies with --name; --naddr already identifies one note"));
  if (author && latest) return unexpected(CliError::usage("--latest and --author are mutually exclusive"));
  return {};
}

CliResult<void> cmd_set(const client::SornClient& client, const SetArgs& a) {
  // The slug is parsed first, so a bad name fails before stdin is read or the relay is asked.
  const std::string slug = SORN_TRY(parse_slug(a.name));
  if (a.clear_tags && !a.tags.empty())
    return unexpected(CliError::usage("--clear-tags is mutually exclusive with --tag; pick one"));
  // An empty topics carries the current tags forward, an empty vector clears them, and a filled
  // vector replaces them.
  std::optional<std::vector<std::string>> topics;
  if (a.clear_tags) topics.emplace();
  if (!a.tags.empty()) topics = a.tags;
  std::string body = a.content;
  if (a.content == "-") {
    // The read stops at kStdinBodyLimit; a body over the limit is a usage error rather than being
    // cut short.
    auto in = read_fd_bounded(STDIN_FILENO, kStdinBodyLimit);
    if (!in) return unexpected(CliError::other("stdin read failed: " + in.error()));
    if (in->over)
      return unexpected(
          CliError::usage("stdin body exceeds " + std::to_string(kStdinBodyLimit) + "-byte limit"));
    // Only a body read from stdin is checked for emptiness; --content "" is published as given.
    if (in->text.empty() && !a.allow_empty) {
      return unexpected(
          CliError::usage("refusing to publish an empty body from stdin (an upstream pipeline step "
                          "likely failed). Pass --allow-empty to confirm."));
    }
    body = std::move(in->text);
  }
  const nostr::Coordinate coord = coord_for(client.public_key(), slug);
  std::optional<NoteSnapshot> current;
  // The current version, if one exists, supplies the carried-forward fields; when there is none
  // this is a first create.
  const auto found = SORN_TRY(fetch_by_coord(client, coord));
  if (found) current = SORN_TRY(NoteSnapshot::from_event(*found));
  // now is read once and serves both build_set_event and the starting created_at.
  const std::uint64_t now = now_secs();
  auto ev = SORN_TRY(build_set_event(current, slug, a.title, a.summary, topics, std::move(body), now));
  // Dated after the version it replaces and after our own deletion of the address, so that the relay
  // neither keeps the old version nor hides the new one.
  std::int64_t created_at = static_cast<std::int64_t>(now);
  if (found) created_at = supersede_time(found->created_at, created_at);
  if (const auto deleted = SORN_TRY(own_deletion(client, coord)))
    created_at = supersede_time(*deleted, created_at);
  const nostr::Event signed_ev = SORN_TRY(client.sign_event_at(ev, created_at));
  client::SubmitReply reply = SORN_TRY(client.submit_event(signed_ev));
  // A refusal is checked before anything is printed, so a refused write leaves stdout empty.
  if (auto r = parse_write_response(reply, kDuplicateConflict); !r) return unexpected(std::move(r).error());
  const std::string naddr = SORN_TRY(naddr_of(coord));
  std::string title;
  // The title printed is the one in the signed event, so a carried-forward title shows too. With
  // several title tags, the last one wins.
  for (const auto& t : signed_ev.tags)
    if (t.size() >= 2 && t[0] == "title") title = t[1];
  return out(pad("event_id") + signed_ev.id + "\n" + pad("naddr") + naddr + "\n" + pad("coordinate") +
             nostr::format_coordinate(coord) + "\n" + pad("slug") + slug + "\n" + pad("title") + title +
             "\n");
}

CliResult<void> cmd_get(const client::SornClient& client, const GetArgs& a) {
  if (auto ok = validate_get_args(a.naddr.has_value(), a.name.has_value(), a.author.has_value(), a.latest);
      !ok)
    return ok;
  // An naddr names one author and slug, so at most one note is fetched.
  if (a.naddr) {
    const nostr::Coordinate c = SORN_TRY(parse_naddr(*a.naddr));
    const auto ev = SORN_TRY(fetch_by_coord(client, c));
    if (!ev) return unexpected(CliError::not_found("note not found: " + nostr::format_coordinate(c)));
    return print_note(SORN_TRY(NoteSnapshot::from_event(*ev)), a.content_only);
  }
  const std::string slug = SORN_TRY(parse_slug(*a.name));
  if (a.author) {
    const std::string hex = SORN_TRY(resolve_author(client, *a.author));
    const auto key = nostr::PublicKey::from_hex(hex);
    const auto ev = SORN_TRY(fetch_by_coord(client, coord_for(*key, slug)));
    if (!ev) return unexpected(CliError::not_found("note not found: " + hex + "/" + slug));
    return print_note(SORN_TRY(NoteSnapshot::from_event(*ev)), a.content_only);
  }
  // With no author, notes with this slug from any author are searched, up to 50.
  json::Value f = json::Value::object();
  f.set("kinds", json::Value(json::Array{json::Value(unsigned{kNoteKind})}));
  f.set("#d", strings({slug}));
  f.set("limit", 50u);
  // The reply holds the events the notes are views of: it lives as long as they are used.
  const VerifiedEvents reply = SORN_TRY(query_events(client, std::move(f)));
  // Only the newest version of each address counts. Versions that cannot be read are dropped and
  // counted together with the reply's unreadable events.
  Readable found = readable_notes(newest_per_address(notes_of(reply)));
  found.unreadable += reply.unreadable;
  note_skipped(found);
  if (found.notes.empty()) return unexpected(CliError::not_found("note not found: " + slug));
  // With several authors, a plain --name fails and lists the candidates newest first, while
  // --latest takes the newest.
  if (found.notes.size() > 1) {
    sort_newest_first(found.notes);
    if (!a.latest) {
      std::vector<NoteSnapshot> candidates;
      for (const auto& n : found.notes) candidates.push_back(n.snapshot);
      return unexpected(CliError::usage("note name " + debug_quote(slug) +
                                        " is ambiguous; pass --author <pubkey> or --latest\n" +
                                        format_note_candidates(candidates)));
    }
  }
  return print_note(full_snapshot(found.notes.front()), a.content_only);
}

CliResult<void> cmd_ls(const client::SornClient& client, const LsArgs& a) {
  // A larger --limit is capped at kMaxLimit instead of being refused.
  const std::uint32_t n = std::min(a.limit, kMaxLimit);
  json::Value f = json::Value::object();
  f.set("kinds", json::Value(json::Array{json::Value(unsigned{kNoteKind})}));
  f.set("limit", n);
  // "all" leaves the authors field out; any other value, "me" included, is resolved to one key
  // before the query.
  if (a.author != "all") f.set("authors", strings({SORN_TRY(resolve_author(client, a.author))}));
  if (a.tag) {
    // An empty --tag is refused rather than sent as a match for an empty t tag.
    if (a.tag->empty()) return unexpected(CliError::usage("--tag cannot be empty"));
    f.set("#t", strings({*a.tag}));
  }
  // The reply holds the events the notes are views of: it lives as long as they are used.
  const VerifiedEvents reply = SORN_TRY(query_events(client, std::move(f)));
  Readable found = readable_notes(newest_per_address(notes_of(reply)));
  found.unreadable += reply.unreadable;
  sort_newest_first(found.notes);
  note_skipped(found);
  // One note at a time: its snapshot is taken from the reply, written and let go.
  ResultWriter w;
  if (found.notes.empty()) {
    // An empty listing is written as [] on one line; otherwise each record is pretty-printed at
    // indent 1 inside the brackets.
    w.raw("[]");
  } else {
    w.put('[');
    for (std::size_t i = 0; i < found.notes.size(); ++i) {
      w.raw(i == 0 ? "\n  " : ",\n  ");
      const json::Value record = SORN_TRY(note_output(full_snapshot(found.notes[i])));
      w.raw(json::dump_pretty(record, json::KeyOrder::Insertion, 1));
    }
    w.raw("\n]");
  }
  w.put('\n');
  w.flush();
  return {};
}

CliResult<void> cmd_rm(const client::SornClient& client, const RmArgs& a) {
  const std::string slug = SORN_TRY(parse_slug(a.name));
  const nostr::Coordinate coord = coord_for(client.public_key(), slug);
  // Reading first gives a not-found error when there is nothing to delete, and it supplies the
  // note's date.
  const auto found = SORN_TRY(fetch_by_coord(client, coord));
  if (!found) {
    return unexpected(CliError::not_found("no note " + debug_quote(slug) + " found for you (" +
                                          client.public_key_hex() + "); nothing to delete"));
  }
  // NIP-09 removes versions up to the deletion's created_at: a note dated ahead of the clock must be
  // covered too.
  const std::int64_t created_at = std::max(unix_now(), found->created_at);
  const nostr::Event del = SORN_TRY(client.sign_event_at(build_rm_event(coord), created_at));
  client::SubmitReply reply = SORN_TRY(client.submit_event(del));
  // A refusal fails with the prefix "relay rejected deletion: " before anything is printed.
  SORN_TRY(accepted_reply(reply, "relay rejected deletion: "));
  return out(pad("deleted") + nostr::format_coordinate(coord) + "\n" + pad("deletion") + del.id + "\n");
}

}  // namespace sorn::cli::commands::notes
