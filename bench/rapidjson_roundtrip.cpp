// The yardstick of bench/read_speed.sh: reads a file whole, parses it into a RapidJSON DOM and writes it
// back compact on standard output, as a small program that only reads and rewrites JSON would.
//   rapidjson_roundtrip FILE
#include <rapidjson/document.h>
#include <rapidjson/filewritestream.h>
#include <rapidjson/writer.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: rapidjson_roundtrip FILE\n");
    return 64;
  }
  std::FILE* f = std::fopen(argv[1], "rb");
  if (!f) {
    std::perror(argv[1]);
    return 1;
  }
  std::string text;
  char buf[1 << 16];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
  std::fclose(f);

  rapidjson::Document doc;
  doc.Parse(text.c_str(), text.size());
  if (doc.HasParseError()) {
    std::fprintf(stderr, "parse error at %zu\n", doc.GetErrorOffset());
    return 1;
  }
  char out[1 << 16];
  rapidjson::FileWriteStream stream(stdout, out, sizeof out);
  rapidjson::Writer<rapidjson::FileWriteStream> writer(stream);
  doc.Accept(writer);
  stream.Put('\n');
  stream.Flush();
  return 0;
}
