// A small YAML document tree read through libyaml's event interface, and the scalar resolution that
// persona files use. libyaml only tokenises; what a plain scalar means (null, boolean, integer, float,
// text) is decided here, so that the rules are exactly ours and not those of some schema default.
//
// Aliases share the anchored node instead of copying it, and the reader refuses documents that nest
// deeper than a fixed depth or whose expanded size (every alias counted as the whole node it names, in
// nodes and in bytes of text) passes a fixed bound: no input within the frontmatter size limit can exhaust
// the stack or memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/expected.h"

namespace sorn::persona::yaml {

enum class NodeKind { Scalar, Sequence, Mapping };

// Plain scalars are resolved; quoted and block scalars are always text unless a core tag says otherwise.
enum class ScalarStyle { Plain, Quoted, Block };

// The tag written on a node. The core types decide how a scalar is read; any other tag is looked through.
enum class Tag { None, Str, Null, Bool, Int, Float, NonSpecific, Other };

struct Node;
using NodePtr = std::shared_ptr<const Node>;

struct Node {
  NodeKind kind = NodeKind::Scalar;
  ScalarStyle style = ScalarStyle::Plain;
  Tag tag = Tag::None;
  std::size_t line = 0;  // 1-based position of the node's start
  std::size_t column = 0;
  std::string text;                                  // scalars
  std::vector<NodePtr> items;                        // sequences
  std::vector<std::pair<NodePtr, NodePtr>> entries;  // mappings, in document order

  bool is_scalar() const { return kind == NodeKind::Scalar; }
  bool is_sequence() const { return kind == NodeKind::Sequence; }
  bool is_mapping() const { return kind == NodeKind::Mapping; }
};

struct Limits {
  std::size_t max_depth = 64;
  // Nodes in the document with every alias expanded. Generous for any hand-written frontmatter.
  std::size_t max_expanded_nodes = 250000;
  // Bytes of scalar text with every alias expanded: what a reader that copies each value would hold.
  // Without aliases a document cannot exceed its own length, so this only stops alias fan-out.
  std::size_t max_expanded_bytes = 4u << 20;
  // The line of the file on which the text starts: positions in errors and nodes count lines of the
  // file (a frontmatter starts on line 2, after its opening "---").
  std::size_t first_line = 1;
};

struct Error {
  std::string message;
};

// Reads text as a YAML stream holding at most one document. No document (empty text, or only white
// space and comments) gives a null pointer; a second document is an error.
Expected<NodePtr, Error> parse_document(std::string_view text, const Limits& limits = {});

enum class ScalarType { Null, Bool, Int, Float, String };

struct Resolved {
  ScalarType type = ScalarType::String;
  bool empty = false;           // Null: nothing was written (as opposed to ~ or null)
  bool boolean = false;         // Bool
  bool negative = false;        // Int: sign
  bool fits_u64 = false;        // Int: the magnitude fits 64 bits
  std::uint64_t magnitude = 0;  // Int
  double number = 0;            // Int (converted) and Float
};

// What a scalar node stands for. Plain scalars: null (nothing, ~, null, Null, NULL), booleans (true,
// True, TRUE, false, False, FALSE), integers (decimal without leading zero, 0x, 0o, 0b; optional sign),
// floats (decimal fraction or exponent forms, .inf, .nan in their three spellings). Everything else,
// and every quoted or block scalar, is text. A core tag (!!str, !!bool, ...) forces its type where the
// text fits it.
Resolved resolve_scalar(const Node& n);

// A short description of a node for type errors: `string "yes"`, `integer 5`, `sequence`, ...
std::string describe(const Node& n);

// " at line L column C"
std::string position(const Node& n);

}  // namespace sorn::persona::yaml
