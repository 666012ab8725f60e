/*
 * Tests how media get resolves inputs into URLs on the relay's origin, how the Blossom server tag
 * names it, and how bodies reach files, pipes and standard output. The URL tests run a table of
 * inputs against a base with a trailing slash, checking either the URL produced or the exact usage
 * error. The download tests script the relay through ClientFixture, including bodies that break
 * off mid-way, to check retries and what the target holds afterwards. The output tests use
 * temporary directories, file-size limits and captured stdout to check replacement, failure and
 * byte-exact output.
 */
#include "cli/commands/upload/media.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "cli/output.h"
#include "cli/temp_dir_for_tests.h"
#include "client/scripted_transport.h"
#include "nostr/base64.h"

namespace sorn::cli::commands::upload {
namespace {

namespace fs = std::filesystem;
using client::testing::ClientFixture;
using client::testing::status;

// 64 lowercase hex digits, the shortest input that passes as a sha256 segment.
const std::string H(64, 'a');
const std::string B = "http://127.0.0.1:3000";
const char* kSegment = "media input must be sha256, sha256.ext, or sha256.thumb.jpg";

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
  // The base is given with a trailing slash to show that bare inputs still join with a single
  // slash.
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

TEST(MediaUrl, DefaultPortsAreTheSameOrigin) {
  EXPECT_TRUE(media_url_from_input("https://relay.example", "https://relay.example:443/media/" + H));
  EXPECT_TRUE(media_url_from_input("https://Relay.Example:443", "https://relay.example/media/" + H));
  EXPECT_FALSE(media_url_from_input("https://relay.example", "https://relay.example:8443/media/" + H));
  // The base is parsed only when the input is a full URL, so this error appears only on that path.
  auto bad = media_url_from_input("not a url", B + "/media/" + H);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().text().rfind("invalid relay URL: ", 0), 0u);
  // An unclosed IPv6 bracket makes the media URL itself unparseable.
  auto bad_media = media_url_from_input(B, "http://[::1/media/" + H);
  ASSERT_FALSE(bad_media);
  EXPECT_EQ(bad_media.error().text().rfind("invalid media URL: ", 0), 0u);
}

// Skips the first six characters of the header, the scheme word and its space. It then
// base64url-decodes the rest and parses it as an event, assuming every step succeeds.
nostr::Event blossom_event(const std::string& header) {
  auto bytes = base64::decode_url(header.substr(6));
  auto v = json::parse(std::string(bytes->begin(), bytes->end()));
  return *nostr::event_from_json(*v);
}

// The third tag of the signed event is the server tag, with ":443" dropped from an https URL.
TEST(MediaDownload, ServerTagDropsTheDefaultPort) {
  auto media = media_location("https://relay.example", "https://relay.example:443/media/" + H);
  ASSERT_TRUE(media) << media.error().text();
  EXPECT_EQ(media->server, "relay.example");
  const auto auth = client::sign_blossom_get(*nostr::SecretKey::parse(std::string(63, '0') + "1"), *media);
  EXPECT_EQ(blossom_event(auth).tags[2], (nostr::Tag{"server", "relay.example"}));
  // "nope" joins to "nope/media/H", which has no authority, so media_location refuses it.
  auto bad = media_location("nope", H);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind, CliError::Kind::Usage);
  EXPECT_EQ(bad.error().text(), "invalid media URL: nope/media/" + H);
}

// The request list stays empty, showing the origin check runs before any network call.
TEST(MediaDownload, OtherOriginIsRefusedBeforeAnyRequest) {
  ClientFixture f;
  auto client = f.make(std::nullopt, B);
  EXPECT_FALSE(download_media(client, "http://evil.example/media/" + H));
  EXPECT_TRUE(f.http->requests.empty());
}

using test_support::TempDir;

// Reads the whole file in binary mode so that NUL bytes survive the comparison.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The first attempt writes "partial-" and then fails in the body; the second delivers the whole
// body. The target must end up holding only "whole body", and the directory only the target, with
// no temporary left behind.
TEST(MediaDownload, ToFileStreamsAndStartsOverOnRetry) {
  TempDir dir;
  const auto target = (dir.path / "blob.bin").string();
  ClientFixture f;
  // The first attempt hands over a piece and then loses the rest; the second delivers the whole body.
  f.http->on("GET", B + "/media/" + H,
             [](const client::HttpRequest& req) -> Expected<client::HttpResponse, client::TransportError> {
               EXPECT_TRUE(req.body_sink);
               EXPECT_TRUE(req.body_sink("partial-"));
               client::HttpResponse r;
               r.status = 200;
               r.body_error =
                   client::transport_error(client::TransportError::Class::Body, "error reading response body",
                                           false, false, {"connection reset by peer"});
               return r;
             });
  f.http->on("GET", B + "/media/" + H,
             [](const client::HttpRequest& req) -> Expected<client::HttpResponse, client::TransportError> {
               EXPECT_TRUE(req.body_sink("whole "));
               EXPECT_TRUE(req.body_sink("body"));
               client::HttpResponse r;
               r.status = 200;
               return r;
             });
  auto client = f.make(std::nullopt, B);
  ASSERT_TRUE(download_media_to_file(client, H, target));
  EXPECT_EQ(slurp(target), "whole body");
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"blob.bin"}));

  // A failed download leaves the old file alone and no temporary file.
  ClientFixture g;
  // Run against the file left by the first download, to check that the relay error leaves it
  // intact.
  g.http->on("GET", B + "/media/" + H, status(404, "gone"));
  auto c2 = g.make(std::nullopt, B);
  auto r = download_media_to_file(c2, H, target);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "relay error 404: gone");
  EXPECT_EQ(slurp(target), "whole body");
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"blob.bin"}));
}

// A pipe (what `--output >(cmd)` hands over) cannot take back a piece it was given: a download that
// breaks off after writing into it ends with an error instead of sending the body twice.
TEST(MediaDownload, IntoAPipeDoesNotStartOverAfterBytesWereWritten) {
  // With piece set, a single failing attempt writes "partial-" first. Without it, the failure
  // comes before any byte, and a second attempt delivers "whole body".
  const auto partial_then_whole = [](ClientFixture& f, bool piece) {
    f.http->on("GET", B + "/media/" + H,
               [piece](const client::HttpRequest& req) -> Expected<client::HttpResponse, client::TransportError> {
                 if (piece) EXPECT_TRUE(req.body_sink("partial-"));
                 client::HttpResponse r;
                 r.status = 200;
                 r.body_error = client::transport_error(client::TransportError::Class::Body,
                                                        "error reading response body", false, false,
                                                        {"connection reset by peer"});
                 return r;
               });
    if (piece) return;  // the download ends before a second attempt
    f.http->on("GET", B + "/media/" + H,
               [](const client::HttpRequest& req) -> Expected<client::HttpResponse, client::TransportError> {
                 EXPECT_TRUE(req.body_sink("whole body"));
                 client::HttpResponse r;
                 r.status = 200;
                 return r;
               });
  };
  for (const bool piece : {true, false}) {
    int p[2];
    ASSERT_EQ(::pipe(p), 0);
    // Naming the pipe's write end through /dev/fd makes the target a non-regular file that
    // receives bytes as they arrive.
    const std::string target = "/dev/fd/" + std::to_string(p[1]);
    ClientFixture f;
    partial_then_whole(f, piece);
    auto client = f.make(std::nullopt, B);
    auto r = download_media_to_file(client, H, target);
    ::close(p[1]);
    char buf[64] = {};
    const ssize_t n = ::read(p[0], buf, sizeof buf);
    ::close(p[0]);
    const std::string got(buf, n > 0 ? static_cast<std::size_t>(n) : 0);
    if (piece) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().text(),
                "could not write " + target + ": the download broke off after part of it was written");
      EXPECT_EQ(got, "partial-");
    } else {
      // Nothing had reached the pipe: the second attempt is free to deliver the body.
      ASSERT_TRUE(r) << r.error().text();
      EXPECT_EQ(got, "whole body");
    }
  }
}

TEST(MediaOutput, WritesWholeFileAndReplaces) {
  TempDir dir;
  const auto target = (dir.path / "out.bin").string();
  // The body contains a NUL byte, which must be written through unchanged.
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
  // Ignoring SIGXFSZ makes writing past the 4-byte limit fail with an error instead of ending the
  // process. Both the limit and the handler are restored before any assertion can return early.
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

TEST(MediaOutput, StandardOutputTakesTheBytesAsTheyAre) {
  // Both ways of choosing standard output are checked, and each must leave stderr empty.
  for (const std::optional<std::string>& path :
       {std::optional<std::string>{}, std::optional<std::string>{"-"}}) {
    CapturedOutput output;
    ASSERT_TRUE(write_media_output(std::string("a\0b\n", 4), path));
    EXPECT_EQ(output.take_stdout(), std::string("a\0b\n", 4));
    EXPECT_EQ(output.take_stderr(), "");
  }
}

TEST(MediaOutput, LostStandardOutputEndsTheCommand) {
  CapturedOutput output;
  // Makes every write to stdout fail with ENOSPC; the message carries the OS error text and its
  // number.
  output.fail_stdout(ENOSPC);
  auto r = write_media_output("bytes", std::nullopt);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, CliError::Kind::Other);
  EXPECT_EQ(r.error().text(), "could not write stdout: No space left on device (os error 28)");
}

TEST(MediaOutput, TargetThatCannotBeReplaced) {
  TempDir dir;
  fs::create_directory(dir.path / "sub");
  // A directory cannot be replaced by a file; the write fails and the directory is left as it was.
  const auto target = (dir.path / "sub").string();
  auto r = write_media_output("x", target);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text().rfind("could not write " + target + ": ", 0), 0u);
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"sub"}));
  // A missing parent directory fails with ENOENT and creates nothing.
  auto missing_dir = write_media_output("x", (dir.path / "no" / "f").string());
  ASSERT_FALSE(missing_dir);
  EXPECT_EQ(missing_dir.error().text(),
            "could not write " + (dir.path / "no" / "f").string() + ": No such file or directory");
}

}  // namespace
}  // namespace sorn::cli::commands::upload
