// Test helper: reads a JSON array of URL strings on standard input and writes, for each, the parsed
// URL's fields (or {"ok":false}) as a JSON array, so that a Node test can compare them with Node's URL.
#include <iostream>
#include <iterator>
#include <string>

#include "util/json.h"
#include "util/url.h"

int main() {
  std::string input((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
  auto list = sorn::json::parse(input);
  if (!list || !list->is_array()) {
    std::cerr << "expected a JSON array of strings\n";
    return 2;
  }
  sorn::json::Value out = sorn::json::Value::array();
  for (const auto& item : list->as_array()) {
    if (!item.is_string()) return 2;
    auto u = sorn::url::parse(item.as_string());
    sorn::json::Value r = sorn::json::Value::object();
    if (!u) {
      r.set("ok", false);
    } else {
      r.set("ok", true)
          .set("href", u->href())
          .set("protocol", u->protocol())
          .set("username", u->username)
          .set("password", u->password)
          .set("host", u->host_port())
          .set("hostname", u->hostname())
          .set("port", u->port_string())
          .set("pathname", u->pathname())
          .set("search", u->search())
          .set("hash", u->hash());
    }
    out.push(std::move(r));
  }
  std::cout << sorn::json::dump(out, sorn::json::KeyOrder::Insertion) << "\n";
  return 0;
}
