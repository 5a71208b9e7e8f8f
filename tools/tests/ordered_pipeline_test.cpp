/*
 * Runs the pipeline through Next, Add and Drain and checks from its callbacks that items are
 * delivered in the order they were added, whatever the number of workers. Next gives the item to
 * fill and Add hands it over; the results are read once Drain has returned or the pipeline is
 * destroyed, except with one worker, where they are checked after each Add. Work marks each item
 * with its number and thread for the deliver callbacks to compare.
 */
#include "tools/ordered_pipeline.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <thread>
#include <vector>

namespace halvorn::cli {
namespace {

struct Item {
  size_t number = 0;
  size_t worked = 0;  // the number, once worked on
  std::thread::id workedOn;
};

// A little work that takes longer for some items, so that they finish out
// of their order.
void Work(Item& item) {
  // Items 0, 7, 14 and so on sleep, so with several workers item 8 can finish before item 7.
  if (item.number % 7 == 0) std::this_thread::sleep_for(std::chrono::microseconds(50));
  item.worked = item.number;
  item.workedOn = std::this_thread::get_id();
}

// Adds `count` items; the numbers delivered, in their order.
std::vector<size_t> RunPipeline(size_t workers, size_t count, size_t stopAfter = SIZE_MAX) {
  std::vector<size_t> delivered;
  const OrderedPipeline<Item>::Work work = Work;
  const OrderedPipeline<Item>::Deliver deliver = [&delivered, stopAfter](Item& item) {
    EXPECT_EQ(item.worked, item.number) << "delivered before it was worked on";
    delivered.push_back(item.number);
    // The delivery that reaches the limit is still recorded: with 1234, numbers 0 to 1233 arrive
    // and the last returns false.
    return delivered.size() < stopAfter;
  };
  OrderedPipeline<Item> pipeline(workers, work, deliver);
  for (size_t i = 0; i < count; ++i) {
    Item* item = pipeline.Next();
    if (item == nullptr) break;
    item->number = i;
    // Without this mark, item 0 would match the initial 0 of `worked` even if Work never ran.
    item->worked = SIZE_MAX;
    pipeline.Add();
  }
  pipeline.Drain();
  return delivered;
}

std::vector<size_t> Numbers(size_t count) {
  std::vector<size_t> numbers(count);
  for (size_t i = 0; i < count; ++i) numbers[i] = i;
  return numbers;
}

TEST(OrderedPipeline, DeliversEveryItemInTheOrderItCame) {
  for (const size_t workers : {size_t{1}, size_t{2}, size_t{8}}) {
    EXPECT_EQ(RunPipeline(workers, 5000), Numbers(5000)) << workers << " workers";
  }
}

TEST(OrderedPipeline, DeliversNothingAfterADeliveryStopsTheRun) {
  for (const size_t workers : {size_t{1}, size_t{4}}) {
    EXPECT_EQ(RunPipeline(workers, 5000, 1234), Numbers(1234)) << workers << " workers";
  }
}

TEST(OrderedPipeline, WithOneWorkerWorksAndDeliversEachItemAsItIsAdded) {
  std::vector<size_t> delivered;
  const OrderedPipeline<Item>::Work work = Work;
  const OrderedPipeline<Item>::Deliver deliver = [&delivered](Item& item) {
    EXPECT_EQ(item.workedOn, std::this_thread::get_id());
    delivered.push_back(item.number);
    return true;
  };
  OrderedPipeline<Item> pipeline(1, work, deliver);
  for (size_t i = 0; i < 3; ++i) {
    Item* item = pipeline.Next();
    ASSERT_NE(item, nullptr);
    item->number = i;
    pipeline.Add();
    EXPECT_EQ(delivered.size(), i + 1);
  }
}

TEST(OrderedPipeline, KeepsNoMoreThanItsWindowInFlight) {
  std::atomic<size_t> added = 0;
  std::atomic<size_t> delivered = 0;
  std::atomic<size_t> mostInFlight = 0;
  const OrderedPipeline<Item>::Work work = [&](Item& item) {
    // This item is counted in `added` but not yet delivered, so with delivery in order the
    // difference is at least 1 and cannot wrap.
    const size_t inFlight = added - delivered;
    // A failed exchange reloads `most`; the loop ends once the stored maximum is no smaller.
    for (size_t most = mostInFlight; inFlight > most && !mostInFlight.compare_exchange_weak(most, inFlight);) {
    }
    Work(item);
  };
  const OrderedPipeline<Item>::Deliver deliver = [&](Item&) {
    ++delivered;
    return true;
  };
  constexpr size_t kWorkers = 4;
  {
    // No Drain here: the block's end destroys the pipeline, which must deliver all 2000 before the
    // counts are read.
    OrderedPipeline<Item> pipeline(kWorkers, work, deliver);
    for (size_t i = 0; i < 2000; ++i) {
      Item* item = pipeline.Next();
      ASSERT_NE(item, nullptr);
      item->number = i;
      ++added;
      pipeline.Add();
    }
  }
  EXPECT_EQ(delivered, 2000u);
  EXPECT_LE(mostInFlight, kWorkers * OrderedPipeline<Item>::kWindowPerWorker);
}

}  // namespace
}  // namespace halvorn::cli
