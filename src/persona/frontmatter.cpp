// Reading the frontmatter's YAML tree into typed settings, with the null, empty-value and type rules
// of persona files. The first problem found, in document order, is the error.
#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <tuple>
#include <unordered_set>

#include "persona/persona.h"
#include "persona/yaml_tree.h"

namespace sorn::persona {

namespace {

using yaml::Node;
using yaml::NodePtr;
using yaml::ScalarType;
// Every reader returns either its typed value or the full error message.
template <class T>
using R = Expected<T, std::string>;

// Builds "path: invalid type: <node>, expected X" plus the node's position. With an empty path the
// text starts with ": ", which read_frontmatter strips for the root mapping.
std::string fail_type(const std::string& path, const Node& n, std::string_view expected) {
  return path + ": invalid type: " + yaml::describe(n) + ", expected " + std::string(expected) +
         yaml::position(n);
}

// True for any scalar resolving to Null, so it covers `~`, `null` and nothing written after the
// colon alike.
bool is_null(const Node& n) { return n.is_scalar() && yaml::resolve_scalar(n).type == ScalarType::Null; }

// Nothing written after the colon (an empty plain scalar), as opposed to ~ or null.
bool is_nothing(const Node& n) {
  if (!n.is_scalar()) return false;
  yaml::Resolved r = yaml::resolve_scalar(n);
  // Both conditions are needed: `~` resolves to Null but is not empty, so it counts as null here
  // yet not as nothing.
  return r.type == ScalarType::Null && r.empty;
}

std::string join_path(const std::string& parent, std::string_view key) {
  // Top-level fields pass an empty parent, so paths read "hooks" and then "hooks.on_start" rather
  // than starting with a dot.
  return parent.empty() ? std::string(key) : parent + "." + std::string(key);
}

// Any scalar stands for its text as written.
R<std::string> read_text(const std::string& path, const Node& n) {
  if (!n.is_scalar()) return unexpected(fail_type(path, n, "a string"));
  // Numbers and booleans are accepted as text too, so `version: 1.10` keeps "1.10" exactly as
  // written.
  return n.text;
}

R<std::optional<std::string>> read_opt_text(const std::string& path, const Node& n) {
  // Null, including nothing after the colon, gives an absent value; any non-scalar reaches
  // read_text and fails with "a string".
  if (is_null(n)) return std::optional<std::string>{};
  return std::optional<std::string>(SORN_TRY(read_text(path, n)));
}

R<std::optional<bool>> read_opt_bool(const std::string& path, const Node& n) {
  if (is_null(n)) return std::optional<bool>{};
  if (n.is_scalar()) {
    yaml::Resolved r = yaml::resolve_scalar(n);
    if (r.type == ScalarType::Bool) return std::optional<bool>(r.boolean);
  }
  return unexpected(fail_type(path, n, "a boolean"));
}

R<std::optional<double>> read_opt_float(const std::string& path, const Node& n) {
  if (is_null(n)) return std::optional<double>{};
  if (n.is_scalar()) {
    yaml::Resolved r = yaml::resolve_scalar(n);
    // Integers widen to double, so `temperature: 1` reads as 1.0; booleans and text fail.
    if (r.type == ScalarType::Int || r.type == ScalarType::Float) return std::optional<double>(r.number);
  }
  return unexpected(fail_type(path, n, "a floating point number"));
}

R<std::optional<std::uint64_t>> read_opt_u64(const std::string& path, const Node& n) {
  if (is_null(n)) return std::optional<std::uint64_t>{};
  if (n.is_scalar()) {
    yaml::Resolved r = yaml::resolve_scalar(n);
    if (r.type == ScalarType::Int) {
      // Range is checked before sign, so a huge negative integer reports out of range. A negative
      // zero such as `-0` has magnitude 0 and is accepted as 0, while `-5` gives the invalid-value
      // message.
      if (!r.fits_u64) return unexpected(path + ": integer out of range for u64" + yaml::position(n));
      if (!r.negative || r.magnitude == 0) return std::optional<std::uint64_t>(r.magnitude);
      return unexpected(path + ": invalid value: integer `" + n.text + "`, expected u64" + yaml::position(n));
    }
  }
  // Reached by floats such as `4096.0`, by booleans and by non-scalars, all as a u64 type error.
  return unexpected(fail_type(path, n, "u64"));
}

// Lists whose absence means empty: nothing after the colon gives the empty list, ~ or null is a type error.
R<std::vector<std::string>> read_text_list(const std::string& path, const Node& n) {
  std::vector<std::string> out;
  // Only nothing after the colon gives the empty list; `~` falls through to the sequence check and
  // fails.
  if (is_nothing(n)) return out;
  if (!n.is_sequence()) return unexpected(fail_type(path, n, "a sequence"));
  out.reserve(n.items.size());
  for (std::size_t i = 0; i < n.items.size(); ++i) {
    // Each item gets an indexed path such as "skills[2]", and the first bad item ends the read.
    out.push_back(SORN_TRY(read_text(path + "[" + std::to_string(i) + "]", *n.items[i])));
  }
  return out;
}

R<std::optional<std::vector<std::string>>> read_opt_text_list(const std::string& path, const Node& n) {
  // is_null also covers nothing after the colon, so here `subscribe:` gives an absent list rather
  // than the empty list read_text_list would give.
  if (is_null(n)) return std::optional<std::vector<std::string>>{};
  if (!n.is_sequence()) return unexpected(fail_type(path, n, "a sequence"));
  return std::optional<std::vector<std::string>>(SORN_TRY(read_text_list(path, n)));
}

// Remembers which known keys a mapping has given, for the duplicate rule.
class Seen {
 public:
  // Returns the error text when `name` was already given.
  std::optional<std::string> add(std::string_view name, const Node& key) {
    // insert fails when the name is already present; the first occurrence stays and the repeat is
    // reported at the position of the later key.
    if (!names_.insert(std::string(name)).second) {
      return "duplicate field `" + std::string(name) + "`" + yaml::position(key);
    }
    return std::nullopt;
  }

 private:
  // Stores the names as written after aliasing, so `respond_to` and `triggers` share one entry at
  // the top level.
  std::set<std::string, std::less<>> names_;
};

// For {"a", "b"} this yields "one of `a`, `b`".
std::string expected_list(const std::string_view* names, std::size_t count) {
  std::string out = "one of ";
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) out += ", ";
    out += "`";
    out += names[i];
    out += "`";
  }
  return out;
}

// Returns the duplicate message from the enclosing function; the do/while(0) makes the macro a
// single statement inside if/else chains.
#define SORN_TRY_SEEN(seen, name, key)          \
  do {                                          \
    if (auto dup = (seen).add((name), (key))) { \
      return unexpected(std::move(*dup));       \
    }                                           \
  } while (0)

R<RespondTo> read_respond_to(const std::string& path, const Node& n) {
  if (!n.is_mapping()) return unexpected(fail_type(path, n, "struct RespondTo"));
  RespondTo out;
  Seen seen;
  // Keys other than the three known ones are passed over without error and never enter Seen.
  for (const auto& [k, v] : n.entries) {
    if (!k->is_scalar()) return unexpected(fail_type(path, *k, "a field name"));
    const std::string& key = k->text;
    if (key == "mentions") {
      // The duplicate check runs before the value is read, so a repeated key is reported even when
      // its second value would also fail its type check.
      SORN_TRY_SEEN(seen, key, *k);
      out.mentions = SORN_TRY(read_opt_bool(join_path(path, key), *v));
    } else if (key == "keywords") {
      SORN_TRY_SEEN(seen, key, *k);
      out.keywords = SORN_TRY(read_text_list(join_path(path, key), *v));
    } else if (key == "all_messages") {
      SORN_TRY_SEEN(seen, key, *k);
      out.all_messages = SORN_TRY(read_opt_bool(join_path(path, key), *v));
    }
  }
  return out;
}

constexpr std::array<std::string_view, 3> kHookKeys = {"on_start", "on_stop", "on_message"};

R<Hooks> read_hooks(const std::string& path, const Node& n) {
  if (!n.is_mapping()) return unexpected(fail_type(path, n, "struct Hooks"));
  Hooks out;
  Seen seen;
  for (const auto& [k, v] : n.entries) {
    if (!k->is_scalar()) return unexpected(fail_type(path, *k, "a field name"));
    const std::string& key = k->text;
    // The three ifs are independent but compare against distinct names, so at most one sets slot.
    std::optional<std::string>* slot = nullptr;
    if (key == "on_start") slot = &out.on_start;
    if (key == "on_stop") slot = &out.on_stop;
    if (key == "on_message") slot = &out.on_message;
    // Unlike RespondTo, an unknown hook name is an error that lists the accepted names.
    if (slot == nullptr) {
      return unexpected(path + ": unknown field `" + key + "`, expected " +
                        expected_list(kHookKeys.data(), kHookKeys.size()) + yaml::position(*k));
    }
    // Reached only for known names, so an unknown key is reported as unknown even if it repeats.
    SORN_TRY_SEEN(seen, key, *k);
    *slot = SORN_TRY(read_opt_text(join_path(path, key), *v));
  }
  return out;
}

R<std::vector<std::pair<std::string, std::string>>> read_env(const std::string& path, const Node& n) {
  // A repeated key overwrites, and the map sorts by key: {B: 1, A: 2, B: 3} becomes [(A, "2"), (B,
  // "3")].
  std::map<std::string, std::string> env;  // a repeated key keeps its last value
  if (is_nothing(n)) return std::vector<std::pair<std::string, std::string>>{};
  if (!n.is_mapping()) return unexpected(fail_type(path, n, "a map"));
  for (const auto& [k, v] : n.entries) {
    if (!k->is_scalar()) return unexpected(fail_type(path, *k, "a string"));
    const std::string& key = k->text;
    // Values are read as text, so `PORT: 8080` stores "8080".
    env[key] = SORN_TRY(read_text(join_path(path, key), *v));
  }
  return std::vector<std::pair<std::string, std::string>>(env.begin(), env.end());
}

R<McpServerConfig> read_mcp_server(const std::string& path, const Node& n) {
  if (!n.is_mapping()) return unexpected(fail_type(path, n, "struct McpServerConfig"));
  McpServerConfig out;
  Seen seen;
  // Presence is tracked apart from the strings because an empty name or command is still present.
  bool has_name = false;
  bool has_command = false;
  for (const auto& [k, v] : n.entries) {
    if (!k->is_scalar()) return unexpected(fail_type(path, *k, "a field name"));
    const std::string& key = k->text;
    if (key == "name") {
      SORN_TRY_SEEN(seen, key, *k);
      out.name = SORN_TRY(read_text(join_path(path, key), *v));
      has_name = true;
    } else if (key == "command") {
      SORN_TRY_SEEN(seen, key, *k);
      out.command = SORN_TRY(read_text(join_path(path, key), *v));
      has_command = true;
    } else if (key == "args") {
      SORN_TRY_SEEN(seen, key, *k);
      out.args = SORN_TRY(read_text_list(join_path(path, key), *v));
    } else if (key == "env") {
      SORN_TRY_SEEN(seen, key, *k);
      out.env = SORN_TRY(read_env(join_path(path, key), *v));
    }
  }
  // Required fields are checked only after every entry has been read, so any type error inside the
  // mapping wins; `name` is reported before `command`, at the mapping's position.
  if (!has_name) return unexpected(path + ": missing field `name`" + yaml::position(n));
  if (!has_command) return unexpected(path + ": missing field `command`" + yaml::position(n));
  return out;
}

R<std::vector<McpServerConfig>> read_mcp_servers(const std::string& path, const Node& n) {
  std::vector<McpServerConfig> out;
  if (is_nothing(n)) return out;
  if (!n.is_sequence()) return unexpected(fail_type(path, n, "a sequence"));
  for (std::size_t i = 0; i < n.items.size(); ++i) {
    // Item errors carry paths like "mcp_servers[0].command".
    out.push_back(SORN_TRY(read_mcp_server(path + "[" + std::to_string(i) + "]", *n.items[i])));
  }
  return out;
}

// Accepted top-level names, in the order the unknown-field message lists them.
constexpr std::array<std::string_view, 18> kTopKeys = {
    "name",           "display_name",      "avatar",
    "description",    "version",           "author",
    "skills",         "mcp_servers",       "subscribe",
    "respond_to",     "triggers",          "model",
    "runtime",        "temperature",       "max_context_tokens",
    "thread_replies", "broadcast_replies", "hooks"};

// Only blank lines and comments, however indented. YAML refuses a tab where indentation may stand, so
// a frontmatter of tabs or tab-indented comments would fail to parse though it says nothing.
bool says_nothing(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    // The last line may lack a newline, so npos is mapped to the end of the text.
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    // '\r' is skipped with spaces and tabs so that CRLF blank lines also count as saying nothing.
    const std::size_t first = line.find_first_not_of(" \t\r");
    if (first != std::string_view::npos && line[first] != '#') return false;
    start = end + 1;
  }
  // Empty text also lands here, giving a default Frontmatter without calling the parser.
  return true;
}

}  // namespace

namespace detail {

// Steps: a text of only blanks and comments short-circuits to defaults; otherwise it is parsed, an
// empty root gives defaults, a non-mapping root is a type error, and each top-level entry is
// checked as unknown, then duplicate, then by type, stopping at the first error.
Expected<Frontmatter, std::string> read_frontmatter(std::string_view yaml_text, std::size_t first_line) {
  if (says_nothing(yaml_text)) return Frontmatter{};
  yaml::Limits limits;
  limits.first_line = first_line;
  auto doc = yaml::parse_document(yaml_text, limits);
  if (!doc) return unexpected(std::move(doc.error().message));
  Frontmatter fm;
  const NodePtr& root = *doc;
  if (!root || is_nothing(*root)) return fm;  // empty, or only white space and comments
  // The empty path makes fail_type begin with ": ", which substr(2) removes, so the message starts
  // at "invalid type".
  if (!root->is_mapping()) return unexpected(fail_type("", *root, "struct Frontmatter").substr(2));

  Seen seen;
  for (const auto& [k, v] : root->entries) {
    if (!k->is_scalar()) return unexpected(fail_type("", *k, "a field name"));
    const std::string& key = k->text;
    // The unknown-field check comes before the duplicate check, so a repeated unknown key reports
    // as unknown.
    if (std::find(kTopKeys.begin(), kTopKeys.end(), key) == kTopKeys.end()) {
      return unexpected("unknown field `" + key + "`, expected " +
                        expected_list(kTopKeys.data(), kTopKeys.size()) + yaml::position(*k));
    }
    // `respond_to` is another name for `triggers`: one key.
    const std::string field = key == "respond_to" ? "triggers" : key;
    // Both spellings map to "triggers" first, so `respond_to` followed by `triggers` is a
    // duplicate field `triggers`.
    SORN_TRY_SEEN(seen, field, *k);
    const Node& val = *v;
    if (field == "name") {
      fm.name = SORN_TRY(read_opt_text(field, val));
    } else if (field == "display_name") {
      fm.display_name = SORN_TRY(read_opt_text(field, val));
    } else if (field == "avatar") {
      fm.avatar = SORN_TRY(read_opt_text(field, val));
    } else if (field == "description") {
      fm.description = SORN_TRY(read_opt_text(field, val));
    } else if (field == "version") {
      fm.version = SORN_TRY(read_opt_text(field, val));
    } else if (field == "author") {
      fm.author = SORN_TRY(read_opt_text(field, val));
    } else if (field == "skills") {
      fm.skills = SORN_TRY(read_text_list(field, val));
    } else if (field == "mcp_servers") {
      fm.mcp_servers = SORN_TRY(read_mcp_servers(field, val));
    } else if (field == "subscribe") {
      fm.subscribe = SORN_TRY(read_opt_text_list(field, val));
    } else if (field == "triggers") {
      // Null or nothing clears triggers. Otherwise the path passed is the key as written, so
      // errors read "respond_to.mentions" when that spelling was used.
      if (is_null(val)) {
        fm.triggers.reset();
      } else {
        fm.triggers = SORN_TRY(read_respond_to(key, val));
      }
    } else if (field == "model") {
      fm.model = SORN_TRY(read_opt_text(field, val));
    } else if (field == "runtime") {
      fm.runtime = SORN_TRY(read_opt_text(field, val));
    } else if (field == "temperature") {
      fm.temperature = SORN_TRY(read_opt_float(field, val));
    } else if (field == "max_context_tokens") {
      fm.max_context_tokens = SORN_TRY(read_opt_u64(field, val));
    } else if (field == "thread_replies") {
      fm.thread_replies = SORN_TRY(read_opt_bool(field, val));
    } else if (field == "broadcast_replies") {
      fm.broadcast_replies = SORN_TRY(read_opt_bool(field, val));
    } else if (field == "hooks") {
      // Same null rule as triggers: null or nothing leaves no Hooks; any mapping is read strictly.
      if (is_null(val)) {
        fm.hooks.reset();
      } else {
        fm.hooks = SORN_TRY(read_hooks(field, val));
      }
    }
  }
  return fm;
}

}  // namespace detail

namespace {

// A generic reading of the document refuses a mapping that repeats a key; aliases share nodes, so
// each node is checked once.
bool has_duplicate_keys(const NodePtr& root) {
  // Iterative depth-first walk over the tree; the done set skips nodes reached again through
  // aliases, so shared subtrees are checked once and alias cycles cannot loop forever.
  std::vector<const Node*> todo{root.get()};
  std::unordered_set<const Node*> done;
  while (!todo.empty()) {
    const Node* n = todo.back();
    todo.pop_back();
    if (n == nullptr || !done.insert(n).second) continue;
    if (n->is_sequence()) {
      for (const auto& c : n->items) todo.push_back(c.get());
    } else if (n->is_mapping()) {
      std::set<std::tuple<int, std::string>> keys;
      for (const auto& [k, v] : n->entries) {
        if (k->is_scalar()) {
          yaml::Resolved r = yaml::resolve_scalar(*k);
          // Keys are compared by resolved type plus a canonical form: every Null key collides with
          // every other, Bool keys compare by value, and other keys by type and text, so the
          // string "1" and the integer 1 are distinct.
          std::string canon = r.type == ScalarType::Null   ? ""
                              : r.type == ScalarType::Bool ? (r.boolean ? "1" : "0")
                                                           : k->text;
          // Returns at the first repeated key found anywhere in the document.
          if (!keys.emplace(static_cast<int>(r.type), canon).second) return true;
        }
        // Keys are walked as well as values, so repeats inside complex keys are found too.
        todo.push_back(k.get());
        todo.push_back(v.get());
      }
    }
  }
  return false;
}

}  // namespace

// Generic reading of a skill's frontmatter: any duplicate key anywhere, a parse error, an empty
// document or a non-mapping root gives nullopt. The first key resolving to the string `name`
// decides; its value must also resolve to String, so `name: 123` or `name: ~` gives nullopt.
std::optional<std::string> skill_name(std::string_view frontmatter) {
  auto doc = yaml::parse_document(frontmatter);
  if (!doc || !*doc) return std::nullopt;
  const NodePtr& root = *doc;
  if (has_duplicate_keys(root) || !root->is_mapping()) return std::nullopt;
  for (const auto& [k, v] : root->entries) {
    // Duplicates were already refused, so at most one entry can match here.
    if (!k->is_scalar() || yaml::resolve_scalar(*k).type != ScalarType::String || k->text != "name") continue;
    if (v->is_scalar() && yaml::resolve_scalar(*v).type == ScalarType::String) return v->text;
    return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace sorn::persona
