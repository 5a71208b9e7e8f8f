// Items worked on by several threads and handed on in the order they came.
// A window of a few items a worker bounds the memory: the one who adds items
// waits while the window is full, until half of it is delivered, so that it
// wakes once for many items. Each item is delivered by one thread at a time,
// once it and every item before it are done, so delivery needs no lock of its
// own. With one worker nothing runs on another thread: each item is worked on
// and delivered as it is added.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace halvorn::cli {

template <typename Item>
class OrderedPipeline {
 public:
  using Work = std::function<void(Item&)>;
  // False stops the run: no later item is delivered, nor worked on.
  using Deliver = std::function<bool(Item&)>;

  // `work` and `deliver` outlive the pipeline.
  OrderedPipeline(size_t workers, const Work& work, const Deliver& deliver)
      : work_(work), deliver_(deliver), slots_(workers > 1 ? workers * kWindowPerWorker : 1) {
    for (size_t i = 0; i < workers && workers > 1; ++i) {
      try {
        threads_.emplace_back([this] { WorkUntilClosed(); });
      } catch (const std::system_error&) {
        break;  // the threads made so far do the work
      }
    }
  }
  OrderedPipeline(const OrderedPipeline&) = delete;
  OrderedPipeline& operator=(const OrderedPipeline&) = delete;

  ~OrderedPipeline() {
    Drain();
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
    }
    workAdded_.notify_all();
    for (std::thread& thread : threads_) thread.join();
  }

  // The item to fill next, once the window has room for it; null once the
  // run has stopped. It is added by Add.
  Item* Next() {
    if (stopped_) return nullptr;
    if (threads_.empty()) return &slots_[0].item;
    std::unique_lock lock(mutex_);
    if (added_ - delivered_ == slots_.size()) WaitUntil(lock, [this] { return added_ - delivered_ <= slots_.size() / 2; });
    return stopped_ ? nullptr : &slots_[added_ % slots_.size()].item;
  }

  // Adds the item Next gave.
  void Add() {
    if (threads_.empty()) return WorkAndDeliverAtOnce();
    {
      std::lock_guard lock(mutex_);
      slots_[added_ % slots_.size()].done = false;
      ++added_;
      if (idleWorkers_ == 0) return;
    }
    workAdded_.notify_one();
  }

  // Waits until every item added has been delivered, or passed over once
  // the run stopped.
  void Drain() {
    std::unique_lock lock(mutex_);
    WaitUntil(lock, [this] { return added_ == delivered_; });
  }

  // Items in flight per worker: enough that a slow item does not idle the
  // others, few enough that the window's items stay small.
  static constexpr size_t kWindowPerWorker = 4;

 private:
  struct Slot {
    Item item;
    bool done = false;
  };

  // Waits, on the thread that adds items, until `ready` or the run stopped.
  template <typename Ready>
  void WaitUntil(std::unique_lock<std::mutex>& lock, const Ready& ready) {
    waitingFor_ = [&ready, this] { return stopped_ || ready(); };
    adderWoken_.wait(lock, waitingFor_);
    waitingFor_ = nullptr;
  }

  void WorkAndDeliverAtOnce() {
    Item& item = slots_[0].item;
    work_(item);
    if (!deliver_(item)) stopped_ = true;
  }

  void WorkUntilClosed() {
    std::unique_lock lock(mutex_);
    for (;;) {
      if (claimed_ == added_ && !closed_) {
        ++idleWorkers_;
        workAdded_.wait(lock, [this] { return closed_ || claimed_ < added_; });
        --idleWorkers_;
      }
      if (claimed_ == added_) return;
      Slot& slot = slots_[claimed_++ % slots_.size()];
      if (!stopped_) {
        lock.unlock();
        work_(slot.item);
        lock.lock();
      }
      slot.done = true;
      DeliverDone(lock);
    }
  }

  // Delivers the done items at the head of the window, unless another
  // thread is at it: that one then delivers this thread's item too.
  void DeliverDone(std::unique_lock<std::mutex>& lock) {
    if (delivering_) return;
    delivering_ = true;
    for (;;) {
      size_t end = delivered_;
      while (end < added_ && slots_[end % slots_.size()].done) ++end;
      if (end == delivered_) break;
      lock.unlock();
      for (size_t i = delivered_; i < end; ++i) {
        if (!stopped_ && !deliver_(slots_[i % slots_.size()].item)) stopped_ = true;
      }
      lock.lock();
      delivered_ = end;
      if (waitingFor_ && waitingFor_()) adderWoken_.notify_one();
    }
    delivering_ = false;
  }

  const Work& work_;
  const Deliver& deliver_;
  std::vector<Slot> slots_;
  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable workAdded_;
  size_t idleWorkers_ = 0;  // waiting for work
  std::condition_variable adderWoken_;
  std::function<bool()> waitingFor_;  // what the one who adds items waits for, if it waits
  size_t added_ = 0;
  size_t claimed_ = 0;
  size_t delivered_ = 0;
  bool delivering_ = false;
  std::atomic<bool> stopped_ = false;  // read by the adder without the lock
  bool closed_ = false;
};

}  // namespace halvorn::cli
