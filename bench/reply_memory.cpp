// Peak memory of reading one large query reply, for bench/reply_memory.sh.
//
//   reply_memory compact|dom|none    against SORN_RELAY_URL with SORN_PRIVATE_KEY
//
// compact: client.query_raw and client::EventList::parse (compact records); dom: client.query_multi and
// json::parse (the json::Value tree); none: no request, the process's own floor. Prints one JSON line with
// the reply's size, the number of events and the peak resident size (getrusage).
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include "cli/relay_client.h"
#include "client/event_list.h"
#include "client/sorn_client.h"

int main(int argc, char** argv) {
  using namespace sorn;
  const std::string mode = argc > 1 ? argv[1] : "";
  const char* relay = std::getenv("SORN_RELAY_URL");
  const char* key_text = std::getenv("SORN_PRIVATE_KEY");
  if ((mode != "compact" && mode != "dom" && mode != "none") || !relay || !key_text) {
    std::fprintf(stderr, "usage: SORN_RELAY_URL=... SORN_PRIVATE_KEY=... reply_memory compact|dom|none\n");
    return 64;
  }
  auto key = nostr::SecretKey::parse(key_text);
  if (!key) return 64;
  auto client = cli::open_relay_client(client::normalize_relay_url(relay), std::move(*key), {}, {});
  if (!client) return 2;
  json::Value filter = json::Value::object();
  filter.set("kinds", json::Array{json::Value(1)});
  std::size_t events = 0;
  std::size_t reply_bytes = 0;
  if (mode == "compact") {
    auto reply = client->query_raw({filter});
    if (!reply) {
      cli::print_error(reply.error());
      return 2;
    }
    auto list = client::EventList::parse(std::move(*reply));
    if (!list) {
      std::fprintf(stderr, "failed to parse query response: %s\n", list.error().message.c_str());
      return 2;
    }
    events = list->size();
    reply_bytes = list->bytes_held();
  } else if (mode == "dom") {
    auto reply = client->query_multi({filter});
    if (!reply) {
      cli::print_error(reply.error());
      return 2;
    }
    reply_bytes = reply->size();
    const auto tree = json::parse(*reply);
    events = tree && tree->is_array() ? tree->as_array().size() : 0;
  }
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  std::printf("{\"mode\":\"%s\",\"events\":%zu,\"bytes_held\":%zu,\"peak_rss_kib\":%ld}\n", mode.c_str(),
              events, reply_bytes, u.ru_maxrss);
  return 0;
}
