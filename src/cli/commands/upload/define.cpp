// The command lines of `upload` and `media`: each action declared once, with its help, its options bound
// to its record and its handler.
#include "cli/actions.h"
#include "cli/commands/upload/internal.h"

namespace sorn::cli::commands::upload {

using args::Arg;

const Family<UploadCmd>& family() {
  static const Family<UploadCmd> f{
      action<UploadFileArgs>("file", cmd_upload_file)
          .about("Upload a file to the relay's Blossom store")
          .opt(&UploadFileArgs::file, Arg::option("file").help("Path of the file to upload").required()),
  };
  return f;
}

const Family<MediaCmd>& media_family() {
  static const Family<MediaCmd> f{
      action<MediaGetArgs>("get", cmd_media_get)
          .about("Download relay media with Blossom get auth")
          .opt(&MediaGetArgs::input,
               Arg::option("input").help("Relay media URL or sha256[.ext] path segment").required())
          .opt(&MediaGetArgs::output,
               Arg::option("output").help("Output path. Omit or use '-' to write raw bytes to stdout")),
  };
  return f;
}

}  // namespace sorn::cli::commands::upload
