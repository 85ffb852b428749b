// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/audio/JackClientOpen.h"

#include <jack/jack.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace ritmello::audio {

// State shared by the caller and the detached opening thread through shared_ptr, so it outlives
// whichever ends first; every field is read and written under mutex.
struct JackClientAttempt::Shared {
  std::mutex mutex;
  std::condition_variable answered;
  bool done = false;
  bool abandoned = false;  // the caller left; the opening thread closes what comes
  jack_client_t* client = nullptr;
};

JackClientAttempt::JackClientAttempt(const std::string& name) : shared_(std::make_shared<Shared>()) {
  // The lambda copies the shared_ptr and the name, so the thread needs nothing of the attempt
  // object once the constructor returns.
  std::thread([shared = shared_, name] {
    jack_client_t* client = jack_client_open(name.c_str(), JackNoStartServer, nullptr);
    std::unique_lock lock(shared->mutex);
    // Checked under the same lock the destructor sets it under: either the destructor finds the
    // client and closes it, or this thread sees abandoned and closes it.
    if (shared->abandoned) {
      lock.unlock();
      if (client) jack_client_close(client);
      return;
    }
    shared->client = client;
    shared->done = true;
    shared->answered.notify_all();
  }).detach();
}

JackClientAttempt::~JackClientAttempt() {
  jack_client_t* late = nullptr;
  {
    std::lock_guard lock(shared_->mutex);
    shared_->abandoned = true;
    late = shared_->client;
    shared_->client = nullptr;
  }
  if (late) jack_client_close(late);
}

bool JackClientAttempt::Wait(std::chrono::milliseconds deadline) {
  std::unique_lock lock(shared_->mutex);
  // False on timeout; done stays true once set, so later calls return at once.
  return shared_->answered.wait_for(lock, deadline, [&] { return shared_->done; });
}

jack_client_t* JackClientAttempt::Take() {
  std::lock_guard lock(shared_->mutex);
  jack_client_t* client = shared_->client;
  shared_->client = nullptr;
  return client;
}

std::optional<bool> JackClientAttempt::ServerAnswered() {
  // A zero wait only polls; the client is closed here, so Take afterwards yields nullptr.
  if (!Wait(std::chrono::milliseconds(0))) return std::nullopt;
  jack_client_t* client = Take();
  if (client) jack_client_close(client);
  return client != nullptr;
}

jack_client_t* OpenJackClientWithin(const std::string& name, std::chrono::milliseconds deadline) {
  JackClientAttempt attempt(name);
  attempt.Wait(deadline);
  // Take has emptied client, so the destructor only marks abandoned; a client arriving after the
  // deadline is closed by the opening thread.
  return attempt.Take();
}

}  // namespace ritmello::audio
