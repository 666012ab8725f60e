/*
 * Reads the desktop application's channel-template store and finds a template by name.
 * resolve_templates_path picks the file, load_templates reads it under a size cap and a UTF-8
 * check, parse_templates turns the top-level JSON array into records through read_record, and
 * find_template loads the records and matches one by name. The reader helpers stop at the first
 * problem and build a message that names where in the document it is, such as
 * "[2].agents.personas[0]". Members the reader does not know are skipped, but a known member given
 * twice is an error.
 */
#include "cli/commands/channels/templates.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <utility>

#include "util/json.h"
#include "util/text.h"
#include "util/utf8.h"

namespace sorn::cli::commands::channel_templates {

// These are the values read_record uses when a record leaves out "channel_type" or "visibility".
std::string default_channel_type() { return "stream"; }
std::string default_visibility() { return "open"; }

namespace {

// With no look-up function given, the process environment is read; tests can pass their own.
const char* env(GetEnv getenv_fn, const char* name) {
  return getenv_fn ? getenv_fn(name) : std::getenv(name);
}

// A non-empty HOME wins; otherwise the home folder comes from the password database entry for the
// real user id. sysconf returns -1 when it sets no bound, so a 16384-byte buffer is used then. The
// result is nullopt when neither source gives a non-empty folder.
std::optional<std::string> home_folder(GetEnv getenv_fn) {
  if (const char* h = env(getenv_fn, "HOME"); h && *h) return std::string(h);
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buf(size > 0 ? static_cast<std::size_t>(size) : 16384);
  struct passwd pw {};
  struct passwd* result = nullptr;
  if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &result) == 0 && result && result->pw_dir &&
      *result->pw_dir) {
    return std::string(result->pw_dir);
  }
  return std::nullopt;
}

// ---- the reader --------------------------------------------------------------------------------------

using Problem = std::string;

// This gives the JSON type in the words the error messages use. Int, UInt and Double all read as
// "number".
std::string type_name(const json::Value& v) {
  switch (v.type()) {
    case json::Type::Null:
      return "null";
    case json::Type::Bool:
      return "boolean";
    case json::Type::Int:
    case json::Type::UInt:
    case json::Type::Double:
      return "number";
    case json::Type::String:
      return "string";
    case json::Type::Array:
      return "array";
    case json::Type::Object:
      return "object";
  }
  return "value";
}

// "<prefix>[i]"; built by appending (g++ 12 warns falsely on a literal + string chain here).
std::string indexed(std::string_view prefix, std::size_t i) {
  // With the empty prefix that parse_templates passes for top-level records, the result is just
  // "[2]".
  std::string s(prefix);
  s += '[';
  s += std::to_string(i);
  s += ']';
  return s;
}

// The location is added only when there is one. For example, at("missing field `name`", "[1]")
// gives "missing field `name` at [1]".
Problem at(std::string what, const std::string& where) {
  return where.empty() ? what : what + " at " + where;
}

Problem wrong_type(const json::Value& v, std::string_view expected, const std::string& where) {
  return at("invalid type: " + type_name(v) + ", expected " + std::string(expected), where);
}

// The members of an object that the reader knows, each at most once; the others are skipped.
Expected<std::vector<const json::Value*>, Problem> known_members(const json::Value& obj,
                                                                 std::initializer_list<std::string_view> keys,
                                                                 const std::string& where) {
  // There is one slot per key, in the caller's order, and a slot stays null when its key is
  // absent. Callers therefore read m[0], m[1] and so on by the key's position in the list. Keys
  // are matched exactly, so case matters.
  std::vector<const json::Value*> out(keys.size(), nullptr);
  for (const auto& [k, v] : obj.as_object()) {
    std::size_t i = 0;
    for (std::string_view key : keys) {
      if (k == key) {
        // A second occurrence of a known key is refused; the later value does not replace the
        // first.
        if (out[i]) return unexpected(at("duplicate field `" + k + "`", where));
        out[i] = &v;
      }
      ++i;
    }
  }
  return out;
}

// An absent member is an error here. A member of the wrong type is reported at its own path, for
// example "[0].name".
Expected<std::string, Problem> required_string(const json::Value* v, std::string_view key,
                                               const std::string& where) {
  if (!v) return unexpected(at("missing field `" + std::string(key) + "`", where));
  if (!v->is_string()) return unexpected(wrong_type(*v, "a string", where + "." + std::string(key)));
  return v->as_string();
}

Expected<std::optional<std::string>, Problem> nullable_string(const json::Value* v, std::string_view key,
                                                              const std::string& where) {
  // An absent member and an explicit null both give an empty optional.
  if (!v || v->is_null()) return std::optional<std::string>();
  if (!v->is_string()) return unexpected(wrong_type(*v, "a string or null", where + "." + std::string(key)));
  return std::optional<std::string>(v->as_string());
}

// This reads an optional array of objects, each carrying one required string id; an absent list
// gives an empty vector. Each Entry is built from that one string, and other members of the object
// are ignored.
template <class Entry>
Expected<std::vector<Entry>, Problem> entries(const json::Value* list, std::string_view list_key,
                                              std::string_view id_key, const std::string& where) {
  std::vector<Entry> out;
  if (!list) return out;
  const std::string list_where = where + "." + std::string(list_key);
  if (!list->is_array()) return unexpected(wrong_type(*list, "a sequence", list_where));
  for (std::size_t i = 0; i < list->as_array().size(); ++i) {
    const json::Value& e = list->as_array()[i];
    const std::string ew = indexed(list_where, i);
    if (!e.is_object()) return unexpected(wrong_type(e, "an object", ew));
    auto m = SORN_TRY(known_members(e, {id_key}, ew));
    out.push_back(Entry{SORN_TRY(required_string(m[0], id_key, ew))});
  }
  return out;
}

// The m indices follow the order of the key list on the next line.
Expected<ChannelTemplateRecord, Problem> read_record(const json::Value& v, const std::string& where) {
  if (!v.is_object()) return unexpected(wrong_type(v, "an object", where));
  auto m = SORN_TRY(known_members(
      v, {"name", "description", "channel_type", "visibility", "canvas_template", "agents"}, where));
  ChannelTemplateRecord r;
  r.name = SORN_TRY(required_string(m[0], "name", where));
  r.description = SORN_TRY(nullable_string(m[1], "description", where));
  // Only an absent "channel_type" or "visibility" takes the default. An explicit null is a type
  // error, unlike "description" and "canvas_template".
  r.channel_type = m[2] ? SORN_TRY(required_string(m[2], "channel_type", where)) : default_channel_type();
  r.visibility = m[3] ? SORN_TRY(required_string(m[3], "visibility", where)) : default_visibility();
  r.canvas_template = SORN_TRY(nullable_string(m[4], "canvas_template", where));
  // "agents" is optional, but when present it must be an object; "personas" and "teams" inside it
  // are each optional.
  if (const json::Value* agents = m[5]) {
    const std::string aw = where + ".agents";
    if (!agents->is_object()) return unexpected(wrong_type(*agents, "an object", aw));
    auto am = SORN_TRY(known_members(*agents, {"personas", "teams"}, aw));
    r.agents.personas = SORN_TRY(entries<TemplateAgentEntry>(am[0], "personas", "personaId", aw));
    r.agents.teams = SORN_TRY(entries<TemplateTeamEntry>(am[1], "teams", "teamId", aw));
  }
  return r;
}

}  // namespace

// An explicit --templates-file is returned as given, with no check that it exists.
CliResult<std::string> resolve_templates_path(const std::optional<std::string>& templates_file,
                                              GetEnv getenv_fn) {
  if (templates_file) return *templates_file;
  std::string data;
  // A relative XDG_DATA_HOME is invalid and ignored, as the base-directory rules say.
  if (const char* x = env(getenv_fn, "XDG_DATA_HOME"); x && x[0] == '/') {
    data = x;
  } else {
    auto home = home_folder(getenv_fn);
    // When XDG_DATA_HOME is not usable and no home folder can be found, the path cannot be built.
    if (!home) return unexpected(CliError::other("could not resolve platform app-data directory"));
    data = *home + "/.local/share";
  }
  while (data.size() > 1 && data.back() == '/') data.pop_back();
  // The trailing slashes have been trimmed, keeping a lone "/", so the join adds exactly one. For
  // example, XDG_DATA_HOME="/data/" gives
  // "/data/com.sorn.desktop/templates/channel-templates.json".
  return data + "/" + kDesktopAppId + "/templates/channel-templates.json";
}

// A JSON syntax error passes on the parser's message unchanged. The top level must be an array,
// and the first bad record ends the read with its "[i]" location.
Expected<std::vector<ChannelTemplateRecord>, std::string> parse_templates(std::string_view text) {
  auto doc = json::parse(text);
  if (!doc) return unexpected(doc.error().message);
  if (!doc->is_array()) return unexpected(wrong_type(*doc, "a sequence", ""));
  std::vector<ChannelTemplateRecord> out;
  for (std::size_t i = 0; i < doc->as_array().size(); ++i) {
    out.push_back(SORN_TRY(read_record(doc->as_array()[i], indexed("", i))));
  }
  return out;
}

CliResult<std::vector<ChannelTemplateRecord>> load_templates(const std::string& path) {
  struct stat st {};
  // Any stat failure, not only a missing file, is reported as not found, with a hint on how to get
  // a store.
  if (::stat(path.c_str(), &st) != 0) {
    return unexpected(
        CliError::not_found("no channel templates store found at " + path +
                            " (create a template in Sorn Desktop first, or pass --templates-file)"));
  }
  auto read_failed = [&](const std::string& why) {
    return CliError::other("failed to read " + path + ": " + why);
  };
  // With O_CLOEXEC the descriptor is not inherited by programs this process starts.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return unexpected(read_failed(os_error_text(errno)));
  std::string text;
  char buf[65536];
  // The file is read in 64 KiB chunks until end of file, and reads interrupted by a signal are
  // retried. On any other error, errno is saved before close so that close cannot overwrite it.
  while (true) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      return unexpected(read_failed(os_error_text(err)));
    }
    if (n == 0) break;
    // The size is checked before appending, so the text never grows past kMaxTemplatesFileBytes
    // (16 MiB); a file of exactly that size is accepted.
    if (text.size() + static_cast<std::size_t>(n) > kMaxTemplatesFileBytes) {
      ::close(fd);
      return unexpected(
          read_failed("file is larger than " + std::to_string(kMaxTemplatesFileBytes) + " bytes"));
    }
    text.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  // The whole text is checked for valid UTF-8 before it is parsed.
  if (!utf8::is_valid(text)) return unexpected(read_failed("stream did not contain valid UTF-8"));
  auto records = parse_templates(text);
  if (!records) return unexpected(CliError::other("failed to parse " + path + ": " + records.error()));
  return std::move(*records);
}

CliResult<ChannelTemplateRecord> find_template(const std::string& path, std::string_view name) {
  auto records = SORN_TRY(load_templates(path));
  const std::string wanted = text::ascii_lower(name);
  for (auto& r : records) {
    if (text::ascii_lower(r.name) == wanted) return std::move(r);
  }
  std::string names;
  for (const auto& r : records) {
    if (!names.empty()) names += ", ";
    names += r.name;
  }
  if (names.empty()) names = "<none>";
  return unexpected(CliError::not_found("no channel template named '" + std::string(name) +
                                        "' (available: " + names + ")"));
}

}  // namespace sorn::cli::commands::channel_templates
