// Field-by-field agreement with a reference WHATWG implementation is checked by
// tests/conformance/url.test.js; these cover the helpers and the fields that test cannot see.
#include "util/url.h"

#include <gtest/gtest.h>

namespace sorn::url {
namespace {

TEST(Url, HostKindsAndPorts) {
  struct Case {
    std::string_view in;
    HostKind kind;
    std::string_view host;
    std::optional<std::uint16_t> port;
  };
  const Case cases[] = {
      {"https://Example.COM./x", HostKind::Domain, "example.com.", std::nullopt},
      {"wss://10.0.0.1:443", HostKind::IPv4, "10.0.0.1", std::nullopt},
      {"https://0x0a.1:8443", HostKind::IPv4, "10.0.0.1", 8443},
      {"http://[0:0::1]:3000/", HostKind::IPv6, "[::1]", 3000},
      {"http://[1:0:0:2:0:0:0:3]/", HostKind::IPv6, "[1:0:0:2::3]", std::nullopt},
      {"sorn://Message?x", HostKind::Opaque, "Message", std::nullopt},
      {"sorn://m:0", HostKind::Opaque, "m", 0},
      {"sorn:///p", HostKind::Empty, "", std::nullopt},
      {"file:///etc", HostKind::Empty, "", std::nullopt},
  };
  for (const auto& c : cases) {
    auto u = parse(c.in);
    ASSERT_TRUE(u) << c.in;
    EXPECT_EQ(u->host_kind, c.kind) << c.in;
    EXPECT_EQ(u->hostname(), c.host) << c.in;
    EXPECT_EQ(u->port, c.port) << c.in;
  }
  EXPECT_FALSE(parse("sorn:x")->host.has_value());
  EXPECT_TRUE(parse("sorn:x")->opaque_path);
}

TEST(Url, QueryAndFragmentPresence) {
  auto a = parse("sorn://message?#");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->query, "");
  EXPECT_EQ(a->fragment, "");
  EXPECT_EQ(a->search(), "");
  EXPECT_EQ(a->hash(), "");
  EXPECT_EQ(a->href(), "sorn://message?#");
  auto b = parse("sorn://message");
  ASSERT_TRUE(b);
  EXPECT_FALSE(b->query);
  EXPECT_FALSE(b->fragment);
  EXPECT_TRUE(b->path.empty());
  EXPECT_EQ(parse("sorn://message/")->pathname(), "/");
}

TEST(Url, InvalidUtf8IsReadAsReplacementCharacters) {
  auto u = parse("sorn://h/\xFF?\xC3");
  ASSERT_TRUE(u);
  EXPECT_EQ(u->href(), "sorn://h/%EF%BF%BD?%EF%BF%BD");
  EXPECT_FALSE(parse("https://\xFF.example/"));
}

TEST(Url, ParseHost) {
  EXPECT_EQ(parse_host("EXAMPLE.com", true)->first, "example.com");
  EXPECT_EQ(parse_host("M\xC3\x9CNCHEN.de", true)->first, "xn--mnchen-3ya.de");
  EXPECT_EQ(parse_host("127.1", true)->second, HostKind::IPv4);
  EXPECT_EQ(parse_host("Keep%20Case", false)->first, "Keep%20Case");
  EXPECT_EQ(parse_host("\xC3\xBC", false)->first, "%C3%BC");
  EXPECT_FALSE(parse_host("", true));
  EXPECT_FALSE(parse_host("a b", false));
  EXPECT_FALSE(parse_host("[::1", true));
}

TEST(Url, DefaultPorts) {
  EXPECT_EQ(default_port("http"), 80);
  EXPECT_EQ(default_port("ws"), 80);
  EXPECT_EQ(default_port("https"), 443);
  EXPECT_EQ(default_port("wss"), 443);
  EXPECT_EQ(default_port("ftp"), 21);
  EXPECT_EQ(default_port("file"), std::nullopt);
  EXPECT_EQ(default_port("sorn"), std::nullopt);
  EXPECT_TRUE(is_special_scheme("file"));
  EXPECT_FALSE(is_special_scheme("HTTP"));
}

TEST(Url, PercentDecode) {
  EXPECT_EQ(percent_decode("a%41%2f%2F"), "aA//");
  EXPECT_EQ(percent_decode("%"), "%");
  EXPECT_EQ(percent_decode("%4"), "%4");
  EXPECT_EQ(percent_decode("%zz%4g"), "%zz%4g");
  EXPECT_EQ(percent_decode("%00"), std::string("\0", 1));
  EXPECT_EQ(percent_decode("100%"), "100%");
}

TEST(Url, RedactPassword) {
  const std::pair<const char*, const char*> rows[] = {
      {"https://alice:s3cret@relay.test/x?y#z", "https://alice:***@relay.test/x?y#z"},
      {"http://:pw@relay.test", "http://:***@relay.test"},
      {"http://a:b:c@d@relay.test:3000/", "http://a:***@relay.test:3000/"},  // the last "@" ends it
      {"wss://u:p@h", "wss://u:***@h"},
      {"http:\\\\u:p@h\\path", "http:\\\\u:***@h\\path"},
      {"http://alice@relay.test", "http://alice@relay.test"},    // no password
      {"http://alice:@relay.test", "http://alice:@relay.test"},  // an empty one
      {"http://relay.test/a:b@c", "http://relay.test/a:b@c"},    // "@" in the path
      {"http://relay.test?u:p@x", "http://relay.test?u:p@x"},
      {"localhost:3000", "localhost:3000"},
      {"", ""},
  };
  for (const auto& [in, out] : rows) EXPECT_EQ(redact_password(in), out) << in;
}

TEST(Url, FormUrlencoded) {
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(parse_form_urlencoded(""), Pairs{});
  EXPECT_EQ(parse_form_urlencoded("a=1&b=2"), (Pairs{{"a", "1"}, {"b", "2"}}));
  EXPECT_EQ(parse_form_urlencoded("&&a=1&&"), (Pairs{{"a", "1"}}));
  EXPECT_EQ(parse_form_urlencoded("thread&x="), (Pairs{{"thread", ""}, {"x", ""}}));
  EXPECT_EQ(parse_form_urlencoded("%69d=a+b%2Bc=d"), (Pairs{{"id", "a b+c=d"}}));
  EXPECT_EQ(parse_form_urlencoded("=v"), (Pairs{{"", "v"}}));
  EXPECT_EQ(parse_form_urlencoded("n=%FF"), (Pairs{{"n", "\xEF\xBF\xBD"}}));
  EXPECT_EQ(parse_form_urlencoded("a=1&a=2"), (Pairs{{"a", "1"}, {"a", "2"}}));
}

}  // namespace
}  // namespace sorn::url
