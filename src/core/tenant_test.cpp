/*
 * Table tests of host normalisation and of taking a relay URL's authority.
 */
#include "core/tenant.h"

#include <gtest/gtest.h>

namespace sorn::core::tenant {
namespace {

// Rows show that one suffix of each kind is removed, port before dot. "…:443." keeps ":443"
// because it does not end with it. "…:80:443" loses only ":443", and ".." loses one dot. Unicode
// spaces are trimmed, while non-ASCII letters keep their case.
TEST(NormalizeHost, Table) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"  Relay.Example.COM:443 ", "relay.example.com"},
      {"relay.example.com.:80", "relay.example.com"},
      {"relay.example.com:443.", "relay.example.com:443"},
      {"relay.example.com:8080", "relay.example.com:8080"},
      {"relay.example.com:80:443", "relay.example.com:80"},
      {"relay.example.com..", "relay.example.com."},
      {"\xE2\x80\x83relay\xC2\xA0", "relay"},
      {"R\xC3\x89LAY", "r\xC3\x89lay"},
      {"[::1]:443", "[::1]"},
      {"", ""},
      {":443", ""},
      {":80", ""},
      {".", ""},
      {"   ", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_host(c.in), c.out) << c.in;
}

TEST(RelayUrlAuthority, Table) {
  struct Case {
    std::string url, authority;
  } cases[] = {
      {"https://192.0.2.7:8443/x", "192.0.2.7:8443"},
      {"wss://192.0.2.7:443", "192.0.2.7"},
      {"https://192.0.2.7:443/path?q#f", "192.0.2.7"},
      {"http://[::1]:3000", "[::1]:3000"},
      {"http://[0:0:0:0:0:0:0:1]:80/", "[::1]"},
      {"wss://Relay.Example.COM", "relay.example.com"},
      // The host rules only look at the end of the text: a dot before a kept port stays, and ":443" goes
      // whatever the scheme.
      {"wss://relay.example.com.:7777/", "relay.example.com.:7777"},
      {"wss://relay.example.com./", "relay.example.com"},
      {"ws://relay.example.com:80", "relay.example.com"},
      {"ws://relay.example.com:443", "relay.example.com"},
      {"https://relay.example.com:80", "relay.example.com"},
      {"https://user:pw@relay.example.com:8443", "relay.example.com:8443"},
      {"https://0x7f.1/", "127.0.0.1"},
      {"https://B\xC3\xBC" "cher.example/", "xn--bcher-kva.example"},
      {"https://%72elay.example/", "relay.example"},
      {"  https://relay.example  ", "relay.example"},
      {"relay.example.com", ""},
      {"not a url", ""},
      {"", ""},
      {"https://", ""},
      {"https://exa mple.com", ""},
      {"mailto:someone@example.com", ""},
      {"file:///etc/hosts", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(relay_url_authority(c.url), c.authority) << c.url;
}

}  // namespace
}  // namespace sorn::core::tenant
