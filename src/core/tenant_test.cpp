#include "core/tenant.h"

#include <gtest/gtest.h>

namespace sorn::core::tenant {
namespace {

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

}  // namespace
}  // namespace sorn::core::tenant
