// Test helper: runs one operation of the relay client against the relay named by SORN_RELAY_URL with the
// key in SORN_PRIVATE_KEY (and the attestation in SORN_AUTH_TAG, a JSON array, taken as is), and prints
// the result on standard output or the error line on standard error, exiting with the error's code.
//
//   client_driver query '<filters array>'       reply text
//   client_driver pages '<filter>' [max]        the collected events as a JSON array
//   client_driver get <path>                    an authorised GET (moderation reads)
//   client_driver submit '<unsigned event>'     {"kind":..,"tags":..,"content":..} signed with sign_event
//   client_driver submit-signed '<event>'       a complete signed event, sent as is
//   client_driver upload <file>                 the blob descriptor
//   client_driver media <input> [output]        the blob's bytes, to standard output or the file
//   client_driver info                          the relay information document
//   client_driver snapshot                      the verified archived keys
//
// A submission prints {"body":<reply text>,"earlier_attempt_ambiguous":b,"own_duplicate":b}.
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "cli/commands/agents/snapshot.h"
#include "cli/commands/upload/media.h"
#include "cli/error.h"
#include "cli/relay_client.h"
#include "cli/upload_file.h"
#include "client/sorn_client.h"
#include "util/json_out.h"

namespace {

using namespace sorn;

int fail(const cli::CliError& e) {
  cli::print_error(e);
  return e.exit_code();
}

int usage(const char* why) {
  std::fprintf(stderr, "client_driver: %s\n", why);
  return 64;
}

void print_line(const std::string& s) {
  std::fwrite(s.data(), 1, s.size(), stdout);
  std::fputc('\n', stdout);
}

std::optional<json::Value> arg_json(const char* text) {
  auto v = json::parse(text);
  if (!v) return std::nullopt;
  return *v;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage("missing operation");
  const std::string op = argv[1];
  const char* relay = std::getenv("SORN_RELAY_URL");
  const char* key_text = std::getenv("SORN_PRIVATE_KEY");
  if (!relay || !key_text) return usage("SORN_RELAY_URL and SORN_PRIVATE_KEY must be set");
  auto key = nostr::SecretKey::parse(key_text);
  if (!key) return usage("bad SORN_PRIVATE_KEY");
  std::optional<nostr::Tag> tag;
  std::optional<std::string> header;
  if (const char* t = std::getenv("SORN_AUTH_TAG")) {
    auto v = json::parse(t);
    if (!v || !v->is_array()) return usage("SORN_AUTH_TAG must be a JSON array");
    nostr::Tag parsed;
    for (const auto& s : v->as_array()) {
      if (!s.is_string()) return usage("SORN_AUTH_TAG must hold strings");
      parsed.push_back(s.as_string());
    }
    tag = parsed;
    header = json::dump(*v);
  }
  auto client = cli::open_relay_client(client::normalize_relay_url(relay), std::move(*key), tag, header);
  if (!client) return fail(client.error());
  const auto& c = *client;

  if (op == "query" && argc == 3) {
    auto filters = arg_json(argv[2]);
    if (!filters || !filters->is_array()) return usage("filters must be a JSON array");
    auto r = c.query_multi(filters->as_array());
    if (!r) return fail(r.error());
    print_line(*r);
    return 0;
  }
  if (op == "pages" && (argc == 3 || argc == 4)) {
    auto filter = arg_json(argv[2]);
    if (!filter) return usage("filter must be JSON");
    std::optional<std::uint32_t> max;
    if (argc == 4) max = static_cast<std::uint32_t>(std::strtoul(argv[3], nullptr, 10));
    auto r = c.query_pages(*filter, max);
    if (!r) return fail(r.error());
    std::string out = "[";
    for (const json::View e : *r) {
      if (out.size() > 1) out += ',';
      out += json::to_text(e);
    }
    out += ']';
    print_line(out);
    return 0;
  }
  if (op == "get" && argc == 3) {
    auto r = c.get_authed(argv[2]);
    if (!r) return fail(r.error());
    print_line(*r);
    return 0;
  }
  if ((op == "submit" || op == "submit-signed") && argc == 3) {
    auto v = arg_json(argv[2]);
    if (!v || !v->is_object()) return usage("event must be a JSON object");
    nostr::Event ev;
    if (op == "submit") {
      sdk::UnsignedEvent u;
      u.kind = static_cast<std::uint16_t>(v->find("kind") ? v->find("kind")->as_uint() : 1);
      if (const auto* tags = v->find("tags")) {
        for (const auto& t : tags->as_array()) {
          nostr::Tag tag_values;
          for (const auto& s : t.as_array()) tag_values.push_back(s.as_string());
          u.tags.push_back(tag_values);
        }
      }
      if (const auto* content = v->find("content")) u.content = content->as_string();
      auto signed_ev = c.sign_event(u);
      if (!signed_ev) return fail(signed_ev.error());
      ev = *signed_ev;
    } else {
      auto parsed = nostr::event_from_json(*v);
      if (!parsed) return usage("not an event");
      ev = *parsed;
    }
    auto r = c.submit_event(ev);
    if (!r) return fail(r.error());
    json::Value out = json::Value::object();
    out.set("body", r->body);
    out.set("earlier_attempt_ambiguous", r->earlier_attempt_ambiguous);
    out.set("own_duplicate", r->is_own_duplicate());
    print_line(json::dump(out));
    return 0;
  }
  if (op == "upload" && argc == 3) {
    auto r = cli::upload_file(c, argv[2]);
    if (!r) return fail(r.error());
    print_line(client::blob_descriptor_json(*r));
    return 0;
  }
  if (op == "media" && (argc == 3 || argc == 4)) {
    auto r = cli::commands::upload::download_media(c, argv[2]);
    if (!r) return fail(r.error());
    std::optional<std::string> out;
    if (argc == 4) out = argv[3];
    auto w = cli::commands::upload::write_media_output(*r, out);
    if (!w) return fail(w.error());
    return 0;
  }
  if (op == "info" && argc == 2) {
    auto r = c.get_public("/");
    if (!r) return fail(r.error());
    print_line(*r);
    return 0;
  }
  if (op == "snapshot" && argc == 2) {
    auto r = cli::commands::agents::fetch_archived_snapshot(c);
    if (!r) return fail(r.error());
    json::Value out = json::Value::array();
    for (const auto& k : *r) out.push(k);
    print_line(json::dump(out));
    return 0;
  }
  return usage("unknown operation or wrong arguments");
}
