// Loading a persona pack folder: the manifest, every persona it lists with the pack defaults merged in,
// the instructions file, the MCP configuration and the skills folder.
//
// Every file is looked up inside the pack folder only: a path the manifest names, and each file read by
// default, is canonicalised (symbolic links resolved) and must lie within the canonical pack root,
// compared component by component. Files are opened as regular files and read with a size bound.
// Nothing from a pack is ever run.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "persona/merge.h"
#include "util/expected.h"
#include "util/json.h"

namespace sorn::persona {

// Persona frontmatter limit + body limit + 200.
inline constexpr std::uintmax_t kMaxPackFileBytes = 1310920;
// The manifest lists every persona and is read whole: room for packs of tens of thousands of personas.
inline constexpr std::uintmax_t kMaxManifestBytes = std::uintmax_t{64} << 20;

struct PackError {
  enum class Kind {
    ManifestNotFound,
    Read,
    Manifest,
    PersonaNotFound,
    InvalidFile,
    PathTraversal,
    PathEscape,
    McpConfig
  };
  Kind kind = Kind::Read;
  std::filesystem::path path;  // all but Manifest and PathTraversal
  std::string detail;          // the error text, the manifest text, or the entry as written

  std::string text() const;
};

struct PackManifestData {
  std::string id;
  std::string name;
  std::string version;
  std::vector<std::string> personas;
  std::optional<std::string> description;
  std::optional<std::string> pack_instructions;
  std::optional<std::string> mcp_config;
  std::optional<json::Value> defaults;
};

struct LoadedPersona {
  std::filesystem::path path;
  std::string name;
  std::string display_name;
  std::string description;
  std::optional<std::string> avatar;
  std::optional<std::string> runtime;
  std::vector<std::string> skills;
  std::vector<json::Value> mcp_servers;
  std::optional<HooksData> hooks;
  std::string prompt;
  // The effective settings; those taken from the pack's defaults are shared with the other personas.
  Shared<std::string> model;
  std::optional<double> temperature;
  std::optional<std::uint64_t> max_context_tokens;
  Shared<std::vector<std::string>> subscribe;  // none: empty
  Shared<TriggerSettings> triggers;
  bool thread_replies = true;
  bool broadcast_replies = false;
};

struct LoadedPack {
  PackManifestData manifest;
  // One per manifest entry, in manifest order. A file listed more than once is read once: its entries
  // share the one loaded persona, so memory follows the pack's bytes, not the entries times the file.
  std::vector<std::shared_ptr<const LoadedPersona>> personas;
  std::optional<std::string> instructions;
  std::optional<json::Value> mcp_config;
  std::optional<std::filesystem::path> skills_dir;
};

Expected<LoadedPack, PackError> load_pack(const std::string& path);

// A pack-relative path from the manifest, confined to `root` (which must be canonical). A path that
// names nothing comes back joined but unchanged, for the caller to report as missing.
Expected<std::filesystem::path, PackError> safe_resolve(const std::filesystem::path& root,
                                                        const std::string& relative);

// The whole file as UTF-8 text, refused when it is larger than limit, is not a regular file, or is
// reached through a symbolic link in its last component.
Expected<std::string, PackError> read_bounded_file(const std::filesystem::path& path,
                                                   std::uintmax_t limit = kMaxPackFileBytes);

// Helpers shared with validation.
namespace fs_util {
// True when `p` equals `root` or lies below it, comparing whole path components.
bool within(const std::filesystem::path& root, const std::filesystem::path& p);
// The canonical form of `p` when it exists and lies within `root` (canonical); nothing otherwise.
std::optional<std::filesystem::path> confined(const std::filesystem::path& root,
                                              const std::filesystem::path& p);
}  // namespace fs_util

}  // namespace sorn::persona
