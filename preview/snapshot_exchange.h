// Hands the newest copy of a value from one writer thread to one reader
// thread without locks: a triple buffer. The writer fills a slot of its own
// and swaps it into the middle; the reader swaps the middle slot for its own
// when a fresh one waits there. Neither ever touches the slot the other holds,
// so the reader never sees a half-written value, and neither ever waits.
#pragma once

#include <atomic>
#include <type_traits>

namespace tavo {

template <typename T> class SnapshotExchange {
  static_assert(std::is_trivially_copyable_v<T>, "slots are copied whole");

public:
  // Writer thread only: copies value into the exchange as the newest one.
  void Publish(const T& value) {
    slots_[back_] = value;
    const unsigned previous = middle_.exchange(back_ | kFresh, std::memory_order_acq_rel);
    back_ = previous & kIndexMask;
  }

  // Reader thread only: the newest value published so far (a default T
  // before the first one). Stays valid and unchanged until the next call.
  const T& Newest() {
    if (middle_.load(std::memory_order_relaxed) & kFresh) {
      const unsigned previous = middle_.exchange(front_, std::memory_order_acq_rel);
      front_ = previous & kIndexMask;
    }
    return slots_[front_];
  }

private:
  static constexpr unsigned kIndexMask = 3;
  static constexpr unsigned kFresh = 4; // the middle slot holds an unread value

  T slots_[3] = {};
  unsigned back_ = 0;  // the writer's slot
  unsigned front_ = 1; // the reader's slot
  // The middle slot's index, with kFresh; on a cache line of its own.
  alignas(64) std::atomic<unsigned> middle_{2};
};

} // namespace tavo
