// `sorn pack validate` and `sorn pack inspect`: local checks of a persona pack folder. They run before
// any key is read or any client exists, and need neither.
#pragma once

#include <string>
#include <string_view>

#include "cli/error.h"

namespace sorn::persona {
struct ResolvedPack;
}

namespace sorn::cli::commands::pack {

// Issue lines on standard error, the verdict on standard output.
CliResult<void> cmd_validate(const std::string& path);
// The pack's effective configuration on standard output. Output is handed over in pieces as it is made,
// so memory does not grow with its length.
CliResult<void> cmd_inspect(const std::string& path);

// The inspect report of a resolved pack.
std::string render_inspect(const persona::ResolvedPack& pack);

}  // namespace sorn::cli::commands::pack
