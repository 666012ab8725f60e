/*
 * Checks that indented_descriptor writes the descriptor's members one per line, two spaces in, in
 * the record's order: first with only url, sha256, size, type and uploaded set, where nothing else
 * appears, then with the optional members added.
 */
#include "cli/commands/upload/upload.h"

#include <gtest/gtest.h>

#include "client/blob.h"

namespace sorn::cli::commands::upload {
namespace {

TEST(UploadOutput, IndentedDescriptor) {
  client::BlobDescriptor d;
  d.url = "https://r/media/a.png";
  d.sha256 = "a";
  d.size = 12;
  d.type = "image/png";
  d.uploaded = 1700000000;
  EXPECT_EQ(indented_descriptor(d),
            "{\n  \"url\": \"https://r/media/a.png\",\n  \"sha256\": \"a\",\n  \"size\": 12,\n"
            "  \"type\": \"image/png\",\n  \"uploaded\": 1700000000\n}");
  // Setting the optional members adds them after uploaded, and the quotes inside the filename come
  // out escaped.
  d.dim = "1x2";
  d.duration = 1.5;
  d.filename = "a \"b\".png";
  const std::string text = indented_descriptor(d);
  EXPECT_NE(text.find(",\n  \"dim\": \"1x2\",\n  \"duration\": 1.5,\n  \"filename\": \"a \\\"b\\\".png\"\n}"),
            std::string::npos)
      << text;
}

}  // namespace
}  // namespace sorn::cli::commands::upload
