// Fetching a library's own machine code ahead of a call that follows a pause.
#pragma once

#include <span>

// Built for x86 ELF objects, where its gain was measured; elsewhere the fetch
// does nothing.
#if defined(__ELF__) && (defined(__x86_64__) || defined(__i386__))
#define HALVORN_PREFETCHES_OWN_CODE 1
#else
#define HALVORN_PREFETCHES_OWN_CODE 0
#endif

namespace halvorn {

// After a pause the library's code has most likely left the CPU caches, and
// the processor fetches it line by line as the call runs into each line,
// waiting on memory every time. This asks for all of it at once, so that the
// fetches overlap one another and the system calls that follow. A call that
// comes soon after the previous one skips it: its code is still cached.
void PrefetchOwnCodeAfterPause();

// The executable segment of the object this is linked into; empty where the
// fetch does nothing.
std::span<const char> OwnCode();

}  // namespace halvorn
