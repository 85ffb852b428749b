// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/engine/support/JackServer.h"

#include <fcntl.h>
#include <jack/jack.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>


namespace ritmello::test {
namespace {

// Together with the pid, this counter gives each server started in one process its own name.
std::atomic<int> gServerCount{0};

bool CanConnect(const std::string& name) {
  jack_status_t status{};
  // JackServerName makes the trailing argument the server to try. JackNoStartServer keeps a failed
  // probe from launching a server of its own.
  jack_client_t* client = jack_client_open(
      "ritmello-probe", static_cast<jack_options_t>(JackNoStartServer | JackServerName), &status,
      name.c_str());
  if (!client) return false;
  jack_client_close(client);
  return true;
}

// libjack prints every failed connection attempt; the probe loop expects some.
void Quiet(const char*) {}

}  // namespace

JackServer::JackServer(uint32_t sampleRate, uint32_t period, bool realtime)
    : sampleRate_(sampleRate), period_(period), realtime_(realtime) {
  // For example, process 4321 starting its third server gets the name "ritmello-test-4321-2".
  name_ = "ritmello-test-" + std::to_string(getpid()) + "-" + std::to_string(gServerCount++);
  Start();
  // The environment is changed only once the server is up. The previous value is kept so the
  // destructor can restore it.
  if (pid_ <= 0) return;
  if (const char* old = std::getenv("JACK_DEFAULT_SERVER")) {
    hadPreviousDefault_ = true;
    previousDefault_ = old;
  }
  setenv("JACK_DEFAULT_SERVER", name_.c_str(), 1);
}

bool JackServer::Restart() {
  // A running server is left as it is. Otherwise Start reuses name_, so clients looking for that
  // name find the new server.
  if (pid_ > 0) return true;
  why_.clear();
  Start();
  return pid_ > 0;
}

void JackServer::Start() {
  const std::string rate = std::to_string(sampleRate_);
  const std::string frames = std::to_string(period_);
  std::vector<std::string> args = {"jackd", realtime_ ? "--realtime" : "--no-realtime", "-n", name_, "-d", "dummy",
                                   "-r",    rate,                                       "-p", frames};
  std::vector<char*> argv;
  // argv is built before fork, so the child needs no allocation before exec.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  // The server dies with the test process, even when a test crashes: a
  // leftover server would hold one of the few server slots JACK allows.
  // (The signal follows the thread that starts the server: start it from
  // the test's main thread.)
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid == 0) {
    // Only async-signal-safe calls between fork and exec.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // If the parent died before prctl took effect, no signal would ever come, so the child exits
    // instead.
    if (getppid() != parent) _exit(127);
    const int quiet = open("/dev/null", O_WRONLY);
    if (quiet >= 0) {
      // The server's chatter would bury the test's own output.
      dup2(quiet, 1);
      dup2(quiet, 2);
    }
    execvp("jackd", argv.data());
    _exit(127);
  }
  // fork returns -1 when no child could be created.
  const int rc = pid > 0 ? 0 : -1;
  if (rc != 0) {
    why_ = "jackd could not be started (is jackd2 installed?)";
    return;
  }

  jack_set_error_function(Quiet);
  jack_set_info_function(Quiet);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  bool up = false;
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    // A child that exits during startup is reaped here. Its raw wait status goes into why_ instead
    // of waiting out the full 10 s.
    if (waitpid(pid, &status, WNOHANG) == pid) {
      why_ = "jackd exited at once (status " + std::to_string(status) + ")";
      return;
    }
    // Probes every 50 ms, which is about 200 attempts before the deadline.
    if (CanConnect(name_)) {
      up = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (!up) {
    // The child is killed and reaped so that no half-started server or zombie is left behind.
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    why_ = "jackd did not accept a client within 10 s";
    return;
  }
  // pid_ is set only after a client has connected, so Running() true means the server has accepted
  // a client.
  pid_ = pid;
}

void JackServer::Pause() {
  if (pid_ > 0) kill(pid_, SIGSTOP);
}

void JackServer::Resume() {
  if (pid_ > 0) kill(pid_, SIGCONT);
}

void JackServer::Kill() {
  // A paused server is continued first so it can act on SIGTERM.
  Resume();
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // Polls every 10 ms for up to 5 s, then falls back to SIGKILL and a blocking wait.
  while (waitpid(pid_, nullptr, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  pid_ = -1;
  why_ = "the server was stopped";
}

JackServer::~JackServer() {
  Kill();
  // Puts JACK_DEFAULT_SERVER back to the value saved at construction, or removes it if there was
  // none.
  if (hadPreviousDefault_) {
    setenv("JACK_DEFAULT_SERVER", previousDefault_.c_str(), 1);
  } else {
    unsetenv("JACK_DEFAULT_SERVER");
  }
}

}  // namespace ritmello::test
