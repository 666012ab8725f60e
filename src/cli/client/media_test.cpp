/*
 * Tests media download: how inputs become relay URLs, how the signed get authorization is built,
 * what each reply leads to under the retry loop, and how bytes reach a file. Requests go to a
 * scripted transport from ClientFixture, which answers with the registered replies in order and
 * records the requests and the waits. The file tests run in a fresh temporary folder and check
 * that only the target remains afterwards, so no temporary file survives either success or
 * failure.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "cli/client/scripted_transport.h"
#include "nostr/base64.h"

namespace sorn::cli {
namespace {

namespace fs = std::filesystem;
using testing::ClientFixture;
using testing::status;

// A valid digest: 64 lower-case hex digits.
const std::string H(64, 'a');
// The relay base. FromInput passes it with a trailing slash, which the expected URLs show is
// dropped.
const std::string B = "http://127.0.0.1:3000";
const char* kSegment = "media input must be sha256, sha256.ext, or sha256.thumb.jpg";

// The cases cover whitespace trimming, the prefix forms, extension length and case, bad digests,
// scheme and origin checks, a query or fragment kept as typed, and dot segments inside a full URL.
TEST(MediaUrl, FromInput) {
  struct Case {
    std::string input;
    std::string want;  // empty: refused with `error`
    std::string error;
  } cases[] = {
      {H, B + "/media/" + H, ""},
      {"  " + H + "\n", B + "/media/" + H, ""},
      {"\xE3\x80\x80" + H, B + "/media/" + H, ""},
      {H + ".png", B + "/media/" + H + ".png", ""},
      {"/media/" + H + ".png", B + "/media/" + H + ".png", ""},
      {"/media//media/" + H + ".png", B + "/media/" + H + ".png", ""},
      {H + ".thumb.jpg", B + "/media/" + H + ".thumb.jpg", ""},
      {H + ".abcdefgh", B + "/media/" + H + ".abcdefgh", ""},
      {H + ".PNG", "", kSegment},
      {H + ".tar.gz", "", kSegment},
      {H + ".thumb.png", "", kSegment},
      {H + ".abcdefghi", "", kSegment},
      {H + ".", "", kSegment},
      {std::string(64, 'A'), "", kSegment},
      {H.substr(1), "", kSegment},
      {H + "/x", "", kSegment},
      {"", "", "media input must be a URL or sha256[.ext]"},
      {"/media/", "", "media input must be a URL or sha256[.ext]"},
      {"ftp://x/media/" + H, "", "media URL must use http:// or https://"},
      {"HTTPS://127.0.0.1:3000/media/" + H, "", "media URL must use http:// or https://"},
      {B + "/media/" + H + "?x=1", B + "/media/" + H + "?x=1", ""},
      {B + "/media/" + H + ".png#frag", B + "/media/" + H + ".png#frag", ""},
      {"http://127.0.0.1:3001/media/" + H, "", "refusing to sign media GET for a non-relay origin"},
      {"https://127.0.0.1:3000/media/" + H, "", "refusing to sign media GET for a non-relay origin"},
      {"http://127.0.0.2:3000/media/" + H, "", "refusing to sign media GET for a non-relay origin"},
      {B + "/files/" + H, "", "media URL must point at a /media/ path"},
      {B + "/media/" + H + ".tar.gz", "", "media path must be sha256, sha256.ext, or sha256.thumb.jpg"},
      // The URL standard resolves dot segments before the path is checked.
      {B + "/media/../media/" + H, B + "/media/../media/" + H, ""},
      {B + "/media/../files/" + H, "", "media URL must point at a /media/ path"},
  };
  // A refused case must be a usage error with exactly the given text; an accepted case must equal
  // want.
  for (const auto& c : cases) {
    auto r = media_url_from_input(B + "/", c.input);
    if (c.want.empty()) {
      ASSERT_FALSE(r) << c.input;
      EXPECT_EQ(r.error().kind, CliError::Kind::Usage);
      EXPECT_EQ(r.error().text(), c.error) << c.input;
    } else {
      ASSERT_TRUE(r) << c.input << ": " << r.error().text();
      EXPECT_EQ(*r, c.want);
    }
  }
}

// Default ports count as the same origin, and host names compare without regard to case. An
// unreadable relay URL and an unreadable media URL each get their own message prefix.
TEST(MediaUrl, DefaultPortsAreTheSameOrigin) {
  EXPECT_TRUE(media_url_from_input("https://relay.example", "https://relay.example:443/media/" + H));
  EXPECT_TRUE(media_url_from_input("https://Relay.Example:443", "https://relay.example/media/" + H));
  EXPECT_FALSE(media_url_from_input("https://relay.example", "https://relay.example:8443/media/" + H));
  auto bad = media_url_from_input("not a url", B + "/media/" + H);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().text().rfind("invalid relay URL: ", 0), 0u);
  auto bad_media = media_url_from_input(B, "http://[::1/media/" + H);
  ASSERT_FALSE(bad_media);
  EXPECT_EQ(bad_media.error().text().rfind("invalid media URL: ", 0), 0u);
}

// Skips the six characters of "Nostr ", then decodes the base64 and JSON back into the signed
// event. It expects a well-formed header.
nostr::Event blossom_event(const std::string& header) {
  auto bytes = base64::decode_url(header.substr(6));
  auto v = json::parse(std::string(bytes->begin(), bytes->end()));
  return *nostr::event_from_json(*v);
}

TEST(MediaDownload, SignsAGetForTheRelayOrigin) {
  ClientFixture f;
  const std::string url = B + "/media/" + H + ".png?x=1";
  f.http->on("GET", url, status(200, std::string("\x89PNG\0bytes", 10)));
  // The client carries an auth tag, which must travel as the x-auth-tag header and never inside
  // the signed event.
  auto c = f.make(nostr::Tag{"auth", std::string(64, 'a'), "", std::string(128, 'b')}, B);
  auto r = c.download_media(url);
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(*r, std::string("\x89PNG\0bytes", 10));
  const auto& req = f.http->requests.at(0);
  // The media limits replace the client's own settings: 120000 ms for both timeouts.
  EXPECT_EQ(req.timeout, std::chrono::milliseconds(120000));
  EXPECT_EQ(req.connect_timeout, std::chrono::milliseconds(120000));
  // Exactly two headers: Authorization and x-auth-tag.
  EXPECT_EQ(req.headers.size(), 2u);
  EXPECT_NE(find_header(req.headers, "x-auth-tag"), nullptr);
  auto ev = blossom_event(*find_header(req.headers, "Authorization"));
  EXPECT_TRUE(nostr::verify_event(ev));
  EXPECT_EQ(ev.kind, 24242);
  EXPECT_EQ(ev.content, "Get media");
  ASSERT_EQ(ev.tags.size(), 3u);
  EXPECT_EQ(ev.tags[0], (nostr::Tag{"t", "get"}));
  // The expiration tag lies 600 seconds after the event's created_at.
  EXPECT_EQ(std::stoll(ev.tags[1][1]) - ev.created_at, 600);
  EXPECT_EQ(ev.tags[2], (nostr::Tag{"server", "127.0.0.1:3000"}));
  // No auth tag inside the event itself.
  for (const auto& t : ev.tags) EXPECT_NE(t[0], "auth");
}

// Port 443 on https is left out of the server tag. A text with no authority fails before anything
// is signed.
TEST(MediaDownload, ServerTagDropsTheDefaultPort) {
  auto auth = sign_blossom_get(*nostr::SecretKey::parse(std::string(63, '0') + "1"),
                               "https://relay.example:443/media/x");
  ASSERT_TRUE(auth);
  EXPECT_EQ(blossom_event(*auth).tags[2], (nostr::Tag{"server", "relay.example"}));
  auto bad = sign_blossom_get(*nostr::SecretKey::parse(std::string(63, '0') + "1"), "nope");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().text(), "invalid media URL: nope");
}

TEST(MediaDownload, Outcomes) {
  struct Case {
    const char* name;
    std::vector<testing::Reply> replies;
    std::string text;  // empty: success
  };
  // A 404 and a 302 end the download at once with their status and body, and the redirect is not
  // followed. A 503 is retried. A body lost on each of three attempts ends with the last network
  // error.
  std::vector<Case> cases = {
      {"404 not retried", {status(404, R"({"error":"gone"})")}, R"(relay error 404: {"error":"gone"})"},
      {"302 not followed",
       {status(302, "moved", {{"Location", "http://elsewhere/"}})},
       "relay error 302: moved"},
      {"503 then ok", {status(503), status(200, "x")}, ""},
      {"body lost three times",
       {testing::body_lost(200), testing::body_lost(200), testing::body_lost(200)},
       "network error: error reading response body: connection reset by peer"},
  };
  for (auto& c : cases) {
    ClientFixture f;
    for (auto& r : c.replies) f.http->on("GET", B + "/media/" + H, r);
    auto client = f.make(std::nullopt, B);
    auto r = client.download_media(H);
    if (c.text.empty()) {
      EXPECT_TRUE(r) << c.name;
    } else {
      ASSERT_FALSE(r) << c.name;
      EXPECT_EQ(r.error().text(), c.text) << c.name;
    }
  }
  // A foreign origin is refused before any request is sent.
  ClientFixture f;
  auto client = f.make(std::nullopt, B);
  EXPECT_FALSE(client.download_media("http://evil.example/media/" + H));
  EXPECT_TRUE(f.http->requests.empty());
}

// A unique folder from mkdtemp, removed with its contents at the end of the scope; names() returns
// its entries sorted, for exact comparisons.
struct TempDir {
  fs::path path;
  TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "sorn-media-XXXXXX").string();
    path = ::mkdtemp(tmpl.data());
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(path)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
};

// Reads the whole file in binary mode, so NUL bytes are kept.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A body over the cap will be over it again: it ends the download at once.
TEST(MediaDownload, OverCapBodyIsFinal) {
  ClientFixture f;
  f.http->on("GET", B + "/media/" + H, [](const HttpRequest& req) -> Expected<HttpResponse, TransportError> {
    HttpResponse r;
    r.status = 200;
    r.body_error =
        transport_error(TransportError::Class::Body, "error reading response body", false, false,
                        {"response body larger than " + std::to_string(req.max_body_bytes) + " bytes"});
    // too_large marks the body error as final. The text quotes the cap taken from the request's
    // max_body_bytes.
    r.body_error->too_large = true;
    return r;
  });
  auto client = f.make(std::nullopt, B);
  auto r = client.download_media(H);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(),
            "network error: error reading response body: response body larger than 524288000 bytes");
  // One request and no recorded wait: no retry was attempted.
  EXPECT_EQ(f.http->requests.size(), 1u);
  EXPECT_TRUE(f.waits.empty());
}

TEST(MediaDownload, ToFileStreamsAndStartsOverOnRetry) {
  TempDir dir;
  const auto target = (dir.path / "blob.bin").string();
  ClientFixture f;
  // The first attempt hands over a piece and then loses the rest; the second delivers the whole body.
  f.http->on("GET", B + "/media/" + H, [](const HttpRequest& req) -> Expected<HttpResponse, TransportError> {
    EXPECT_TRUE(req.body_sink);
    // The sink accepts these bytes, so they land in the temporary file; restart must remove them
    // before the second attempt writes.
    EXPECT_TRUE(req.body_sink("partial-"));
    HttpResponse r;
    r.status = 200;
    r.body_error = transport_error(TransportError::Class::Body, "error reading response body", false, false,
                                   {"connection reset by peer"});
    return r;
  });
  f.http->on("GET", B + "/media/" + H, [](const HttpRequest& req) -> Expected<HttpResponse, TransportError> {
    EXPECT_TRUE(req.body_sink("whole "));
    EXPECT_TRUE(req.body_sink("body"));
    HttpResponse r;
    r.status = 200;
    return r;
  });
  auto client = f.make(std::nullopt, B);
  ASSERT_TRUE(client.download_media_to_file(H, target));
  // Only the second attempt's chunks remain, which shows restart emptied the file.
  EXPECT_EQ(slurp(target), "whole body");
  // Only the target is left in the folder, so the temporary file was renamed rather than copied.
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"blob.bin"}));

  // A failed download leaves the old file alone and no temporary file.
  ClientFixture g;
  // A 404 is not retried, so this run fails at once and its temporary file is removed.
  g.http->on("GET", B + "/media/" + H, status(404, "gone"));
  auto c2 = g.make(std::nullopt, B);
  auto r = c2.download_media_to_file(H, target);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "relay error 404: gone");
  // The earlier download is still in place, because commit never ran.
  EXPECT_EQ(slurp(target), "whole body");
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"blob.bin"}));
}

TEST(MediaOutput, WritesWholeFileAndReplaces) {
  TempDir dir;
  const auto target = (dir.path / "out.bin").string();
  // Binary bytes with an embedded NUL survive, because the write goes by length.
  ASSERT_TRUE(write_media_output(std::string("a\0b", 3), target));
  EXPECT_EQ(slurp(target), std::string("a\0b", 3));
  ::chmod(target.c_str(), 0640);
  ASSERT_TRUE(write_media_output("second", target));
  EXPECT_EQ(slurp(target), "second");
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"out.bin"}));
}

TEST(MediaOutput, FailureLeavesTheOldFileAndNoTemporary) {
  TempDir dir;
  const auto target = (dir.path / "keep.bin").string();
  ASSERT_TRUE(write_media_output("original", target));
  // A file-size limit makes the write fail half way, as a full disk would.
  struct rlimit old {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  // Past the limit, SIGXFSZ would end the test process; with the signal ignored, write fails with
  // EFBIG, whose text is "File too large".
  auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  small.rlim_cur = 4;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  auto r = write_media_output("a much longer replacement", target);
  ::setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, old_handler);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, CliError::Kind::Other);
  EXPECT_EQ(r.error().text(), "could not write " + target + ": File too large");
  EXPECT_EQ(slurp(target), "original");
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"keep.bin"}));
}

// A directory as the target: the temporary file is made in the parent and written, but the rename
// over the directory fails and the temporary file is deleted.
TEST(MediaOutput, TargetThatCannotBeReplaced) {
  TempDir dir;
  fs::create_directory(dir.path / "sub");
  const auto target = (dir.path / "sub").string();
  auto r = write_media_output("x", target);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text().rfind("could not write " + target + ": ", 0), 0u);
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"sub"}));
  // A missing parent folder fails already at mkostemp, with ENOENT's text.
  auto missing_dir = write_media_output("x", (dir.path / "no" / "f").string());
  ASSERT_FALSE(missing_dir);
  EXPECT_EQ(missing_dir.error().text(),
            "could not write " + (dir.path / "no" / "f").string() + ": No such file or directory");
}

}  // namespace
}  // namespace sorn::cli
