/*
 * Tests upload_file against a scripted HTTP transport: the request body and headers, the signed
 * Blossom authorisation event, and the content type, intent, timeout and expiry chosen for each
 * upload class. Other tests cover the fallback from /upload to /media/upload, retries and the
 * error text they leave, descriptor decoding, and the local checks that refuse a file before any
 * request is made. Each test writes its files in its own temporary folder; sparse files give large
 * sizes without writing their data.
 */
#include "cli/upload_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "cli/temp_dir_for_tests.h"
#include "client/scripted_transport.h"
#include "nostr/base64.h"
#include "nostr/crypto.h"
#include "util/hex.h"

namespace sorn::cli {
namespace {

namespace fs = std::filesystem;
using client::testing::ClientFixture;
using client::testing::status;
using client::testing::timed_out;

// Leading bytes for each format; the tests rely on classify_upload telling the classes apart from
// these bytes.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + "rest of a png";
const std::string kGif = "GIF89a....";
const std::string kZip = std::string("PK\x03\x04", 4) + "zipped";
const std::string kMp4 = std::string("\0\0\0\x18", 4) + "ftypisom" + std::string(8, '\0');

// Adds sparse files, so the size limit checks can use files of hundreds of megabytes or more.
struct TempDir : test_support::TempDir {
  // A sparse file: the given leading bytes, then holes up to size.
  std::string sparse(const std::string& name, const std::string& head, std::uint64_t size) const {
    const auto p = (path / name).string();
    const int fd = ::open(p.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::write(fd, head.data(), head.size()), static_cast<ssize_t>(head.size()));
    // ftruncate extends the file with holes, so st_size reports the full size while only head is
    // written.
    EXPECT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
    ::close(fd);
    return p;
  }
};

// The "extra" field is unknown to the descriptor; successful uploads using this reply show such
// fields are accepted.
std::string descriptor(const std::string& type = "image/png") {
  return R"({"url":"http://relay.test/media/abc.png","sha256":"abc","size":13,"type":")" + type +
         R"(","uploaded":1700000000,"extra":{"any":1}})";
}

json::Value decode_blossom(const std::string& header) {
  EXPECT_EQ(header.rfind("Nostr ", 0), 0u);
  // Six is the length of "Nostr "; the rest is the base64url text of the event JSON.
  const std::string b64 = header.substr(6);
  EXPECT_EQ(b64.find_first_of("+/="), std::string::npos) << "URL-safe alphabet without padding";
  auto bytes = base64::decode_url(b64);
  EXPECT_TRUE(bytes);
  auto v = json::parse(std::string(bytes->begin(), bytes->end()));
  EXPECT_TRUE(v);
  return *v;
}

// "<absent>" lets a missing header be compared in an EXPECT like any value.
std::string header(const client::HttpRequest& r, std::string_view name) {
  const std::string* v = client::find_header(r.headers, name);
  return v ? *v : "<absent>";
}

TEST(Upload, MediaRequestAndAuthorisation) {
  TempDir dir;
  const auto path = dir.write("pic.gif", kGif);
  ClientFixture f;
  f.http->on("PUT", "http://relay.test:8080/upload", status(200, descriptor("image/gif")));
  // A base URL with a port makes the server tag carry the port too ("relay.test:8080"); the auth
  // tag is expected to surface as the x-auth-tag header.
  auto c =
      f.make(nostr::Tag{"auth", std::string(64, 'a'), "", std::string(128, 'b')}, "http://relay.test:8080");
  auto r = upload_file(c, path);
  ASSERT_TRUE(r) << r.error().text();
  // A GIF is media, so no disposition is set on the descriptor.
  EXPECT_FALSE(r->disposition);
  const auto& req = f.http->requests.at(0);
  const std::string hash = hex::encode(crypto::sha256(kGif));
  EXPECT_EQ(*req.body, kGif);
  EXPECT_EQ(header(req, "Content-Type"), "image/gif");
  EXPECT_EQ(header(req, "X-SHA-256"), hash);
  EXPECT_EQ(header(req, "X-Sorn-Upload-Intent"), "media");
  EXPECT_NE(header(req, "x-auth-tag"), "<absent>");
  EXPECT_EQ(req.timeout, std::chrono::milliseconds(120000));
  auto ev_json = decode_blossom(header(req, "Authorization"));
  auto ev = nostr::event_from_json(ev_json);
  ASSERT_TRUE(ev);
  EXPECT_TRUE(nostr::verify_event(*ev));
  // The event must be kind 24242 with exactly four tags in this order: t, x (the body's SHA-256),
  // expiration and server.
  EXPECT_EQ(ev->kind, 24242);
  EXPECT_EQ(ev->content, "Upload file");
  ASSERT_EQ(ev->tags.size(), 4u);
  EXPECT_EQ(ev->tags[0], (nostr::Tag{"t", "upload"}));
  EXPECT_EQ(ev->tags[1], (nostr::Tag{"x", hash}));
  EXPECT_EQ(ev->tags[2][0], "expiration");
  // Media authorisation expires 600 seconds after the event's creation time.
  EXPECT_EQ(std::stoll(ev->tags[2][1]) - ev->created_at, 600);
  EXPECT_EQ(ev->tags[3], (nostr::Tag{"server", "relay.test:8080"}));
}

TEST(Upload, AttachmentGetsDispositionAndLocalName) {
  TempDir dir;
  const auto path = dir.write("archive.zip", kZip);
  ClientFixture f;
  // The relay's own disposition "inline" and filename "relay-name" are overwritten with
  // "attachment" and the local file name.
  f.http->on("PUT", "http://relay.test/upload",
             status(200, R"({"url":"u","sha256":"s","size":1,"type":"application/zip","uploaded":1,)"
                         R"("disposition":"inline","filename":"relay-name"})"));
  auto c = f.make();
  auto r = upload_file(c, path);
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->disposition, "attachment");
  EXPECT_EQ(r->filename, "archive.zip");
  const auto& req = f.http->requests.at(0);
  EXPECT_EQ(header(req, "Content-Type"), "application/octet-stream");
  EXPECT_EQ(header(req, "X-Sorn-Upload-Intent"), "attachment");
  // Attachments get a 600000 ms timeout, an octet-stream content type and an authorisation that
  // lasts 3600 seconds.
  EXPECT_EQ(req.timeout, std::chrono::milliseconds(600000));
  auto ev = nostr::event_from_json(decode_blossom(header(req, "Authorization")));
  EXPECT_EQ(std::stoll(ev->tags[2][1]) - ev->created_at, 3600);
  EXPECT_EQ(ev->tags[3], (nostr::Tag{"server", "relay.test"}));
}

TEST(Upload, VideoAuthorisationLivesAnHour) {
  TempDir dir;
  const auto path = dir.write("clip.mp4", kMp4);
  ClientFixture f;
  f.http->on("PUT", "http://relay.test/upload", status(200, descriptor("video/mp4")));
  auto c = f.make();
  ASSERT_TRUE(upload_file(c, path));
  auto ev = nostr::event_from_json(decode_blossom(header(f.http->requests[0], "Authorization")));
  EXPECT_EQ(std::stoll(ev->tags[2][1]) - ev->created_at, 3600);
  EXPECT_EQ(header(f.http->requests[0], "Content-Type"), "video/mp4");
}

// An empty file has no leading bytes to recognise and is treated as an attachment.
TEST(Upload, EmptyFileIsAnAttachment) {
  TempDir dir;
  const auto path = dir.write("empty", "");
  ClientFixture f;
  f.http->on("PUT", "http://relay.test/upload", status(200, descriptor()));
  auto c = f.make();
  ASSERT_TRUE(upload_file(c, path));
  EXPECT_EQ(f.http->requests[0].body->size(), 0u);
  EXPECT_EQ(header(f.http->requests[0], "X-Sorn-Upload-Intent"), "attachment");
}

TEST(Upload, FallbackPath) {
  struct Case {
    const char* name;
    std::vector<client::testing::Reply> first;
    bool falls_back;
  };
  // 404 and 405 fall back to /media/upload, and so does a 404 reached after two 503 replies; 403
  // and 500 end the upload.
  std::vector<Case> cases = {
      {"404", {status(404)}, true},
      {"405", {status(405)}, true},
      {"503, 503, 404", {status(503), status(503), status(404)}, true},
      {"403", {status(403, "denied")}, false},
      {"500", {status(500)}, false},
  };
  for (auto& c : cases) {
    TempDir dir;
    const auto path = dir.write("a.png", kPng);
    ClientFixture f;
    for (auto& r : c.first) f.http->on("PUT", "http://relay.test/upload", r);
    if (c.falls_back) f.http->on("PUT", "http://relay.test/media/upload", status(200, descriptor()));
    auto client = f.make();
    auto r = upload_file(client, path);
    EXPECT_EQ(r.has_value(), c.falls_back) << c.name;
    if (c.falls_back) {
      const auto& a = f.http->requests.front();
      const auto& b = f.http->requests.back();
      // Each attempt signs a new authorisation, while the body is the one shared buffer rather
      // than a copy.
      EXPECT_NE(header(a, "Authorization"), header(b, "Authorization")) << "fresh authorisation";
      EXPECT_EQ(a.body.get(), b.body.get()) << "the same buffer, not a copy";
    }
  }
  // A 404 from the fallback path is final.
  TempDir dir;
  const auto path = dir.write("a.png", kPng);
  ClientFixture f;
  f.http->on("PUT", "http://relay.test/upload", status(404, "none"));
  f.http->on("PUT", "http://relay.test/media/upload", status(404, "none either"));
  auto c = f.make();
  auto r = upload_file(c, path);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "relay error 404: none either");
}

TEST(Upload, ErrorsAreRetriedAndKeepTheBodyText) {
  TempDir dir;
  const auto path = dir.write("a.png", kPng);
  ClientFixture f;
  // Three failing replies, used one per attempt: a descriptor missing fields, a timeout, then a
  // 429; the last one's error is returned after two waits.
  f.http->on("PUT", "http://relay.test/upload", status(200, R"({"url":"u"})"))
      .on("PUT", "http://relay.test/upload", timed_out())
      .on("PUT", "http://relay.test/upload", status(429, R"({"error":"retry in 4s"})"));
  auto c = f.make();
  auto r = upload_file(c, path);
  ASSERT_FALSE(r);
  // The body is reported as it came, no "error" extraction.
  EXPECT_EQ(r.error().text(), R"(relay error 429: {"error":"retry in 4s"})");
  ASSERT_EQ(f.waits.size(), 2u);
}

TEST(Upload, DescriptorThatDoesNotReadIsADecodeError) {
  TempDir dir;
  const auto path = dir.write("a.png", kPng);
  ClientFixture f;
  // One unreadable descriptor per attempt; once the attempts run out the error is a network error
  // of the decode class.
  for (int i = 0; i < 3; ++i) f.http->on("PUT", "http://relay.test/upload", status(200, R"({"url":"u"})"));
  auto c = f.make();
  auto r = upload_file(c, path);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, CliError::Kind::Network);
  EXPECT_EQ(r.error().transport.cls, client::TransportError::Class::Decode);
  EXPECT_EQ(r.error().text(), "network error: error decoding response body: missing field `sha256`");
}

// A missing path is an Other error carrying the system message, and a directory is a Usage error;
// neither sends a request.
TEST(Upload, LocalProblemsBeforeAnyRequest) {
  TempDir dir;
  ClientFixture f;
  auto c = f.make();
  auto missing = upload_file(c, (dir.path / "nope").string());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, CliError::Kind::Other);
  EXPECT_EQ(missing.error().text(),
            "cannot access " + (dir.path / "nope").string() + ": No such file or directory");
  auto directory = upload_file(c, dir.path.string());
  ASSERT_FALSE(directory);
  EXPECT_EQ(directory.error().kind, CliError::Kind::Usage);
  EXPECT_EQ(directory.error().text(), dir.path.string() + " is not a file");
  EXPECT_TRUE(f.http->requests.empty());
}

TEST(Upload, SizeLimitsPerClass) {
  TempDir dir;
  ClientFixture f;
  auto c = f.make();
  // The PNG limit is 52428800 bytes, so one byte more is refused.
  auto png = upload_file(c, dir.sparse("big.png", kPng, 52428801));
  ASSERT_FALSE(png);
  EXPECT_EQ(png.error().kind, CliError::Kind::Usage);
  EXPECT_EQ(png.error().text(), "file too large: 52428801 bytes (max 52428800)");
  // The size is checked before the file is read: a 200 GiB sparse attachment is refused at once.
  auto huge = upload_file(c, dir.sparse("huge.bin", "data", 200ull << 30));
  ASSERT_FALSE(huge);
  // 200 << 30 is 214748364800 bytes, far above the attachment limit of 104857600.
  EXPECT_EQ(huge.error().text(), "file too large: 214748364800 bytes (max 104857600)");
  auto video = upload_file(c, dir.sparse("huge.mp4", kMp4, 524288001));
  ASSERT_FALSE(video);
  // The video limit is 524288000 bytes.
  EXPECT_EQ(video.error().text(), "file too large: 524288001 bytes (max 524288000)");
  EXPECT_TRUE(f.http->requests.empty());
}

TEST(Upload, ExactLimitIsAccepted) {
  TempDir dir;
  const auto path = dir.sparse("exact.png", kPng, 52428800);
  ClientFixture f;
  f.http->on("PUT", "http://relay.test/upload", status(200, descriptor()));
  auto c = f.make();
  auto r = upload_file(c, path);
  ASSERT_TRUE(r) << r.error().text();
  // A file of exactly the limit is read whole, holes included, and sent.
  EXPECT_EQ(f.http->requests[0].body->size(), 52428800u);
}

}  // namespace
}  // namespace sorn::cli
