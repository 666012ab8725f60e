/*
 * Loads a persona pack from a directory. It canonicalizes the root, then reads and parses
 * .plugin/plugin.json. It loads each listed persona file once and resolves its settings against
 * the pack defaults. Finally it reads the pack instructions and the MCP config, from files the
 * manifest names or from the default names. Every file goes through read_bounded_file, which caps
 * the size, refuses anything but a regular file and requires valid UTF-8. Manifest paths go
 * through safe_resolve, and existing files are confined to the canonical root.
 */
#include "persona/pack.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <unordered_map>

#include "persona/manifest.h"
#include "persona/persona.h"
#include "util/utf8.h"

namespace sorn::persona {

namespace fs = std::filesystem;

// Manifest and PathTraversal errors carry an empty path, so their messages use only detail; the
// path is rendered lossily so that any bytes give text.
std::string PackError::text() const {
  const std::string p = utf8::to_lossy(path.native());
  switch (kind) {
    case Kind::ManifestNotFound:
      return "manifest not found at " + p;
    case Kind::Read:
      return "failed to read " + p + ": " + detail;
    case Kind::Manifest:
      return "failed to parse manifest: " + detail;
    case Kind::PersonaNotFound:
      return "persona file not found: " + p;
    case Kind::InvalidFile:
      return "invalid file " + p + ": " + detail;
    case Kind::PathTraversal:
      return "path traversal rejected: " + detail;
    case Kind::PathEscape:
      return "path escapes pack root: " + p;
    case Kind::McpConfig:
      return "failed to parse .mcp.json at " + p + ": " + detail;
  }
  return {};
}

namespace {

PackError err(PackError::Kind kind, fs::path path, std::string detail = {}) {
  return PackError{kind, std::move(path), std::move(detail)};
}

bool has_status(const fs::path& p) {
  // A NUL byte would cut the name short at the system call: such a path names nothing.
  if (p.native().find('\0') != std::string::npos) return false;
  std::error_code ec;
  (void)fs::status(p, ec);
  return !ec;
}

// The canonical form of an existing path, refused when it leaves the root.
Expected<fs::path, PackError> confine(const fs::path& root, const fs::path& joined) {
  std::error_code ec;
  // canonical resolves links and dot segments and needs the path to exist, so the within check
  // compares the real location against the canonical root.
  fs::path canon = fs::canonical(joined, ec);
  if (ec) return unexpected(err(PackError::Kind::Read, joined, ec.message()));
  if (!fs_util::within(root, canon)) return unexpected(err(PackError::Kind::PathEscape, canon));
  return canon;
}

// A file the loader reads by default (instructions.md, .mcp.json): absent when it has no status.
Expected<std::optional<std::string>, PackError> read_default_file(const fs::path& root, const char* name) {
  const fs::path joined = root / name;
  // An absent default file is not an error: it gives an empty optional.
  if (!has_status(joined)) return std::optional<std::string>{};
  fs::path canon = SORN_TRY(confine(root, joined));
  return std::optional<std::string>(SORN_TRY(read_bounded_file(canon)));
}

// A file the manifest names (pack_instructions, mcp_config), which must exist.
Expected<std::pair<fs::path, std::string>, PackError> read_named_file(const fs::path& root,
                                                                      const std::string& value,
                                                                      const char* key) {
  // safe_resolve returns a missing path joined but unchecked, so this status check is what turns a
  // named file that does not exist into an error.
  fs::path resolved = SORN_TRY(safe_resolve(root, value));
  if (!has_status(resolved)) {
    return unexpected(
        err(PackError::Kind::InvalidFile, resolved, std::string(key) + " file not found: " + value));
  }
  std::string text = SORN_TRY(read_bounded_file(resolved));
  return std::pair<fs::path, std::string>(std::move(resolved), std::move(text));
}

// The Shared settings are copied from m, so they keep pointing at the same values that m holds.
LoadedPersona make_persona(fs::path path, PersonaConfig p, const MergedBehavior& m) {
  LoadedPersona out;
  out.path = std::move(path);
  out.name = std::move(p.name);
  out.display_name = std::move(p.display_name);
  out.description = std::move(p.description);
  out.avatar = std::move(p.avatar);
  out.runtime = std::move(p.runtime);
  out.skills = std::move(p.skills);
  for (const auto& s : p.mcp_servers) out.mcp_servers.push_back(to_json(s));
  if (p.hooks) out.hooks = HooksData{p.hooks->on_start, p.hooks->on_stop, p.hooks->on_message};
  out.prompt = std::move(p.prompt);
  out.model = m.model;
  out.temperature = m.temperature;
  out.max_context_tokens = m.max_context_tokens;
  out.subscribe = m.subscribe;
  out.triggers = m.triggers;
  out.thread_replies = m.thread_replies;
  out.broadcast_replies = m.broadcast_replies;
  return out;
}

}  // namespace

namespace fs_util {

// Compares path components from the front: p is within root when root's components are a prefix of
// p's, and p equal to root counts. For root /a/b, the path /a/bc is refused because "b" and "bc"
// differ, where a plain string prefix test would accept it. A trailing separator gives root an
// empty last component, which is skipped.
bool within(const fs::path& root, const fs::path& p) {
  auto r = root.begin();
  auto q = p.begin();
  for (; r != root.end(); ++r, ++q) {
    if (r->empty() && std::next(r) == root.end()) break;  // a trailing separator on the root
    if (q == p.end() || *r != *q) return false;
  }
  return true;
}

// Like confine, but any failure, including a path that does not exist, gives nullopt.
std::optional<fs::path> confined(const fs::path& root, const fs::path& p) {
  std::error_code ec;
  fs::path canon = fs::canonical(p, ec);
  if (ec || !within(root, canon)) return std::nullopt;
  return canon;
}

}  // namespace fs_util

Expected<fs::path, PackError> safe_resolve(const fs::path& root, const std::string& relative) {
  // The checks are textual, on the value as written: a leading '/' is refused, as is any segment
  // between slashes that equals "..". So "a/../b" is refused, while "a/..b" and "./a" pass.
  if (!relative.empty() && relative[0] == '/')
    return unexpected(err(PackError::Kind::PathTraversal, {}, relative));
  // The loop runs while start <= size so that the last segment is checked too; after it, start
  // moves past the end. An empty value checks one empty segment.
  for (std::size_t start = 0; start <= relative.size();) {
    std::size_t end = relative.find('/', start);
    if (end == std::string::npos) end = relative.size();
    if (std::string_view(relative).substr(start, end - start) == "..") {
      return unexpected(err(PackError::Kind::PathTraversal, {}, relative));
    }
    start = end + 1;
  }
  fs::path joined = root / relative;
  if (!has_status(joined)) return joined;
  return confine(root, joined);
}

Expected<std::string, PackError> read_bounded_file(const fs::path& path, std::uintmax_t limit) {
  const auto os_error = [](int e) { return std::string(std::strerror(e)); };
  const auto too_large = [&](std::uintmax_t size) {
    return unexpected(
        err(PackError::Kind::InvalidFile, path,
            "file too large: " + std::to_string(size) + " bytes (max " + std::to_string(limit) + ")"));
  };
  struct stat st {};
  // Failures before the open are InvalidFile, and failures on the opened descriptor are Read.
  if (::stat(path.c_str(), &st) != 0) {
    return unexpected(err(PackError::Kind::InvalidFile, path, "cannot stat file: " + os_error(errno)));
  }
  if (static_cast<std::uintmax_t>(st.st_size) > limit)
    return too_large(static_cast<std::uintmax_t>(st.st_size));

  // O_NONBLOCK keeps a FIFO from hanging the open; it is refused just below.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return unexpected(err(PackError::Kind::Read, path, os_error(errno)));
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  // fstat checks what was actually opened, which may differ from what the earlier stat by path
  // saw.
  if (::fstat(fd, &st) != 0) return unexpected(err(PackError::Kind::Read, path, os_error(errno)));
  if (S_ISDIR(st.st_mode)) return unexpected(err(PackError::Kind::Read, path, os_error(EISDIR)));
  if (!S_ISREG(st.st_mode)) return unexpected(err(PackError::Kind::Read, path, "not a regular file"));

  // Read at most one byte past the bound, so a file that grew after the status is still refused.
  std::string text;
  // For st_size 10 and limit 100, the buffer is 11 bytes: the first read gives 10, the next gives
  // 0, and the loop ends with got 10.
  text.resize(
      static_cast<std::size_t>(std::min<std::uintmax_t>(static_cast<std::uintmax_t>(st.st_size), limit)) + 1);
  std::size_t got = 0;
  for (;;) {
    // The buffer is full: at limit + 1 bytes reading stops; otherwise it doubles, capped at limit
    // + 1, so a file whose stated size was 0 still gets read.
    if (got == text.size()) {
      if (text.size() > limit) break;
      text.resize(std::min<std::size_t>(text.size() * 2, limit + 1));
    }
    ssize_t n = ::read(fd, text.data() + got, text.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return unexpected(err(PackError::Kind::Read, path, os_error(errno)));
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  // got exceeds limit only when limit + 1 bytes were read, so the size reported is limit + 1, not
  // the file's full length.
  if (got > limit) return too_large(got);
  text.resize(got);
  if (!utf8::is_valid(text))
    return unexpected(err(PackError::Kind::Read, path, "stream did not contain valid UTF-8"));
  return text;
}

Expected<LoadedPack, PackError> load_pack(const std::string& path) {
  std::error_code ec;
  // A canonical root lets every within check compare canonical paths.
  const fs::path root = fs::canonical(path, ec);
  if (ec) return unexpected(err(PackError::Kind::Read, path, ec.message()));

  const fs::path manifest_path = root / ".plugin" / "plugin.json";
  if (!has_status(manifest_path)) return unexpected(err(PackError::Kind::ManifestNotFound, manifest_path));
  const fs::path manifest_file = SORN_TRY(confine(root, manifest_path));
  auto manifest_text = read_bounded_file(manifest_file, kMaxManifestBytes);
  if (!manifest_text) {
    PackError e = std::move(manifest_text).error();
    // The error names the manifest path under the root rather than its canonical target.
    e.path = manifest_path;
    return unexpected(std::move(e));
  }
  auto raw = parse_manifest(*manifest_text);
  if (!raw) return unexpected(err(PackError::Kind::Manifest, {}, raw.error().text()));

  *manifest_text = std::string();  // the text is no longer needed: a manifest may be 64 MiB
  LoadedPack pack;
  pack.manifest.id = std::move(raw->id);
  pack.manifest.name = std::move(raw->name);
  pack.manifest.version = std::move(raw->version);
  pack.manifest.description = std::move(raw->description);
  // Copies, not moves, because the raw values are read again below to find these files.
  pack.manifest.pack_instructions = raw->pack_instructions;
  pack.manifest.mcp_config = raw->mcp_config;
  if (raw->defaults) pack.manifest.defaults = to_json(*raw->defaults);
  // PackDefaults keeps a pointer into pack.manifest.defaults, so pack must not move while it is in
  // use in the loop below.
  const PackDefaults defaults(pack.manifest.defaults ? &*pack.manifest.defaults : nullptr);

  // Each file once, by its canonical path: entries that name it again (as written or through a link)
  // share what the first one loaded.
  std::unordered_map<std::string, std::shared_ptr<const LoadedPersona>> loaded;
  pack.personas.reserve(raw->personas.size());
  for (const std::string& entry : raw->personas) {
    fs::path resolved = SORN_TRY(safe_resolve(root, entry));
    if (!has_status(resolved)) return unexpected(err(PackError::Kind::PersonaNotFound, resolved));
    // For an existing file, safe_resolve gives the canonical path, so "a.md", "./a.md" and a link
    // to it map to one slot; operator[] inserts an empty pointer the first time a path is seen.
    auto& slot = loaded[resolved.native()];
    if (!slot) {
      const std::string text = SORN_TRY(read_bounded_file(resolved));
      auto parsed = parse_persona_md(text);
      if (!parsed) return unexpected(err(PackError::Kind::InvalidFile, resolved, parsed.error().text()));
      const MergedBehavior merged = defaults.resolve(to_json(*parsed));
      slot = std::make_shared<const LoadedPersona>(
          make_persona(std::move(resolved), std::move(*parsed), merged));
    }
    // A repeated entry pushes the same shared pointer, so pack.personas holds one element per
    // manifest entry, in manifest order.
    pack.personas.push_back(slot);
  }
  loaded.clear();
  pack.manifest.personas = std::move(raw->personas);

  // A named instructions file must exist, while the default instructions.md may be absent.
  if (raw->pack_instructions) {
    pack.instructions = SORN_TRY(read_named_file(root, *raw->pack_instructions, "pack_instructions")).second;
  } else {
    pack.instructions = SORN_TRY(read_default_file(root, "instructions.md"));
  }

  std::optional<std::pair<fs::path, std::string>> mcp;
  if (raw->mcp_config) {
    mcp = SORN_TRY(read_named_file(root, *raw->mcp_config, "mcp_config"));
  } else if (auto text = SORN_TRY(read_default_file(root, ".mcp.json"))) {
    mcp.emplace(root / ".mcp.json", std::move(*text));
  }
  if (mcp) {
    auto value = json::parse(mcp->second);
    // In the default case the error names root/.mcp.json as joined, not its canonical form.
    if (!value) return unexpected(err(PackError::Kind::McpConfig, mcp->first, value.error().message));
    pack.mcp_config = std::move(*value);
  }

  const fs::path skills = root / "skills";
  // Errors from is_directory count as false; the directory is kept only when its canonical form
  // stays under the root, and the stored path is the joined one.
  if (fs::is_directory(skills, ec) && fs_util::confined(root, skills)) pack.skills_dir = skills;
  return pack;
}

}  // namespace sorn::persona
