#include "cli/app.h"

#include <cstdio>

namespace sorn::cli {

int main(int, char**) {
  std::fputs("sorn: command-line client of Sorn\n", stdout);
  return 0;
}

}  // namespace sorn::cli
