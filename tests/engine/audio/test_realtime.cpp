// SPDX-License-Identifier: GPL-3.0-or-later
// The render path neither allocates nor locks: every allocation and mutex
// lock of the process is counted while the calling thread renders offline
// (the same path the mixing thread runs), with syncs that jump, loop,
// change tempo and send notes.
#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cstdlib>
#include <mutex>

#include "engine/audio/DrumFeed.h"
#include "tests/engine/audio/OfflineFixture.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define RITMELLO_SANITIZED 1
#else
#define RITMELLO_SANITIZED 0
#endif

namespace {
thread_local bool tCounting = false;
std::atomic<int> gAllocations{0};
std::atomic<int> gLocks{0};
}  // namespace

#if !RITMELLO_SANITIZED
extern "C" {
// A place for a debugger's breakpoint: every counted allocation calls it.
__attribute__((noinline)) void CountedAllocation() { asm volatile(""); }

void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);

void* malloc(size_t n) {
  if (tCounting) {
    ++gAllocations;
    CountedAllocation();
  }
  return __libc_malloc(n);
}
void* calloc(size_t n, size_t m) {
  if (tCounting) {
    ++gAllocations;
    CountedAllocation();
  }
  return __libc_calloc(n, m);
}
void* realloc(void* p, size_t n) {
  if (tCounting) {
    ++gAllocations;
    CountedAllocation();
  }
  return __libc_realloc(p, n);
}
void* memalign(size_t a, size_t n) {
  if (tCounting) {
    ++gAllocations;
    CountedAllocation();
  }
  return __libc_memalign(a, n);
}
int posix_memalign(void** out, size_t a, size_t n) {
  if (tCounting) {
    ++gAllocations;
    CountedAllocation();
  }
  *out = __libc_memalign(a, n);
  return *out ? 0 : ENOMEM;
}
void* aligned_alloc(size_t a, size_t n) {
  if (tCounting) {
    ++gAllocations;
    CountedAllocation();
  }
  return __libc_memalign(a, n);
}

using LockFn = int (*)(pthread_mutex_t*);
LockFn RealLock() {
  static LockFn real = reinterpret_cast<LockFn>(dlsym(RTLD_NEXT, "pthread_mutex_lock"));
  return real;
}
int pthread_mutex_lock(pthread_mutex_t* m) {
  if (tCounting) ++gLocks;
  return RealLock()(m);
}
}
#endif

namespace ritmello::audio::test {
namespace {

struct Busy {
  Handle stream = 0;
  int beats = 0;
};

// A player-like callback: a note on every beat, a tempo change now and
// then, a jump back to the start every third bar.
void OnBeat(Handle, Handle stream, uint32_t, void* user) {
  auto* b = static_cast<Busy*>(user);
  ++b->beats;
  StreamEvent(stream, 9, EventType::Note, 42 + 256 * 90);
  StreamEvent(stream, 9, EventType::MixLevel, 50 + b->beats % 50);
  if (b->beats % 5 == 0) StreamEvent(stream, 0, EventType::Tempo, 300000 + (b->beats % 7) * 40000);
  if (b->beats % 11 == 0) ChannelSetPosition(stream, 0, PosMode::Tick);
}

void OnEvent(Handle, Handle stream, uint32_t data, void*) {
  if (SyncEventType(data) == EventType::Note) StreamEvent(stream, 9, EventType::Note, SyncEventParam(data));
}

void OnPlay(Handle, Handle, uint32_t, void* user) { ++*static_cast<int*>(user); }

class RealTime : public Offline {};

TEST_F(RealTime, RenderingAllocatesNothingAndTakesNoLock) {
  if (RITMELLO_SANITIZED) GTEST_SKIP() << "the sanitizers own malloc and the mutex calls";
  // The counters see what they should.
  tCounting = true;
  void* (*volatile allocate)(size_t) = malloc;
  void* p = allocate(16);
  free(p);
  { std::mutex m; std::lock_guard g(m); }
  tCounting = false;
  ASSERT_EQ(gAllocations.exchange(0), 1);
  ASSERT_EQ(gLocks.exchange(0), 1);
  // The drums go out through the device's port: the mixer queues them and
  // the device takes them after each read, as a JACK output does.
  OutputDrumsEnable(true);
  Handle s = Create(testing::DrumLoop(480, 4, 140.0), kLoop | kDecaySeek | kDrumsOut);
  Busy busy{s, 0};
  int played = 0;
  for (uint32_t k = 0; k < 4; ++k) ChannelSetSync(s, kSyncTick | kSyncMixTime, k * 480, OnBeat, &busy);
  ChannelSetSync(s, kSyncEvent | kSyncMixTime, 0, OnEvent, nullptr);
  ChannelSetSync(s, kSyncTick, 0, OnPlay, &played);
  ChannelPlay(s, false);
  // A stream that starts where another ends, decided while counting.
  const Handle first = Create(testing::DrumLoop(480, 2, 140.0), kDecayEnd);
  const Handle second = Create(testing::DrumLoop(480, 4, 140.0), kLoop);
  ChannelPlay(first, false);
  ChannelChain(first, second, false);
  std::vector<float> out(4096 * 2);
  RenderOffline(out.data(), 4096);  // the first voices settle in
  tCounting = true;
  DrumMessage drums[kDrumsTakeMax];
  for (int i = 0; i < 300; ++i) {
    const uint64_t first = OutputFramesPlayed();
    RenderOffline(out.data(), 1000 + i % 64);
    detail::TakeDeviceDrums(first, 1000 + i % 64, drums);
  }
  tCounting = false;
  OutputDrumsEnable(false);
  detail::TakeDeviceDrums(OutputFramesPlayed(), 1, drums);
  EXPECT_GT(OutputDrumsWritten(), 100u);
  EXPECT_EQ(gAllocations.load(), 0);
  EXPECT_EQ(gLocks.load(), 0);
  EXPECT_GT(busy.beats, 10);
  EXPECT_GT(played, 3);
  EXPECT_EQ(ChannelIsActive(second), 1);
}

}  // namespace
}  // namespace ritmello::audio::test
