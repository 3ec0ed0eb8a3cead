// The command line's signals: SIGINT, SIGTERM and SIGHUP stop a run at its
// next poll, so that the result files keep only complete lines; a file-size
// limit fails the write (and is reported) instead of killing the process in
// the middle of a line.
#pragma once

#include <atomic>
#include <csignal>

#include "core/run_control.h"

namespace infodiv {

// Set by the handlers: the flag for RunControl::interrupted, and the signal
// for run_reporting_errors.
extern std::atomic<bool> g_stop_requested;
extern volatile std::sig_atomic_t g_stop_signal;

void install_stop_signal_handlers();

// A seam for tests that stop a run in its middle without racing it, active
// when the environment variable INFODIV_TEST_HOLD names a file: the run
// creates that file at its hold point and waits there until a stop signal
// arrives (at most ten minutes), so that the signal is certain to find it in
// the middle. The hold point is the second write to a result file (the first
// records are out, more are to come), or, when INFODIV_TEST_HOLD_PHASE names
// a phase ("triples", "columns"), that phase's first progress report.
void install_test_hold(RunControl& control);

}  // namespace infodiv
