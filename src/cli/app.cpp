#include "cli/app.h"

#include <csignal>
#include <string>
#include <vector>

#include "cli/run.h"

namespace sorn::cli {

int main(int argc, char** argv) {
  // A closed standard output must come back as a write error, not end the process silently.
  std::signal(SIGPIPE, SIG_IGN);
  return guard_exceptions([&] {
    std::vector<std::string> args;
    args.reserve(static_cast<std::size_t>(argc > 0 ? argc : 0));
    for (int i = 0; i < argc; ++i) args.emplace_back(argv[i]);
    return run_from_args(args);
  });
}

}  // namespace sorn::cli
