// Memory pages of large blocks.
#pragma once

#include <cstddef>

namespace sorn::pages {

// Asks the kernel to back the whole 2 MiB units inside a block with huge pages, where it offers them on
// request (Linux's transparent huge pages in "madvise" mode): a reply of tens of megabytes then costs tens
// of page faults instead of thousands. A hint only; blocks under 4 MiB are left alone.
void advise_huge(void* p, std::size_t n);

}  // namespace sorn::pages
