#pragma once

#include <cstddef>

namespace sorn {

// Overwrites memory with zeros in a way the optimiser may not remove.
void secure_wipe(void* p, std::size_t n);

}  // namespace sorn
