// A seam for tests that stop a run in its middle without racing it. It is
// active only when the environment variable INFODIV_TEST_HOLD names a file:
// the run then creates that file at its hold point and waits there until its
// control's stop flag is set or the test deletes the file (at most ten
// minutes), so that a stop is certain to find it in the middle, however fast
// the machine. The hold point
// is the second write to a result file (the first records are out, more are
// to come), or, when INFODIV_TEST_HOLD_PHASE names a phase ("triples",
// "columns"), that phase's first progress report.
#pragma once

#include "core/run_control.h"

namespace infodiv {

// Call once the control's stop flag (`interrupted`) is in place.
void install_test_hold(RunControl& control);

}  // namespace infodiv
