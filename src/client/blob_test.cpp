/*
 * Checks blob descriptor parsing and writing, the imeta tag, file-name cleaning and upload
 * classification against exact expected values. The byte constants at the top give each classifier
 * branch a matching prefix, and descriptor() builds a valid object that the reading test starts
 * from.
 */
#include "client/blob.h"

#include <gtest/gtest.h>

namespace sorn::client {
namespace {

const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + "rest of a png";
const std::string kGif = "GIF89a....";
const std::string kZip = std::string("PK\x03\x04", 4) + "zipped";
// A box size comes first, then "ftyp" at offset 4 and the brand "isom" at offset 8, padded past
// the 12 bytes that the MP4 check needs.
const std::string kMp4 = std::string("\0\0\0\x18", 4) + "ftypisom" + std::string(8, '\0');

std::string descriptor(const std::string& type = "image/png") {
  // The extra nested member checks that unknown keys are ignored.
  return R"({"url":"http://relay.test/media/abc.png","sha256":"abc","size":13,"type":")" + type +
         R"(","uploaded":1700000000,"extra":{"any":1}})";
}

TEST(BlobDescriptor, Reading) {
  auto d = parse_blob_descriptor(descriptor());
  ASSERT_TRUE(d) << d.error();
  EXPECT_EQ(d->url, "http://relay.test/media/abc.png");
  EXPECT_EQ(d->size, 13u);
  EXPECT_FALSE(d->dim);
  struct Case {
    const char* text;
    const char* error;
  } bad[] = {
      {R"({"url":"u","sha256":"s","size":1,"type":"t"})", "missing field `uploaded`"},
      {R"({"url":"u","url":"v","sha256":"s","size":1,"type":"t","uploaded":1})", "duplicate field `url`"},
      {R"({"url":"u","sha256":"s","size":-1,"type":"t","uploaded":1})", nullptr},
      {R"({"url":"u","sha256":"s","size":1,"type":"t","uploaded":1,"duration":"x"})", nullptr},
      {R"("text")", nullptr},
      {"not json", nullptr},
  };
  // A negative size fails the unsigned range check and a string duration fails the number check;
  // cases with a null error only need to fail.
  for (const auto& c : bad) {
    auto r = parse_blob_descriptor(c.text);
    ASSERT_FALSE(r) << c.text;
    if (c.error) {
      EXPECT_EQ(r.error(), c.error);
    }
  }
  // Nulls in the array leave optionals absent, and the number in position 8 sets duration.
  auto arr = parse_blob_descriptor(R"(["u","s",1,"t",2,"10x10",null,null,3.5,null,"f.png"])");
  ASSERT_TRUE(arr) << arr.error();
  EXPECT_EQ(arr->dim, "10x10");
  EXPECT_EQ(arr->duration, 3.5);
  EXPECT_EQ(arr->filename, "f.png");
  EXPECT_FALSE(arr->blurhash);
}

TEST(BlobDescriptor, WritingAndImeta) {
  BlobDescriptor d{"u", "s", 5, "image/png", 7, {}, {}, {}, {}, {}, {}};
  EXPECT_EQ(blob_descriptor_json(d), R"({"url":"u","sha256":"s","size":5,"type":"image/png","uploaded":7})");
  EXPECT_EQ(build_imeta_tag(d), (std::vector<std::string>{"imeta", "url u", "m image/png", "x s", "size 5"}));
  d.dim = "1x2";
  d.blurhash = "LK";
  d.thumb = "t";
  d.duration = 3.0;
  d.disposition = "attachment";
  d.filename = "f";
  // The JSON keeps 3.0 with its decimal point while the imeta tag writes "3", and filename and
  // disposition swap order between the two.
  EXPECT_EQ(blob_descriptor_json(d),
            R"({"url":"u","sha256":"s","size":5,"type":"image/png","uploaded":7,"dim":"1x2","blurhash":"LK",)"
            R"("thumb":"t","duration":3.0,"disposition":"attachment","filename":"f"})");
  EXPECT_EQ(build_imeta_tag(d), (std::vector<std::string>{"imeta", "url u", "m image/png", "x s", "size 5",
                                                          "dim 1x2", "blurhash LK", "thumb t", "duration 3",
                                                          "filename f", "disposition attachment"}));
  d.duration = 12.5;
  EXPECT_EQ(build_imeta_tag(d)[8], "duration 12.5");
  d.duration = 1e21;
  // Large values appear in full fixed notation, never with an exponent.
  EXPECT_EQ(build_imeta_tag(d)[8], "duration 1000000000000000000000");
  d.duration = 0.1;
  EXPECT_EQ(build_imeta_tag(d)[8], "duration 0.1");
}

TEST(SafeUploadFilename, Cases) {
  // The cases cover a dropped control byte and a dropped two-byte C1 control, paths ending in a
  // slash or ".", a lone non-breaking space counted as white space, invalid UTF-8 giving "file",
  // the 255-byte cut, and a leading space that is kept.
  struct Case {
    std::string path;
    std::string want;
  } cases[] = {
      {"/tmp/report\x07.pdf", "report.pdf"},
      {"/", "file"},
      {"docs/", "docs"},
      {"docs/.", "docs"},
      {"a/..", "file"},
      {"", "file"},
      {"   ", "file"},
      {"/x/\xC2\xA0", "file"},
      {"bad\xFFname", "file"},
      {"caf\xC3\xA9.txt", "caf\xC3\xA9.txt"},
      {"a\xC2\x85"
       "b",
       "ab"},
      {std::string(300, 'n'), std::string(255, 'n')},
      {std::string(254, 'n') + "\xC3\xA9", std::string(254, 'n')},
      {" lead", " lead"},
  };
  for (const auto& c : cases) EXPECT_EQ(safe_upload_filename(c.path), c.want) << c.path;
}

TEST(UploadClass, FromLeadingBytes) {
  // "ftypqt  " carries a brand outside the MP4 list, so it becomes an attachment, as the PDF and
  // the empty input do.
  struct Case {
    std::string bytes;
    std::string type;
    bool attachment;
    std::uint64_t max;
  } cases[] = {
      {kPng, "image/png", false, 52428800},
      {kGif, "image/gif", false, 52428800},
      {"\xFF\xD8\xFF\xE0", "image/jpeg", false, 52428800},
      {std::string("RIFF\x10\0\0\0WEBPVP8 ", 16), "image/webp", false, 52428800},
      {kMp4, "video/mp4", false, 524288000},
      {std::string("\0\0\0\x18"
                   "ftypqt  ",
                   12),
       "application/octet-stream", true, 104857600},
      {"%PDF-1.7", "application/octet-stream", true, 104857600},
      {"", "application/octet-stream", true, 104857600},
  };
  for (const auto& c : cases) {
    auto cls = classify_upload(c.bytes);
    EXPECT_EQ(cls.content_type, c.type);
    EXPECT_EQ(cls.attachment, c.attachment);
    EXPECT_EQ(cls.max_bytes, c.max);
  }
}

}  // namespace
}  // namespace sorn::client
