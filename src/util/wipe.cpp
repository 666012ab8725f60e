#include "util/wipe.h"

#include <string.h>

namespace sorn {

void secure_wipe(void* p, std::size_t n) {
  if (p == nullptr || n == 0) return;
  // glibc's explicit_bzero is documented to survive dead-store elimination.
  explicit_bzero(p, n);
}

}  // namespace sorn
