// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Fixed-size single-producer single-consumer queue: no lock, no allocation
// after construction. Several producers must agree among themselves (the
// control side takes its own lock); the consumer is one thread.

#include <atomic>
#include <cstddef>
#include <vector>

namespace ritmello::audio {

template <typename T>
class SpscQueue {
 public:
  explicit SpscQueue(size_t capacity) : items_(capacity + 1) {}

  bool Push(const T& item) {
    const size_t w = write_.load(std::memory_order_relaxed);
    const size_t next = (w + 1) % items_.size();
    if (next == read_.load(std::memory_order_acquire)) return false;
    items_[w] = item;
    write_.store(next, std::memory_order_release);
    return true;
  }

  // The oldest item without taking it; nullptr when empty. Consumer only.
  const T* Front() const {
    const size_t r = read_.load(std::memory_order_relaxed);
    if (r == write_.load(std::memory_order_acquire)) return nullptr;
    return &items_[r];
  }

  void PopFront() {
    const size_t r = read_.load(std::memory_order_relaxed);
    read_.store((r + 1) % items_.size(), std::memory_order_release);
  }

  bool Pop(T* item) {
    const T* f = Front();
    if (!f) return false;
    *item = *f;
    PopFront();
    return true;
  }

 private:
  std::vector<T> items_;
  std::atomic<size_t> write_{0};
  std::atomic<size_t> read_{0};
};

}  // namespace ritmello::audio
