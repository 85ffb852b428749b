#pragma once
// Fixed-size ring for one producer thread and one consumer thread; no lock,
// no allocation after construction.

#include <array>
#include <atomic>
#include <cstddef>

namespace ritmello::engine {

template <typename T, size_t N>
class SpscRing {
  static_assert((N & (N - 1)) == 0, "N must be a power of two");

 public:
  // Producer thread. False when full.
  bool Push(const T& item) {
    const size_t head = head_.load(std::memory_order_relaxed);
    if (head - tail_.load(std::memory_order_acquire) == N) return false;
    items_[head % N] = item;
    head_.store(head + 1, std::memory_order_release);
    return true;
  }

  // Consumer thread. False when empty.
  bool Pop(T* item) {
    const size_t tail = tail_.load(std::memory_order_relaxed);
    if (tail == head_.load(std::memory_order_acquire)) return false;
    *item = items_[tail % N];
    tail_.store(tail + 1, std::memory_order_release);
    return true;
  }

 private:
  std::array<T, N> items_{};
  std::atomic<size_t> head_{0};
  std::atomic<size_t> tail_{0};
};

}  // namespace ritmello::engine
