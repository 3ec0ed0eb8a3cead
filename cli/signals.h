// The command line's signals: SIGINT, SIGTERM and SIGHUP stop a run at its
// next poll, so that the result files keep only complete lines; a file-size
// limit fails the write (and is reported) instead of killing the process in
// the middle of a line.
#pragma once

#include <atomic>
#include <csignal>

namespace infodiv {

// Set by the handlers: the flag for RunControl::interrupted, and the signal
// for run_reporting_errors.
extern std::atomic<bool> g_stop_requested;
extern volatile std::sig_atomic_t g_stop_signal;

void install_stop_signal_handlers();

}  // namespace infodiv
