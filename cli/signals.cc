#include "cli/signals.h"

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "platform/platform.h"

#ifndef _WIN32
#include <signal.h>
#endif

namespace infodiv {

// A lock-free atomic store is all that a handler may safely do besides
// keeping the number.
std::atomic<bool> g_stop_requested{false};
volatile std::sig_atomic_t g_stop_signal = 0;
static_assert(std::atomic<bool>::is_always_lock_free);

namespace {

extern "C" void request_stop(int signal) {
  g_stop_signal = signal;
  g_stop_requested.store(true, std::memory_order_relaxed);
}

// Creates the marker file, then sleeps until a stop is requested (ten minutes
// at most, so that a test that never signals cannot leave the run behind).
void hold_until_stop_requested(const std::string& marker) {
  std::ofstream{path_from_utf8(marker)};
  using namespace std::chrono_literals;
  for (auto waited = 0ms; waited < 10min && !g_stop_requested.load(); waited += 1ms) {
    std::this_thread::sleep_for(1ms);
  }
}

}  // namespace

void install_stop_signal_handlers() {
#ifdef _WIN32
  for (int signal : {SIGINT, SIGTERM}) std::signal(signal, request_stop);
#else
  struct sigaction action {};
  action.sa_handler = request_stop;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
  std::signal(SIGXFSZ, SIG_IGN);
#endif
}

void install_test_hold(RunControl& control) {
  const char* marker = std::getenv("INFODIV_TEST_HOLD");
  if (marker == nullptr || *marker == '\0') return;
  const char* phase = std::getenv("INFODIV_TEST_HOLD_PHASE");
  if (phase != nullptr && *phase != '\0') {
    control.progress = [marker = std::string(marker), phase = std::string(phase), held = false,
                        shown = std::move(control.progress)](std::string_view now, std::uint64_t done,
                                                             std::uint64_t total) mutable {
      if (shown) shown(now, done, total);
      if (!held && now == phase && done > 0) {
        held = true;
        hold_until_stop_requested(marker);
      }
    };
    return;
  }
  result_file_faults.write = [marker = std::string(marker), writes = 0](std::size_t&) mutable {
    if (++writes == 2) hold_until_stop_requested(marker);
    return std::optional<ErrorKind>();
  };
}

}  // namespace infodiv
