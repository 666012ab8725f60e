// A command family declared once: each action is one row that names its subcommand, its help, the
// handler that runs it and its options, each bound to a field of the action's parameter record. The
// parser's definition, the conversion of the parse result into the record and the dispatch to the
// handler all follow from those rows:
//
//   const Family<ChannelsCmd>& family() {
//     static const Family<ChannelsCmd> f{
//         action<SearchArgs>("search", cmd_search_channels)
//             .about("Search channels by human-readable name")
//             .opt(&SearchArgs::query, Arg::option("query").help("Search query ...").required())
//             .opt(&SearchArgs::exact, Arg::flag("exact").help("Require an exact ..."))
//             .opt(&SearchArgs::limit, Arg::option("limit").help("Maximum number ..."), with_default),
//         ...};
//     return f;
//   }
//
// The field's type picks how its value is read and what the parser checks:
//   bool                              a flag (given or not)
//   std::string, std::optional<...>   the value as typed; left as it is when the option is absent
//   std::vector<std::string>          every value of a repeatable option, in command-line order
//   std::uint16_t ... std::int64_t    a number the parser has checked (U16, U32, U64, I64), also optional
//   std::optional<Uuid>               a UUID the parser has checked
//   an enum (or bool), with words     one of the words of a `Word` table, which become the possible values
// `with_default` makes the record's initial value the option's default: written into the help where it
// says "{default}", else given to the parser, which shows it as "[default: ...]". A default is thus
// written once, in the record, where the handler also finds it.
//
// The family's variant must have exactly one action per alternative; the compiler checks it.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "cli/args.h"
#include "cli/commands/family.h"

namespace sorn {
class Uuid;
}  // namespace sorn

namespace sorn::cli {

// A word of an enumerated option, the value it stands for, and its help in the long help's list.
template <class E>
struct Word {
  const char* name;
  E value;
  const char* help = "";
};

// The word of a value (the first, should two words stand for it).
template <class E, std::size_t N>
const char* word_of(const Word<E> (&words)[N], E value) {
  for (const auto& w : words) {
    if (w.value == value) return w.name;
  }
  return words[0].name;
}

// "Examples:" and the lines, two spaces in: the after-help of many actions.
std::string examples(std::initializer_list<const char*> lines);

struct WithDefault {};
inline constexpr WithDefault with_default{};

namespace detail {

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <class T>
struct Unwrapped {
  using type = T;
};
template <class T>
struct Unwrapped<std::optional<T>> {
  using type = T;
};

// How the parser sees a field of this type.
enum class Shape { Flag, Text, Repeated, U16, U32, U64, I64, Uuid };

template <class T, class... U>
constexpr bool one_of = (std::is_same_v<T, U> || ...);

template <class T>
constexpr Shape shape_of() {
  using V = typename Unwrapped<T>::type;
  static_assert(one_of<T, bool, std::vector<std::string>> ||
                    one_of<V, std::string, std::uint16_t, std::uint32_t, std::uint64_t, std::int64_t, Uuid>,
                "no reader for this field type");
  if (std::is_same_v<T, bool>) return Shape::Flag;
  if (std::is_same_v<T, std::vector<std::string>>) return Shape::Repeated;
  if (std::is_same_v<V, std::uint16_t>) return Shape::U16;
  if (std::is_same_v<V, std::uint32_t>) return Shape::U32;
  if (std::is_same_v<V, std::uint64_t>) return Shape::U64;
  if (std::is_same_v<V, std::int64_t>) return Shape::I64;
  if (std::is_same_v<V, Uuid>) return Shape::Uuid;
  return Shape::Text;
}

// Makes the argument what the field's type says: a flag, repeatable, or of a checked value type.
void shape(args::Arg& arg, Shape s);
// Records the default: in the help where it says "{default}", otherwise as the parser's default value.
void set_default(args::Arg& arg, const std::string& text);

// The readers; each leaves the field as it is when the argument is absent.
CliResult<void> read(const args::Matches& m, const std::string& id, bool& out);
CliResult<void> read(const args::Matches& m, const std::string& id, std::string& out);
CliResult<void> read(const args::Matches& m, const std::string& id, std::optional<std::string>& out);
CliResult<void> read(const args::Matches& m, const std::string& id, std::vector<std::string>& out);
CliResult<void> read(const args::Matches& m, const std::string& id, std::uint16_t& out);
CliResult<void> read(const args::Matches& m, const std::string& id, std::optional<std::uint16_t>& out);
CliResult<void> read(const args::Matches& m, const std::string& id, std::uint32_t& out);
CliResult<void> read(const args::Matches& m, const std::string& id, std::optional<std::uint32_t>& out);
CliResult<void> read(const args::Matches& m, const std::string& id, std::uint64_t& out);
CliResult<void> read(const args::Matches& m, const std::string& id, std::optional<std::uint64_t>& out);
CliResult<void> read(const args::Matches& m, const std::string& id, std::int64_t& out);
CliResult<void> read(const args::Matches& m, const std::string& id, std::optional<std::int64_t>& out);
CliResult<void> read(const args::Matches& m, const std::string& id, std::optional<Uuid>& out);

std::string text_of(const std::string& v);
std::string text_of(std::uint16_t v);
std::string text_of(std::uint32_t v);
std::string text_of(std::uint64_t v);
std::string text_of(std::int64_t v);

CliError missing(const std::string& id);
CliError no_subcommand();
CliError unknown_subcommand(const std::string& name);

template <class... R>
struct Records {};
template <class... L>
struct Concat;
template <>
struct Concat<> {
  using type = Records<>;
};
template <class... A>
struct Concat<Records<A...>> {
  using type = Records<A...>;
};
template <class... A, class... B, class... Rest>
struct Concat<Records<A...>, Records<B...>, Rest...> {
  using type = typename Concat<Records<A..., B...>, Rest...>::type;
};

template <class T, class... Ts>
constexpr std::size_t count_of = (std::size_t{0} + ... + std::size_t{std::is_same_v<T, Ts>});

template <class Cmd, class List>
struct Covers;
template <class... Alt, class... R>
struct Covers<std::variant<Alt...>, Records<R...>> {
  static constexpr bool value = sizeof...(Alt) == sizeof...(R) && ((count_of<Alt, R...> == 1) && ...);
};

template <class T, class Variant>
struct IndexIn;
template <class T, class... Alt>
struct IndexIn<T, std::variant<Alt...>> {
  static constexpr std::size_t value = [] {
    constexpr bool hits[] = {std::is_same_v<T, Alt>...};
    for (std::size_t i = 0; i < sizeof...(Alt); ++i) {
      if (hits[i]) return i;
    }
    return sizeof...(Alt);
  }();
};

}  // namespace detail

// One action. The setters are for the declaration's chain of calls on a temporary.
template <class R>
class Action {
 public:
  using Records = detail::Records<R>;

  // The handler runs with the relay client (most actions), also with the output format, or locally
  // without a client (`pack`).
  template <class H>
  Action(std::string name, H handler) : command_(std::move(name)) {
    if constexpr (std::is_invocable_r_v<CliResult<void>, const H&, const client::SornClient&, const R&,
                                        OutputFormat>) {
      run_ = [handler](const client::SornClient* c, const R& r, OutputFormat f) { return handler(*c, r, f); };
    } else if constexpr (std::is_invocable_r_v<CliResult<void>, const H&, const client::SornClient&,
                                               const R&>) {
      run_ = [handler](const client::SornClient* c, const R& r, OutputFormat) { return handler(*c, r); };
    } else {
      static_assert(std::is_invocable_r_v<CliResult<void>, const H&, const R&>,
                    "a handler takes (client, record), (client, record, format) or (record)");
      needs_client_ = false;
      run_ = [handler](const client::SornClient*, const R& r, OutputFormat) { return handler(r); };
    }
  }

  Action&& about(std::string v) && {
    command_.about(std::move(v));
    return std::move(*this);
  }
  Action&& long_about(std::string v) && {
    command_.long_about(std::move(v));
    return std::move(*this);
  }
  Action&& after_help(std::string v) && {
    command_.after_help(std::move(v));
    return std::move(*this);
  }

  // An option, flag or positional, read into the field (a member pointer, or `nested(...)`).
  template <class Field>
  Action&& opt(Field field, args::Arg arg) && {
    using T = std::remove_cvref_t<std::invoke_result_t<Field&, R&>>;
    detail::shape(arg, detail::shape_of<T>());
    bind(std::move(arg), [field](const args::Matches& m, const std::string& id, R& r) {
      return detail::read(m, id, std::invoke(field, r));
    });
    return std::move(*this);
  }

  // The same, with the record's initial value as the default.
  template <class Field>
  Action&& opt(Field field, args::Arg arg, WithDefault) && {
    using T = std::remove_cvref_t<std::invoke_result_t<Field&, R&>>;
    static_assert(!detail::IsOptional<T>::value, "a default needs a field that always has a value");
    R initial{};
    detail::set_default(arg, detail::text_of(std::invoke(field, initial)));
    return std::move(*this).opt(std::move(field), std::move(arg));
  }

  // An option whose value is one of the words; the field is their enum (or bool), or an optional of it.
  template <class Field, class E, std::size_t N>
  Action&& opt(Field field, args::Arg arg, const Word<E> (&words)[N]) && {
    using T = std::remove_cvref_t<std::invoke_result_t<Field&, R&>>;
    static_assert(std::is_same_v<typename detail::Unwrapped<T>::type, E>,
                  "the words are of the field's type");
    std::vector<args::PossibleValue> names;
    for (const auto& w : words) names.push_back({w.name, w.help});
    arg.possible_values(std::move(names));
    const std::span<const Word<E>> table(words);
    bind(std::move(arg), [field, table](const args::Matches& m, const std::string& id, R& r) {
      const std::string* v = m.value(id);
      for (const auto& w : table) {
        if (v && *v == w.name) {
          std::invoke(field, r) = w.value;
          break;
        }
      }
      return CliResult<void>{};
    });
    return std::move(*this);
  }

  template <class Field, class E, std::size_t N>
  Action&& opt(Field field, args::Arg arg, const Word<E> (&words)[N], WithDefault) && {
    R initial{};
    detail::set_default(arg, word_of(words, std::invoke(field, initial)));
    return std::move(*this).opt(std::move(field), std::move(arg), words);
  }

  // Used by Family.
  const args::Command& command() const { return command_; }
  CliResult<R> convert(const args::Matches& m) const {
    R r{};
    for (const auto& b : readers_) {
      if (b.required && !m.contains(b.id)) return unexpected(detail::missing(b.id));
      if (auto ok = b.read(m, b.id, r); !ok) return unexpected(std::move(ok).error());
    }
    return r;
  }
  CliResult<void> run(const client::SornClient* client, const R& r, OutputFormat format) const {
    return run_(client, r, format);
  }
  bool needs_client() const { return needs_client_; }

 private:
  struct Reader {
    std::string id;
    bool required = false;
    std::function<CliResult<void>(const args::Matches&, const std::string&, R&)> read;
  };

  template <class F>
  void bind(args::Arg arg, F read) {
    readers_.push_back(Reader{arg.id_, arg.required_, std::move(read)});
    command_.arg(std::move(arg));
  }

  args::Command command_;
  std::vector<Reader> readers_;
  std::function<CliResult<void>(const client::SornClient*, const R&, OutputFormat)> run_;
  bool needs_client_ = true;
};

// The row of one action: `action<Record>("name", handler)`.
template <class R, class H>
Action<R> action(std::string name, H handler) {
  return Action<R>(std::move(name), std::move(handler));
}

// A field inside a field: nested(&StatusArgs::status, &StatusOptions::root).
template <class R, class M, class T>
auto nested(M R::*outer, T M::*inner) {
  return [outer, inner](R& r) -> T& { return (r.*outer).*inner; };
}

// A subcommand that groups actions (`repos protect ...`): it needs one of them, and shows its help when
// given nothing.
template <class... R>
class Group {
 public:
  using Records = detail::Records<R...>;

  Group(std::string name, std::string about, Action<R>&&... actions)
      : command_(std::move(name)), actions_(std::move(actions)...) {
    command_.about(std::move(about)).subcommand_required().help_on_nothing();
    std::apply([&](const auto&... a) { (command_.subcommand(a.command()), ...); }, actions_);
  }

  const args::Command& command() const { return command_; }
  std::tuple<Action<R>...>& actions() { return actions_; }

 private:
  args::Command command_;
  std::tuple<Action<R>...> actions_;
};

template <class... R>
Group<R...> group(std::string name, std::string about, Action<R>&&... actions) {
  return Group<R...>(std::move(name), std::move(about), std::move(actions)...);
}

// A family: its actions (and groups of actions), in the order help lists them. Cmd is a std::variant of
// the actions' records.
template <class Cmd>
class Family {
 public:
  template <class... Parts>
  explicit Family(Parts&&... parts) {
    static_assert((std::is_rvalue_reference_v<Parts&&> && ...), "a family takes its rows as temporaries");
    static_assert(
        detail::Covers<Cmd,
                       typename detail::Concat<typename std::remove_cvref_t<Parts>::Records...>::type>::value,
        "every record of the family's variant has exactly one action");
    runs_.resize(std::variant_size_v<Cmd>);
    (add(nodes_, std::move(parts)), ...);
  }

  // Adds the subcommands under the family's command.
  void define(args::Command& cmd) const {
    for (const auto& n : nodes_) cmd.subcommand(n.command);
  }

  // The record of the chosen action.
  CliResult<Cmd> convert(const args::Matches& m) const { return convert_in(nodes_, m); }

  // Whether the chosen action needs the relay client (all but the local ones).
  bool needs_client(const Cmd& cmd) const { return runs_[cmd.index()].needs_client; }

  // Runs the chosen action's handler; client may be null for an action that needs none.
  CliResult<void> run(const client::SornClient* client, const Cmd& cmd, OutputFormat format) const {
    return runs_[cmd.index()].run(client, cmd, format);
  }

 private:
  struct Node {
    args::Command command;
    std::function<CliResult<Cmd>(const args::Matches&)> convert;  // an action
    std::vector<Node> children;                                   // a group
  };
  struct Run {
    std::function<CliResult<void>(const client::SornClient*, const Cmd&, OutputFormat)> run;
    bool needs_client = true;
  };

  template <class R>
  void add(std::vector<Node>& nodes, Action<R>&& action) {
    auto a = std::make_shared<const Action<R>>(std::move(action));
    runs_[detail::IndexIn<R, Cmd>::value] =
        Run{[a](const client::SornClient* c, const Cmd& cmd, OutputFormat f) {
              return a->run(c, std::get<R>(cmd), f);
            },
            a->needs_client()};
    nodes.push_back(Node{a->command(),
                         [a](const args::Matches& m) -> CliResult<Cmd> {
                           auto r = a->convert(m);
                           if (!r) return unexpected(std::move(r).error());
                           return Cmd(std::in_place_type<R>, std::move(*r));
                         },
                         {}});
  }

  template <class... R>
  void add(std::vector<Node>& nodes, Group<R...>&& group) {
    Node n{group.command(), nullptr, {}};
    std::apply([&](auto&... a) { (add(n.children, std::move(a)), ...); }, group.actions());
    nodes.push_back(std::move(n));
  }

  static CliResult<Cmd> convert_in(const std::vector<Node>& nodes, const args::Matches& m) {
    const std::string& name = m.subcommand_name();
    if (name.empty() || !m.subcommand()) return unexpected(detail::no_subcommand());
    for (const auto& n : nodes) {
      if (n.command.name() != name) continue;
      return n.convert ? n.convert(*m.subcommand()) : convert_in(n.children, *m.subcommand());
    }
    return unexpected(detail::unknown_subcommand(name));
  }

  std::vector<Node> nodes_;
  std::vector<Run> runs_;
};

}  // namespace sorn::cli
