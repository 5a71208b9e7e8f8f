// How many threads a batch can keep busy.
#pragma once

#include <cstddef>

namespace halvorn::cli {

// The processors this process may run on (its affinity, not all the
// machine has); at least 1.
size_t UsableProcessors();

}  // namespace halvorn::cli
