// Overload{f, g, ...}: one visitor made of several lambdas, for std::visit over a command's records.
#pragma once

namespace sorn::cli {

template <class... Fs>
struct Overload : Fs... {
  using Fs::operator()...;
};
template <class... Fs>
Overload(Fs...) -> Overload<Fs...>;

}  // namespace sorn::cli
