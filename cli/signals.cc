#include "cli/signals.h"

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

}  // namespace infodiv
