/*
 * Tests resolve_host against IP literals, the loopback names, the machine's hosts file, a small
 * DNS server on a loopback UDP socket served by a helper thread, and a silent socket whose lookup
 * only the deadline can end. Tests that must not reach a real name server pass their own server
 * list.
 */
#include "util/resolve.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>

namespace sorn::net {
namespace {

using namespace std::chrono_literals;

// Five seconds is far more than a lookup answered on the loopback needs.
auto soon() { return std::chrono::steady_clock::now() + 5s; }

TEST(Resolve, LiteralsAndLocalhost) {
  struct Case {
    const char* host;
    std::vector<std::string> want;
  } cases[] = {
      {"127.0.0.1", {"127.0.0.1"}},
      {"::1", {"::1"}},
      {"[::1]", {"::1"}},
      {"2001:db8::7", {"2001:db8::7"}},
  };
  for (const auto& c : cases) {
    auto r = resolve_host(c.host, soon());
    ASSERT_TRUE(r) << c.host << ": " << r.error();
    EXPECT_EQ(*r, c.want) << c.host;
  }
  for (const char* name : {"localhost", "LocalHost", "sorn-test.localhost"}) {
    // The only server given is port 9 on the loopback, so these names never reach a real name
    // server, and one loopback address must be among the results.
    auto r = resolve_host(name, soon(), "127.0.0.1:9");  // no DNS answer: hosts file or loopback
    ASSERT_TRUE(r) << name << ": " << r.error();
    EXPECT_TRUE(std::find(r->begin(), r->end(), "127.0.0.1") != r->end() ||
                std::find(r->begin(), r->end(), "::1") != r->end())
        << name;
  }
  // An empty name and a name holding a zero byte must both be errors.
  EXPECT_FALSE(resolve_host("", soon()));
  EXPECT_FALSE(resolve_host(std::string("a\0b", 3), soon()));
}

TEST(Resolve, NamesInTheHostsFile) {
  // Any name other than localhost that the machine's hosts file gives an IPv4 address.
  std::ifstream hosts("/etc/hosts");
  std::string line, name, address;
  // Takes the first line with an IPv4 address (no ':') and a name besides localhost, after
  // dropping any text from '#' on.
  while (name.empty() && std::getline(hosts, line)) {
    std::istringstream in(line.substr(0, line.find('#')));
    std::string addr, n;
    if (!(in >> addr) || addr.find(':') != std::string::npos) continue;
    while (in >> n) {
      if (n != "localhost") {
        name = n;
        address = addr;
        break;
      }
    }
  }
  // Machines whose hosts file names only localhost have nothing to test here.
  if (name.empty()) GTEST_SKIP() << "no name besides localhost in /etc/hosts";
  auto r = resolve_host(name, soon(), "127.0.0.1:9");
  ASSERT_TRUE(r) << name << ": " << r.error();
  EXPECT_NE(std::find(r->begin(), r->end(), address), r->end()) << name;
}

// A name server on the loopback that answers every A question with 192.0.2.55 and every other question
// with no data.
class TinyDns {
 public:
  TinyDns() {
    fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  // The thread is joined before the socket is closed because serve() still polls and reads that
  // descriptor.
  ~TinyDns() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }
  std::string server() const { return "127.0.0.1:" + std::to_string(port_); }
  int questions() const { return questions_; }

 private:
  void serve() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      std::array<unsigned char, 512> q{};
      sockaddr_in from{};
      socklen_t flen = sizeof from;
      const auto n = ::recvfrom(fd_, q.data(), q.size(), 0, reinterpret_cast<sockaddr*>(&from), &flen);
      // A 12-byte header plus at least one name byte and four bytes of type and class make 17;
      // shorter datagrams are dropped and not counted.
      if (n < 17) continue;
      ++questions_;
      // The question ends after its name (a run of labels, then 0) and four bytes of type and class.
      std::size_t i = 12;
      while (i < static_cast<std::size_t>(n) && q[i] != 0) i += q[i] + 1u;
      // For the name 1,'a',0 at bytes 12..14, i stops at 14 and end is 19, one past the class
      // bytes 17..18.
      const std::size_t end = i + 5;
      if (end > static_cast<std::size_t>(n)) continue;
      // The type follows the name's zero byte, high byte first; type 1 is A.
      const bool is_a = q[i + 1] == 0 && q[i + 2] == 1;
      // The reply starts as a copy of the header and question, keeping the query id and the
      // question count.
      std::vector<unsigned char> r(q.begin(), q.begin() + static_cast<long>(end));
      r[2] = 0x81;  // response, recursion desired
      r[3] = 0x80;  // recursion available, no error
      r[6] = 0;
      r[7] = is_a ? 1 : 0;
      r[8] = r[9] = r[10] = r[11] = 0;
      if (is_a) {
        // The answer names the question through the pointer 0xC0 0x0C to byte 12, then gives type
        // A, class IN, TTL 60, length 4 and the address.
        const unsigned char answer[] = {0xC0, 0x0C, 0, 1, 0, 1, 0, 0, 0, 60, 0, 4, 192, 0, 2, 55};
        r.insert(r.end(), std::begin(answer), std::end(answer));
      }
      ::sendto(fd_, r.data(), r.size(), 0, reinterpret_cast<sockaddr*>(&from), flen);
    }
  }

  int fd_ = -1;
  std::uint16_t port_ = 0;
  // Set by the destructor; serve() waits at most 50 ms per poll, so it sees the flag soon after.
  std::atomic<bool> stop_{false};
  std::atomic<int> questions_{0};
  std::thread thread_;
};

TEST(Resolve, DnsNamesThroughTheNameServer) {
  TinyDns dns;
  auto r = resolve_host("relay.sorn-test.example", soon(), dns.server());
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, std::vector<std::string>{"192.0.2.55"});
  // At least one question reached this server, so the answer came from it.
  EXPECT_GE(dns.questions(), 1);
}

TEST(Resolve, ADeadlineEndsTheWait) {
  // A server that never answers: the deadline, not c-ares' own retries, ends the lookup.
  const int silent = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(silent, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(silent, reinterpret_cast<sockaddr*>(&a), &len);
  const auto start = std::chrono::steady_clock::now();
  // The deadline is 300 ms away; the 3 s bound below leaves slack for a slow machine.
  auto r = resolve_host("relay.sorn-test.example", start + 300ms,
                        "127.0.0.1:" + std::to_string(ntohs(a.sin_port)));
  ::close(silent);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "timed out");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
}

}  // namespace
}  // namespace sorn::net
