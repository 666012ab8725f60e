#include "client/proxy.h"

#include <gtest/gtest.h>

#include <map>

#include "client/url.h"

namespace sorn::client {
namespace {

EnvLookup env_of(std::map<std::string, std::string> vars) {
  return [vars = std::move(vars)](const char* name) -> const char* {
    auto it = vars.find(name);
    return it == vars.end() ? nullptr : it->second.c_str();
  };
}

TEST(NoProxy, Matching) {
  struct Case {
    const char* no_proxy;
    const char* host;
    std::uint16_t port;
    bool match;
  } cases[] = {
      {"*", "anything.example", 443, true},
      {"example.com", "example.com", 443, true},
      {"example.com", "api.example.com", 443, true},
      {"example.com", "notexample.com", 443, false},
      {".example.com", "api.example.com", 443, true},
      {".example.com", "example.com", 443, true},
      {"*.example.com", "a.b.example.com", 80, true},
      {"Example.COM", "api.example.com", 80, true},
      {"other.org, example.com", "example.com", 80, true},
      {" other.org ,, ", "example.com", 80, false},
      {"example.com:8080", "example.com", 8080, true},
      {"example.com:8080", "example.com", 443, false},
      {"127.0.0.1", "127.0.0.1", 3000, true},
      {"127.0.0.1", "127.0.0.2", 3000, false},
      {"10.0.0.0/8", "10.20.30.40", 80, true},
      {"10.0.0.0/8", "11.0.0.1", 80, false},
      {"::1", "::1", 80, true},
      {"[::1]:3000", "::1", 3000, true},
      {"[::1]:3000", "::1", 3001, false},
      {"fd00::/8", "fd12::1", 80, true},
      {"localhost", "127.0.0.1", 80, false},
      {"", "example.com", 80, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(no_proxy_matches(c.no_proxy, c.host, c.port), c.match)
        << c.no_proxy << " / " << c.host << ":" << c.port;
  }
}

TEST(ProxyFor, VariablesBySchemeAndCase) {
  struct Case {
    std::map<std::string, std::string> env;
    const char* scheme;
    std::optional<std::string> display;
  } cases[] = {
      {{}, "http", std::nullopt},
      {{{"HTTP_PROXY", "http://p:3128"}}, "http", "p:3128"},
      {{{"HTTP_PROXY", "http://p:3128"}}, "https", std::nullopt},
      {{{"HTTPS_PROXY", "http://s:3128"}}, "https", "s:3128"},
      {{{"https_proxy", "http://lower:1"}, {"HTTPS_PROXY", "http://upper:2"}}, "https", "lower:1"},
      {{{"https_proxy", ""}, {"HTTPS_PROXY", "http://upper:2"}}, "https", "upper:2"},
      {{{"ALL_PROXY", "all:8080"}}, "https", "all:8080"},
      {{{"all_proxy", "http://all"}}, "http", "all:80"},
      {{{"HTTPS_PROXY", "http://s:1"}, {"ALL_PROXY", "http://a:2"}}, "https", "s:1"},
      {{{"HTTPS_PROXY", "http://s:1"}, {"NO_PROXY", "relay.test"}}, "https", std::nullopt},
      {{{"HTTPS_PROXY", "http://s:1"}, {"no_proxy", "*"}}, "https", std::nullopt},
      {{{"HTTPS_PROXY", "http://[::1]:9"}}, "https", "[::1]:9"},
  };
  for (const auto& c : cases) {
    auto r = proxy_for(c.scheme, "relay.test", 443, env_of(c.env));
    ASSERT_TRUE(r) << r.error();
    if (!c.display) {
      EXPECT_FALSE(r->has_value());
    } else {
      ASSERT_TRUE(r->has_value());
      EXPECT_EQ((*r)->display, *c.display);
      EXPECT_FALSE((*r)->authorization);
    }
  }
}

TEST(ProxyFor, CredentialsAndErrors) {
  auto r = proxy_for("http", "h", 80, env_of({{"http_proxy", "http://us%40er:p%3Ass@proxy:8080/"}}));
  ASSERT_TRUE(r && r->has_value());
  EXPECT_EQ((*r)->authorization, "Basic dXNAZXI6cDpzcw==");  // "us@er:p:ss"
  EXPECT_EQ((*r)->display, "proxy:8080");
  EXPECT_EQ((*r)->display.find("p:ss"), std::string::npos);
  for (const char* bad : {"socks5://p:1080", "https://p:443", "http://p:99999", "http://:80"}) {
    auto e = proxy_for("http", "h", 80, env_of({{"HTTP_PROXY", bad}}));
    EXPECT_FALSE(e) << bad;
    if (!e) {
      EXPECT_EQ(e.error().find("p:ss"), std::string::npos);
    }
  }
}

TEST(ProxyFor, InvalidValuesNameTheVariableNotTheValue) {
  struct Case {
    const char* value;
    const char* message;
  } cases[] = {
      {"http://bad host:8080", "invalid proxy value in HTTPS_PROXY: not a host name or IP address"},
      {"http://us:secret@pro\xffxy:80", "invalid proxy value in HTTPS_PROXY: not a host name or IP address"},
      {"http://[zz::1]:80", "invalid proxy value in HTTPS_PROXY: not an IPv6 address in brackets"},
      {"http://[::1", "invalid proxy value in HTTPS_PROXY: no closing ']'"},
      {"http://[::1]x", "invalid proxy value in HTTPS_PROXY: unexpected text after ']'"},
      {"http://p:0", "invalid proxy value in HTTPS_PROXY: invalid port"},
      {"http://p:secret", "invalid proxy value in HTTPS_PROXY: invalid port"},
      {"http://us:secret@:80", "invalid proxy value in HTTPS_PROXY: no host"},
      {"socks5://us:secret@p:1080", "unsupported proxy scheme in HTTPS_PROXY: socks5"},
  };
  for (const auto& c : cases) {
    auto r = proxy_for("https", "relay", 443, env_of({{"HTTPS_PROXY", c.value}}));
    ASSERT_FALSE(r) << c.value;
    EXPECT_EQ(r.error(), c.message) << c.value;
  }
  for (const char* good : {"http://[::1]:3128", "127.0.0.1:3128", "proxy.example_1:8080", "PROXY.example"}) {
    EXPECT_TRUE(proxy_for("https", "relay", 443, env_of({{"HTTPS_PROXY", good}}))) << good;
  }
}

TEST(HttpUrlParse, Forms) {
  struct Case {
    const char* text;
    bool ok;
    const char* host;
    std::uint16_t port;
    const char* target;
    const char* authority;
  } cases[] = {
      {"http://127.0.0.1:3000", true, "127.0.0.1", 3000, "/", "127.0.0.1:3000"},
      {"https://Relay.Example/path?q=1#frag", true, "relay.example", 443, "/path?q=1", "relay.example"},
      {"HTTPS://relay.example:443/", true, "relay.example", 443, "/", "relay.example"},
      {"http://relay.example:80?x", true, "relay.example", 80, "/?x", "relay.example"},
      {"http://[::1]:3000/media", true, "::1", 3000, "/media", "[::1]:3000"},
      {"http://user:pw@host/x", true, "host", 80, "/x", "host"},
      {"ftp://host/", false, "", 0, "", ""},
      {"http://", false, "", 0, "", ""},
      {"http://host:99999/", false, "", 0, "", ""},
      {"http://host:x/", false, "", 0, "", ""},
      {"http://ho st/", false, "", 0, "", ""},
      {"http://[::1/", false, "", 0, "", ""},
      {"relay.example", false, "", 0, "", ""},
  };
  for (const auto& c : cases) {
    auto u = parse_http_url(c.text);
    ASSERT_EQ(u.has_value(), c.ok) << c.text;
    if (!c.ok) continue;
    EXPECT_EQ(u->host, c.host) << c.text;
    EXPECT_EQ(u->port, c.port) << c.text;
    EXPECT_EQ(u->target, c.target) << c.text;
    EXPECT_EQ(u->authority(), c.authority) << c.text;
  }
}

}  // namespace
}  // namespace sorn::client
