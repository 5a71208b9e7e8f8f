// The threads' report buffers: one pool for the process, behind a lock, and a
// slot in each thread that takes a buffer from the pool at the thread's first
// call and gives it back when the thread ends. Only a thread's first call
// takes the lock or allocates.
#include "exifreport/thread_report.h"

#include <mutex>
#include <new>
#include <type_traits>
#include <utility>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace halvorn::exif {
namespace {

struct PooledText {
  ReportText text;
  PooledText* nextMade;  // the buffer the pool made before this one
  bool held;             // by a thread that has not ended
};

#if defined(_WIN32)
// Taken when a thread ends, under the system's loader lock: a lock of the
// system's own, which needs no set-up and no library beside the system.
class PoolLock {
 public:
  void lock() noexcept { AcquireSRWLockExclusive(&lock_); }
  void unlock() noexcept { ReleaseSRWLockExclusive(&lock_); }

 private:
  SRWLOCK lock_ = SRWLOCK_INIT;
};
#else
using PoolLock = std::mutex;
#endif

// Every buffer made, held or idle, is in one list. A thread's first call
// takes the first idle one, so the list grows only to the most threads that
// held a buffer at once.
class Pool {
 public:
  // An idle buffer, or a new one; null when there is no memory for one.
  PooledText* Take() noexcept {
    {
      const std::lock_guard<PoolLock> guard(lock_);
      for (PooledText* buffer = made_; buffer != nullptr; buffer = buffer->nextMade) {
        if (!buffer->held) {
          buffer->held = true;
          return buffer;
        }
      }
    }
    auto* made = new (std::nothrow) PooledText;
    if (made == nullptr) return nullptr;
    made->held = true;
    const std::lock_guard<PoolLock> guard(lock_);
    made->nextMade = made_;
    if (!closed_) made_ = made;
    return made;
  }

  void GiveBack(PooledText* buffer) noexcept {
    const std::lock_guard<PoolLock> guard(lock_);
    if (closed_) {
      delete buffer;
    } else {
      buffer->held = false;
    }
  }

  // Frees the idle buffers, and the held ones too with `freeHeld`; from then
  // on a buffer is freed when its thread gives it back.
  void Close(bool freeHeld) noexcept {
    const std::lock_guard<PoolLock> guard(lock_);
    closed_ = true;
    for (PooledText* buffer = std::exchange(made_, nullptr); buffer != nullptr;) {
      PooledText* const next = buffer->nextMade;
      if (freeHeld || !buffer->held) delete buffer;
      buffer = next;
    }
  }

 private:
  PoolLock lock_;
  PooledText* made_ = nullptr;
  bool closed_ = false;
};

// Threads still running while the process ends give their buffers back after
// the pool is closed: it is never destroyed.
static_assert(std::is_trivially_destructible_v<Pool>);
constinit Pool pool;

#if defined(_WIN32)

// The slot is a TLS index of the system's, and a thread's buffer goes back in
// the library's thread-detach notification, not in the destructor of a
// thread_local object: the system sends it for every thread that ends while
// the library is loaded, from the library's own entry point, and never once
// the library is gone.
DWORD slotIndex = TLS_OUT_OF_INDEXES;

PooledText* SlotBuffer() noexcept { return static_cast<PooledText*>(TlsGetValue(slotIndex)); }

bool KeepInSlot(PooledText* buffer) noexcept { return TlsSetValue(slotIndex, buffer) != FALSE; }

#else

// The runtime keeps the library loaded while a thread whose slot has a
// destructor to run lives on, so an unload finds every buffer given back.
struct ThreadSlot {
  PooledText* buffer = nullptr;
  ~ThreadSlot() {
    if (buffer != nullptr) pool.GiveBack(buffer);
  }
};
thread_local ThreadSlot slot;

PooledText* SlotBuffer() noexcept { return slot.buffer; }

bool KeepInSlot(PooledText* buffer) noexcept {
  slot.buffer = buffer;
  return true;
}

// At the unload, or as the process ends: threads still running then keep
// their buffers.
struct PoolCloser {
  ~PoolCloser() { pool.Close(false); }
} closer;

#endif

}  // namespace

ReportText* ThreadReportText() noexcept {
  PooledText* buffer = SlotBuffer();
  if (buffer == nullptr) {
    buffer = pool.Take();
    if (buffer == nullptr) return nullptr;
    if (!KeepInSlot(buffer)) {
      pool.GiveBack(buffer);
      return nullptr;
    }
  }
  return &buffer->text;
}

}  // namespace halvorn::exif

#if defined(_WIN32)
// The library's entry point, which the C runtime calls after its own set-up.
// Without a TLS index for the slots the library does not load. At the
// process's end (`reserved` not null) the other threads are gone, perhaps in
// the middle of a call, and the system takes all memory: nothing is freed.
// At an unload every buffer goes, held or not: no result is read once the
// library is gone.
extern "C" BOOL WINAPI DllMain(HANDLE, DWORD reason, LPVOID reserved) {
  using namespace halvorn::exif;
  switch (reason) {
    case DLL_PROCESS_ATTACH:
      slotIndex = TlsAlloc();
      return slotIndex != TLS_OUT_OF_INDEXES;
    case DLL_THREAD_DETACH:
      if (PooledText* buffer = SlotBuffer()) pool.GiveBack(buffer);
      break;
    case DLL_PROCESS_DETACH:
      if (reserved == nullptr && slotIndex != TLS_OUT_OF_INDEXES) {
        pool.Close(true);
        TlsFree(slotIndex);
      }
      break;
    default:
      break;
  }
  return TRUE;
}
#endif
