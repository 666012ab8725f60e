/*
 * Out-of-line helpers for the action rows: shaping a parser argument after its field's type,
 * recording a default, reading parsed values into record fields, rendering defaults as text and
 * building usage errors. Action::opt calls shape and set_default once, while the family is
 * declared. Action::convert then calls the matching read for each bound field in declaration
 * order, and raises missing when a required id is absent. Family::convert_in uses no_subcommand
 * and unknown_subcommand when the parse result names no known action.
 */
#include "cli/actions.h"

#include <string>

#include "nostr/uuid.h"

namespace sorn::cli {

// Each line gets a newline and two spaces in front, so {"a", "b"} gives "Examples:\n  a\n  b".
// With no lines the result is just "Examples:".
std::string examples(std::initializer_list<const char*> lines) {
  std::string s = "Examples:";
  for (const char* l : lines) {
    s += "\n  ";
    s += l;
  }
  return s;
}

namespace detail {

// Flag clears takes_value_, so the parser expects nothing after the flag. Text sets no value type
// and leaves the argument as it was declared.
void shape(args::Arg& arg, Shape s) {
  switch (s) {
    case Shape::Flag:
      arg.takes_value_ = false;
      break;
    case Shape::Repeated:
      arg.repeatable();
      break;
    case Shape::U16:
      arg.type(args::ValueType::U16);
      break;
    case Shape::U32:
      arg.type(args::ValueType::U32);
      break;
    case Shape::U64:
      arg.type(args::ValueType::U64);
      break;
    case Shape::I64:
      arg.type(args::ValueType::I64);
      break;
    case Shape::Uuid:
      arg.type(args::ValueType::Uuid);
      break;
    case Shape::Text:
      break;
  }
}

// Only the first "{default}" is replaced. When the mark is present the parser gets no default
// value, so the help does not also show "[default: ...]". For example, "At most {default} rows"
// with "25" becomes "At most 25 rows".
void set_default(args::Arg& arg, const std::string& text) {
  static constexpr std::string_view kMark = "{default}";
  if (const auto at = arg.help_.find(kMark); at != std::string::npos) {
    arg.help_.replace(at, kMark.size(), text);
  } else {
    arg.default_value(text);
  }
}

namespace {

// The parser has checked the value against the type it was given.
template <class T, class Get>
CliResult<void> read_number(T& out, Get get) {
  // When the argument is absent, get() is empty and the field keeps the record's initial value.
  // There is no error path, because the parser has already checked the number against the
  // argument's type.
  if (auto v = get()) out = *v;
  return {};
}

}  // namespace

CliResult<void> read(const args::Matches& m, const std::string& id, bool& out) {
  // This only ever sets the field to true. An absent flag keeps the record's initial value, so a
  // field that starts as true stays true.
  if (m.flag(id)) out = true;
  return {};
}

CliResult<void> read(const args::Matches& m, const std::string& id, std::string& out) {
  if (const auto* v = m.value(id)) out = *v;
  return {};
}

CliResult<void> read(const args::Matches& m, const std::string& id, std::optional<std::string>& out) {
  if (const auto* v = m.value(id)) out = *v;
  return {};
}

CliResult<void> read(const args::Matches& m, const std::string& id, std::vector<std::string>& out) {
  // The whole vector is replaced with every value, in command-line order. When the option is
  // absent the vector is left untouched.
  if (m.contains(id)) out = m.values(id);
  return {};
}

CliResult<void> read(const args::Matches& m, const std::string& id, std::uint16_t& out) {
  return read_number(out, [&] { return m.get_u16(id); });
}
CliResult<void> read(const args::Matches& m, const std::string& id, std::optional<std::uint16_t>& out) {
  return read_number(out, [&] { return m.get_u16(id); });
}
CliResult<void> read(const args::Matches& m, const std::string& id, std::uint32_t& out) {
  return read_number(out, [&] { return m.get_u32(id); });
}
CliResult<void> read(const args::Matches& m, const std::string& id, std::optional<std::uint32_t>& out) {
  return read_number(out, [&] { return m.get_u32(id); });
}
CliResult<void> read(const args::Matches& m, const std::string& id, std::uint64_t& out) {
  return read_number(out, [&] { return m.get_u64(id); });
}
CliResult<void> read(const args::Matches& m, const std::string& id, std::optional<std::uint64_t>& out) {
  return read_number(out, [&] { return m.get_u64(id); });
}
CliResult<void> read(const args::Matches& m, const std::string& id, std::int64_t& out) {
  return read_number(out, [&] { return m.get_i64(id); });
}
CliResult<void> read(const args::Matches& m, const std::string& id, std::optional<std::int64_t>& out) {
  return read_number(out, [&] { return m.get_i64(id); });
}

// This is the only reader that can fail. The text is parsed again with Uuid::parse to get the
// value, and any failure becomes a usage error that carries Uuid::parse's message.
CliResult<void> read(const args::Matches& m, const std::string& id, std::optional<Uuid>& out) {
  const auto* v = m.value(id);
  if (!v) return {};
  auto u = Uuid::parse(*v);
  if (!u) return unexpected(CliError::usage("invalid UUID: " + u.error()));
  out = *u;
  return {};
}

// These render a record's initial value for with_default. Numbers use std::to_string, so a
// uint32_t of 25 becomes "25".
std::string text_of(const std::string& v) { return v; }
std::string text_of(std::uint16_t v) { return std::to_string(v); }
std::string text_of(std::uint32_t v) { return std::to_string(v); }
std::string text_of(std::uint64_t v) { return std::to_string(v); }
std::string text_of(std::int64_t v) { return std::to_string(v); }

// The message ends with the argument's id as declared, for example "path".
CliError missing(const std::string& id) {
  return CliError::usage("the following required argument was not provided: " + id);
}
CliError no_subcommand() { return CliError::usage("a subcommand is required but one was not provided"); }
CliError unknown_subcommand(const std::string& name) {
  return CliError::usage("the subcommand '" + name + "' wasn't recognized");
}

}  // namespace detail
}  // namespace sorn::cli
