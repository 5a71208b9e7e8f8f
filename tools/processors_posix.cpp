#include <sched.h>
#include <unistd.h>

#include <memory>

#include "tools/processors.h"

namespace halvorn::cli {

size_t UsableProcessors() {
  // The affinity mask is sized for the processors the system may bring
  // online, which can exceed the fixed cpu_set_t.
  const long configured = ::sysconf(_SC_NPROCESSORS_CONF);
  const size_t processors = configured > 0 ? static_cast<size_t>(configured) : 1;
  const auto free = [](cpu_set_t* set) { CPU_FREE(set); };
  const std::unique_ptr<cpu_set_t, decltype(free)> set(CPU_ALLOC(processors), free);
  if (set == nullptr) return 1;
  const size_t bytes = CPU_ALLOC_SIZE(processors);
  if (::sched_getaffinity(0, bytes, set.get()) != 0) return 1;
  const int usable = CPU_COUNT_S(bytes, set.get());
  return usable > 0 ? static_cast<size_t>(usable) : 1;
}

}  // namespace halvorn::cli
