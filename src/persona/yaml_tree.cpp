// libyaml's parser hands over one event at a time; this file composes them into a Node tree with an
// explicit stack (no recursion), so the depth bound is ours and not the C stack's.
#include "persona/yaml_tree.h"

#include <yaml.h>

#include <cmath>
#include <cstdlib>
#include <new>
#include <unordered_map>

#include "util/hex.h"
#include "util/quote.h"
#include "util/utf8.h"

namespace sorn::persona::yaml {

namespace {

std::string at(std::size_t line, std::size_t column) {
  return " at line " + std::to_string(line) + " column " + std::to_string(column);
}

// Only the five core-schema names get their own Tag. "!" is the non-specific tag, which forces a
// string; any other tag is Other, and no tag is None.
Tag tag_of(const yaml_char_t* tag) {
  if (tag == nullptr) return Tag::None;
  std::string_view t(reinterpret_cast<const char*>(tag));
  if (t == "!") return Tag::NonSpecific;
  constexpr std::string_view core = "tag:yaml.org,2002:";
  if (t.substr(0, core.size()) != core) return Tag::Other;
  std::string_view name = t.substr(core.size());
  if (name == "str") return Tag::Str;
  if (name == "null") return Tag::Null;
  if (name == "bool") return Tag::Bool;
  if (name == "int") return Tag::Int;
  if (name == "float") return Tag::Float;
  return Tag::Other;
}

// RAII holders for libyaml's C objects.
// libyaml reports running out of memory as an error of its own; here it becomes what operator new
// throws, so that the run ends with the one "out of memory" line. (A parser whose set-up failed is left
// without buffers, and parsing with it never ends.)
struct Parser {
  yaml_parser_t p;
  Parser() {
    if (!yaml_parser_initialize(&p)) throw std::bad_alloc();
  }
  ~Parser() { yaml_parser_delete(&p); }
  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;
};

struct Event {
  // live is set only after yaml_parser_parse succeeds, so an event libyaml never filled is not
  // deleted.
  yaml_event_t e{};
  bool live = false;
  ~Event() {
    if (live) yaml_event_delete(&e);
  }
};

std::string parser_error(const yaml_parser_t& p, std::size_t first_line) {
  std::string msg = p.problem != nullptr ? p.problem : "unknown error";
  msg += at(p.problem_mark.line + first_line, p.problem_mark.column + 1);
  if (p.context != nullptr) {
    msg += " (";
    msg += p.context;
    msg += at(p.context_mark.line + first_line, p.context_mark.column + 1);
    msg += ")";
  }
  return msg;
}

// One open sequence or mapping. weight starts at 1 for the collection itself. Like bytes, it grows
// by each child's expanded size as attach hangs the child on, so the frame holds its full size
// when it closes.
struct Frame {
  std::shared_ptr<Node> node;
  std::string anchor;
  NodePtr pending_key;  // mappings: the key waiting for its value
  std::size_t weight = 1;
  std::size_t bytes = 0;
};

// A node's size with its aliases expanded.
struct Weight {
  std::size_t nodes = 1;
  std::size_t bytes = 0;
};

// Empty text is never digits, and a base other than 2, 8, 10 or 16 accepts nothing.
bool all_digits(std::string_view s, int base) {
  if (s.empty()) return false;
  for (char c : s) {
    bool ok = false;
    if (base == 2) ok = c == '0' || c == '1';
    if (base == 8) ok = c >= '0' && c <= '7';
    if (base == 10) ok = c >= '0' && c <= '9';
    if (base == 16) ok = hex::is_hex_digit(c);
    if (!ok) return false;
  }
  return true;
}

// Digits only, more than one, starting with 0: text, not a number (0123 is not octal either).
bool leading_zero_digits(std::string_view body) {
  // "0123" and "00" match; "0" and "0.5" do not.
  return body.size() > 1 && body[0] == '0' && all_digits(body, 10);
}

// Accepts an optional sign, then either a 0x, 0o or 0b prefix with at least one digit of that
// base, or decimal digits without a leading zero. magnitude holds the exact value while it fits in
// 64 bits; number always holds a double approximation. Tracing "-0x1F": negative, base 16, digits
// "1F", magnitude 31, number -31.
bool parse_int(std::string_view s, Resolved& r) {
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  int base = 10;
  std::string_view digits = s;
  // s.size() > 2 sends a bare "0x" to the decimal branch, where all_digits rejects it.
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'o' || s[1] == 'b')) {
    base = s[1] == 'x' ? 16 : s[1] == 'o' ? 8 : 2;
    digits = s.substr(2);
  } else if (leading_zero_digits(s)) {
    return false;
  }
  if (!all_digits(digits, base)) return false;
  std::uint64_t mag = 0;
  bool fits = true;
  double approx = 0;
  for (char c : digits) {
    auto d = static_cast<std::uint64_t>(hex::digit_value(c));
    approx = approx * base + static_cast<double>(d);
    if (fits) {
      // Tests whether mag * base + d would pass UINT64_MAX before computing it. After the first
      // overflow, mag stops growing and magnitude ends as 0 with fits_u64 false.
      if (mag > (UINT64_MAX - d) / static_cast<std::uint64_t>(base)) {
        fits = false;
      } else {
        mag = mag * static_cast<std::uint64_t>(base) + d;
      }
    }
  }
  r.type = ScalarType::Int;
  r.negative = negative;
  r.fits_u64 = fits;
  r.magnitude = fits ? mag : 0;
  r.number = negative ? -approx : approx;
  return true;
}

// .inf takes a sign, but .nan is compared on the unsigned text, so "-.nan" is not a float. Any
// other text must match the pattern below: "1e5", ".5" and "5." pass, "e5" and "1e" do not.
bool parse_float(std::string_view s, Resolved& r) {
  std::string_view body = s;
  bool negative = false;
  if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
    negative = body[0] == '-';
    body.remove_prefix(1);
  }
  if (body == ".inf" || body == ".Inf" || body == ".INF") {
    r.type = ScalarType::Float;
    r.number = negative ? -HUGE_VAL : HUGE_VAL;
    return true;
  }
  if (s == ".nan" || s == ".NaN" || s == ".NAN") {
    r.type = ScalarType::Float;
    r.number = std::nan("");
    return true;
  }
  // [0-9]* ( . [0-9]* )? ( [eE] [-+]? [0-9]+ )? with at least one digit before the exponent.
  std::size_t i = 0;
  std::size_t mantissa_digits = 0;
  while (i < body.size() && body[i] >= '0' && body[i] <= '9') ++i, ++mantissa_digits;
  if (i < body.size() && body[i] == '.') {
    ++i;
    while (i < body.size() && body[i] >= '0' && body[i] <= '9') ++i, ++mantissa_digits;
  }
  if (mantissa_digits == 0) return false;
  if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
    ++i;
    if (i < body.size() && (body[i] == '+' || body[i] == '-')) ++i;
    std::size_t exp_digits = 0;
    while (i < body.size() && body[i] >= '0' && body[i] <= '9') ++i, ++exp_digits;
    if (exp_digits == 0) return false;
  }
  if (i != body.size()) return false;
  // Rejects "007" here too, as parse_int does; "007.0" is still a float since it has a point.
  if (leading_zero_digits(body)) return false;
  // strtod needs a terminated string; the process never changes the C locale.
  std::string copy(s);
  r.type = ScalarType::Float;
  r.number = std::strtod(copy.c_str(), nullptr);
  return true;
}

bool is_null_word(std::string_view s) {
  return s.empty() || s == "~" || s == "null" || s == "Null" || s == "NULL";
}

bool bool_word(std::string_view s, bool& out) {
  if (s == "true" || s == "True" || s == "TRUE") {
    out = true;
    return true;
  }
  if (s == "false" || s == "False" || s == "FALSE") {
    out = false;
    return true;
  }
  return false;
}

// Tries null, bool, int and float in that order; anything else becomes the default Resolved, the
// same result a str tag gives. r.empty marks a null that had no text at all.
Resolved resolve_plain(std::string_view s) {
  Resolved r;
  if (is_null_word(s)) {
    r.type = ScalarType::Null;
    r.empty = s.empty();
    return r;
  }
  if (bool_word(s, r.boolean)) {
    r.type = ScalarType::Bool;
    return r;
  }
  if (parse_int(s, r)) return r;
  if (parse_float(s, r)) return r;
  r = Resolved{};
  return r;
}

}  // namespace

// An explicit core tag decides the type, and text it cannot parse, such as !!int abc, falls back
// to the default string result instead of failing. !!float also takes integer text, keeping
// parse_int's number but typed Float. Untagged or other-tagged scalars are resolved only when
// plain, so a quoted "true" stays a string.
Resolved resolve_scalar(const Node& n) {
  Resolved r;
  switch (n.tag) {
    case Tag::Str:
    case Tag::NonSpecific:
      return r;
    case Tag::Null:
      r.type = ScalarType::Null;
      r.empty = n.text.empty();
      return r;
    case Tag::Bool:
      if (bool_word(n.text, r.boolean)) r.type = ScalarType::Bool;
      return r;
    case Tag::Int:
      if (!parse_int(n.text, r)) r = Resolved{};
      return r;
    case Tag::Float:
      if (parse_int(n.text, r) || parse_float(n.text, r)) {
        r.type = ScalarType::Float;
      } else {
        r = Resolved{};
      }
      return r;
    case Tag::None:
    case Tag::Other:
      break;
  }
  if (n.style != ScalarStyle::Plain) return r;
  return resolve_plain(n.text);
}

// Wording for messages: non-strings give their kind, with the text for numbers. Strings are quoted
// after being cut to 64 characters, and "..." marks a cut, so a 70-character string shows its
// first 64 then "...".
std::string describe(const Node& n) {
  if (n.is_sequence()) return "sequence";
  if (n.is_mapping()) return "map";
  Resolved r = resolve_scalar(n);
  switch (r.type) {
    case ScalarType::Null:
      return "null";
    case ScalarType::Bool:
      return std::string("boolean `") + (r.boolean ? "true" : "false") + "`";
    case ScalarType::Int:
      return "integer `" + n.text + "`";
    case ScalarType::Float:
      return "floating point `" + n.text + "`";
    case ScalarType::String:
      break;
  }
  constexpr std::size_t kShown = 64;
  std::string_view shown = utf8::truncate_chars(n.text, kShown);
  std::string out = "string " + debug_quote(shown);
  if (shown.size() < n.text.size()) out += "...";
  return out;
}

std::string position(const Node& n) { return at(n.line, n.column); }

// Collections open a Frame on the stack, and scalars and aliases attach to the top frame. A
// closing event pops the frame and attaches the finished collection to the frame below, or makes
// it the root. expanded and expanded_bytes count nodes and scalar text as if every alias were
// written out, so a small document whose aliases expand hugely fails on the limits. Input with no
// nodes returns a null root.
Expected<NodePtr, Error> parse_document(std::string_view text, const Limits& limits) {
  Parser parser;
  yaml_parser_set_input_string(&parser.p, reinterpret_cast<const unsigned char*>(text.data()), text.size());
  // The input is read as UTF-8 whatever its first bytes suggest.
  yaml_parser_set_encoding(&parser.p, YAML_UTF8_ENCODING);

  std::vector<Frame> stack;
  std::unordered_map<std::string, std::pair<NodePtr, Weight>> anchors;  // node and its expanded size
  NodePtr root;
  std::size_t documents = 0;
  std::size_t expanded = 0;        // nodes, aliases expanded
  std::size_t expanded_bytes = 0;  // scalar text, aliases expanded

  auto fail = [](std::string m) { return unexpected(Error{std::move(m)}); };

  // Hangs a finished node on its parent (or makes it the root). Returns an error text, or "".
  auto attach = [&](NodePtr node, Weight weight, const std::string& anchor) {
    // An anchor is recorded only when its node is finished, so an alias inside its own anchored
    // collection fails as an unknown anchor. Redefining an anchor replaces it for later aliases.
    if (!anchor.empty()) anchors[anchor] = {node, weight};
    if (stack.empty()) {
      root = std::move(node);
      return;
    }
    Frame& top = stack.back();
    top.weight += weight.nodes;
    top.bytes += weight.bytes;
    // Mapping children alternate: the first is held as pending_key, and the next pairs with it
    // into an entry.
    if (top.node->is_sequence()) {
      top.node->items.push_back(std::move(node));
    } else if (!top.pending_key) {
      top.pending_key = std::move(node);
    } else {
      top.node->entries.emplace_back(std::move(top.pending_key), std::move(node));
      top.pending_key.reset();
    }
  };

  for (;;) {
    // Each Event is released at the end of its loop pass.
    Event ev;
    if (!yaml_parser_parse(&parser.p, &ev.e)) {
      // Running out of memory throws as operator new would; any other parser error becomes the
      // returned error text.
      if (parser.p.error == YAML_MEMORY_ERROR) throw std::bad_alloc();
      return fail(parser_error(parser.p, limits.first_line));
    }
    ev.live = true;
    const yaml_mark_t mark = ev.e.start_mark;
    switch (ev.e.type) {
      case YAML_STREAM_END_EVENT:
        return root;
      case YAML_DOCUMENT_START_EVENT:
        // A second document in the stream is refused at its start.
        if (++documents > 1)
          return fail("expected a single document" + at(mark.line + limits.first_line, mark.column + 1));
        break;
      case YAML_SCALAR_EVENT: {
        if (++expanded > limits.max_expanded_nodes)
          return fail("document too large" + at(mark.line + limits.first_line, mark.column + 1));
        auto node = std::make_shared<Node>();
        node->kind = NodeKind::Scalar;
        const auto& s = ev.e.data.scalar;
        node->text.assign(reinterpret_cast<const char*>(s.value), s.length);
        // Plain and unspecified styles count as plain and single or double quotes as Quoted;
        // everything else, such as literal and folded, is Block.
        switch (s.style) {
          case YAML_PLAIN_SCALAR_STYLE:
          case YAML_ANY_SCALAR_STYLE:
            node->style = ScalarStyle::Plain;
            break;
          case YAML_SINGLE_QUOTED_SCALAR_STYLE:
          case YAML_DOUBLE_QUOTED_SCALAR_STYLE:
            node->style = ScalarStyle::Quoted;
            break;
          default:
            node->style = ScalarStyle::Block;
            break;
        }
        node->tag = tag_of(s.tag);
        node->line = mark.line + limits.first_line;
        node->column = mark.column + 1;
        std::string anchor = s.anchor != nullptr ? reinterpret_cast<const char*>(s.anchor) : "";
        const Weight w{1, node->text.size()};
        // A scalar's bytes count once here, and again for each alias that repeats it.
        if ((expanded_bytes += w.bytes) > limits.max_expanded_bytes) {
          return fail("document too large" + at(mark.line + limits.first_line, mark.column + 1));
        }
        attach(std::move(node), w, anchor);
        break;
      }
      case YAML_ALIAS_EVENT: {
        std::string name = reinterpret_cast<const char*>(ev.e.data.alias.anchor);
        auto it = anchors.find(name);
        if (it == anchors.end())
          return fail("unknown anchor" + at(mark.line + limits.first_line, mark.column + 1));
        // An alias adds its anchor's full expanded size. With max_expanded_nodes 10000 and an
        // anchored list of 3000 nodes, the list and two aliases reach 9000, and a third alias
        // fails at 12000. A single anchor over the limit fails before the totals are touched.
        const Weight w = it->second.second;
        if (w.nodes > limits.max_expanded_nodes || (expanded += w.nodes) > limits.max_expanded_nodes ||
            w.bytes > limits.max_expanded_bytes || (expanded_bytes += w.bytes) > limits.max_expanded_bytes) {
          return fail("document too large: aliases expand beyond the limit" +
                      at(mark.line + limits.first_line, mark.column + 1));
        }
        // The anchor's stored node is attached again and its weight joins the parent's, so nested
        // aliases multiply in the count just as they would when written out.
        attach(it->second.first, w, "");
        break;
      }
      case YAML_SEQUENCE_START_EVENT:
      case YAML_MAPPING_START_EVENT: {
        // Depth is the number of open collections: with max_depth 2, a third nested one fails.
        if (stack.size() >= limits.max_depth)
          return fail("nesting too deep" + at(mark.line + limits.first_line, mark.column + 1));
        // A collection counts as one node at its start; its children count as they arrive.
        if (++expanded > limits.max_expanded_nodes)
          return fail("document too large" + at(mark.line + limits.first_line, mark.column + 1));
        bool seq = ev.e.type == YAML_SEQUENCE_START_EVENT;
        auto node = std::make_shared<Node>();
        node->kind = seq ? NodeKind::Sequence : NodeKind::Mapping;
        const yaml_char_t* tag = seq ? ev.e.data.sequence_start.tag : ev.e.data.mapping_start.tag;
        const yaml_char_t* anchor = seq ? ev.e.data.sequence_start.anchor : ev.e.data.mapping_start.anchor;
        node->tag = tag_of(tag);
        node->line = mark.line + limits.first_line;
        node->column = mark.column + 1;
        Frame f;
        f.node = std::move(node);
        if (anchor != nullptr) f.anchor = reinterpret_cast<const char*>(anchor);
        stack.push_back(std::move(f));
        break;
      }
      case YAML_SEQUENCE_END_EVENT:
      case YAML_MAPPING_END_EVENT: {
        // An end with no open frame is refused instead of popping an empty stack.
        if (stack.empty())
          return fail("unbalanced collection" + at(mark.line + limits.first_line, mark.column + 1));
        Frame f = std::move(stack.back());
        stack.pop_back();
        attach(std::move(f.node), Weight{f.weight, f.bytes}, f.anchor);
        break;
      }
      // Other events, such as stream start and document end, add nothing to the tree.
      default:
        break;
    }
  }
}

}  // namespace sorn::persona::yaml
