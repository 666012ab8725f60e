// A small expected<T, E>: errors are values in sorn, and no exception crosses a component boundary.
#pragma once

#include <cassert>
#include <type_traits>
#include <utility>
#include <variant>

namespace sorn {

template <class E>
struct Unexpected {
  E error;
};

template <class E>
Unexpected<std::decay_t<E>> unexpected(E&& e) {
  return Unexpected<std::decay_t<E>>{std::forward<E>(e)};
}

template <class T, class E>
class [[nodiscard]] Expected {
 public:
  using value_type = T;
  using error_type = E;

  template <class U = T, std::enable_if_t<std::is_constructible_v<T, U&&>, int> = 0>
  Expected(U&& v) : v_(std::in_place_index<0>, std::forward<U>(v)) {}
  template <class G, std::enable_if_t<std::is_constructible_v<E, G&&>, int> = 0>
  Expected(Unexpected<G> u) : v_(std::in_place_index<1>, std::move(u.error)) {}

  // Copies build the held value in place: std::variant's own copy constructor (libstdc++ 12) mishandles
  // a copy that throws when both sides are strings or vectors (see json::Value).
  Expected(const Expected& o)
    requires(std::is_copy_constructible_v<T> && std::is_copy_constructible_v<E>)
      : v_(o.has_value() ? std::variant<T, E>(std::in_place_index<0>, std::get<0>(o.v_))
                         : std::variant<T, E>(std::in_place_index<1>, std::get<1>(o.v_))) {}
  Expected& operator=(const Expected& o)
    requires(std::is_copy_constructible_v<T> && std::is_copy_constructible_v<E>)
  {
    if (this != &o) *this = Expected(o);
    return *this;
  }
  Expected(Expected&&) = default;
  Expected& operator=(Expected&&) = default;

  bool has_value() const { return v_.index() == 0; }
  explicit operator bool() const { return has_value(); }

  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  E& error() & { return std::get<1>(v_); }
  const E& error() const& { return std::get<1>(v_); }
  E&& error() && { return std::get<1>(std::move(v_)); }

 private:
  std::variant<T, E> v_;
};

template <class E>
class [[nodiscard]] Expected<void, E> {
 public:
  using value_type = void;
  using error_type = E;

  Expected() = default;
  template <class G, std::enable_if_t<std::is_constructible_v<E, G&&>, int> = 0>
  Expected(Unexpected<G> u) : err_(std::move(u.error)), ok_(false) {}

  bool has_value() const { return ok_; }
  explicit operator bool() const { return ok_; }
  struct Unit {};
  void value() const {}
  // A reference, so that SORN_TRY's std::move on it is not a pessimising move of a temporary.
  const Unit& operator*() const {
    static constexpr Unit unit{};
    return unit;
  }

  E& error() & { return err_; }
  const E& error() const& { return err_; }
  E&& error() && { return std::move(err_); }

 private:
  E err_{};
  bool ok_ = true;
};

}  // namespace sorn

// SORN_TRY(expr): evaluates to the value of a successful Expected, or returns its error from
// the enclosing function (converted to that function's error type where a conversion exists).
#define SORN_TRY(...)                                                \
  ({                                                                 \
    auto&& sorn_try_result_ = (__VA_ARGS__);                         \
    if (!sorn_try_result_) {                                         \
      return ::sorn::unexpected(std::move(sorn_try_result_).error()); \
    }                                                                \
    std::move(*sorn_try_result_);                                    \
  })
