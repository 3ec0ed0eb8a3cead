/*
 * Installs the test hold from the environment. With INFODIV_TEST_HOLD_PHASE set, it wraps the
 * progress callback so that the first report of that phase with work done holds once. Otherwise it
 * hooks result-file writes so that the second write holds. The hold creates the marker file and
 * sleeps in 1 ms steps until the stop flag is set, the file is gone, or ten minutes of sleeping
 * have passed.
 */
#include "engine/test_hold.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/platform.h"

namespace infodiv {

namespace {

void hold_until_stopped(const std::string& marker, const std::atomic<bool>* stop) {
  const std::filesystem::path path = path_from_utf8(marker);
  // Creating the marker tells the test that the hold is reached; the stream closes at once.
  std::ofstream{path};
  using namespace std::chrono_literals;
  // exists with an error_code does not throw, and an error reads as a missing file, which ends the
  // wait.
  std::error_code ignored;
  for (auto waited = 0ms; waited < 10min && !(stop != nullptr && stop->load()) && std::filesystem::exists(path, ignored);
       waited += 1ms) {
    std::this_thread::sleep_for(1ms);
  }
}

}  // namespace

void install_test_hold(RunControl& control) {
  const char* marker = std::getenv("INFODIV_TEST_HOLD");
  if (marker == nullptr || *marker == '\0') return;
  const std::atomic<bool>* stop = control.interrupted;
  const char* phase = std::getenv("INFODIV_TEST_HOLD_PHASE");
  if (phase != nullptr && *phase != '\0') {
    control.progress = [marker = std::string(marker), phase = std::string(phase), stop, held = false,
                        shown = std::move(control.progress)](std::string_view now, std::uint64_t done,
                                                             std::uint64_t total) mutable {
      if (shown) shown(now, done, total);
      // done > 0 skips a report with nothing done yet, and held makes the hold happen once even as
      // reports go on.
      if (!held && now == phase && done > 0) {
        held = true;
        hold_until_stopped(marker, stop);
      }
    };
    return;
  }
  // The write counter is shared by every result-file write through this hook; the hook returns an
  // empty optional, no ErrorKind, at every write.
  result_file_faults.write = [marker = std::string(marker), stop, writes = 0](std::size_t&) mutable {
    if (++writes == 2) hold_until_stopped(marker, stop);
    return std::optional<ErrorKind>();
  };
}

}  // namespace infodiv
