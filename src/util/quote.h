#pragma once

#include <string>
#include <string_view>

namespace sorn {

// The quoted form messages use for values: "..." with \" \\ \t \r \n \0 escaped and \u{hex} for other
// non-printable characters (printable: Unicode letters, marks, numbers, punctuation, symbols, and the
// space separator). Bytes that are not valid UTF-8 are shown as \x{hh}.
std::string debug_quote(std::string_view s);

}  // namespace sorn
