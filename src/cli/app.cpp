#include "cli/app.h"

#include <malloc.h>

#include <csignal>
#include <string>
#include <vector>

#include "cli/run.h"

namespace sorn::cli {

int main(int argc, char** argv) {
  // A closed standard output must come back as a write error, not end the process silently.
  std::signal(SIGPIPE, SIG_IGN);
  // Blocks of 8 MiB and more (a large reply's text, its tape) are mapped, and given back whole when freed.
  // Left to itself, glibc raises its threshold for mapping to the size of each large block freed, and a
  // command that reads large replies in turn then keeps the pages of the earlier ones in its heap. Smaller
  // blocks stay in the heap, where a growing one can take the room after it.
  mallopt(M_MMAP_THRESHOLD, 8 * 1024 * 1024);
  return guard_exceptions([&] {
    std::vector<std::string> args;
    args.reserve(static_cast<std::size_t>(argc > 0 ? argc : 0));
    for (int i = 0; i < argc; ++i) args.emplace_back(argv[i]);
    return run_from_args(args);
  });
}

}  // namespace sorn::cli
