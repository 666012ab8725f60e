// Emoji set documents (files, standard input) and the sets a relay returns are outside input.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "cli/commands/common.h"
#include "cli/commands/emoji/internal.h"
#include "client/replies.h"

// Feeds the same bytes to each emoji reader: import parsing and then merging the result with
// itself, own_set_of with a fixed key, and the palette union of any event list ReplyEvents reads
// from the lossy_utf8 text.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace sorn::cli::commands;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto imported = emoji::parse_import(text)) (void)emoji::merge_import(*imported, *imported);
  (void)emoji::own_set_of(std::string(text),
                          "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb");
  if (const auto events = ReplyEvents::read(sorn::client::lossy_utf8(text)))
    (void)emoji::set_document(emoji::union_custom_emoji(*events));
  return 0;
}
