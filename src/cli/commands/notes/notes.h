// The `notes` command family: long-form NIP-23 notes (kind 30023), a team knowledge base keyed by author
// and slug.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "cli/commands/family.h"

namespace sorn::cli::commands::notes {

struct SetArgs {
  std::string name;
  std::optional<std::string> title;
  std::optional<std::string> summary;
  std::vector<std::string> tags;
  bool clear_tags = false;
  std::string content;
  bool allow_empty = false;
};
struct GetArgs {
  std::optional<std::string> naddr;
  std::optional<std::string> name;
  std::optional<std::string> author;
  bool latest = false;
  bool content_only = false;
};
struct LsArgs {
  std::string author = "me";
  std::optional<std::string> tag;
  std::uint32_t limit = 50;
};
struct RmArgs {
  std::string name;
};

using NotesCmd = std::variant<SetArgs, GetArgs, LsArgs, RmArgs>;

const Family<NotesCmd>& family();

}  // namespace sorn::cli::commands::notes
