// natural_log_selfcheck: every version of the logarithm that this CPU runs,
// over selfcheck_sample(), against the accurate step lane by lane and against
// the digest of the correctly rounded values, and the exponential and power
// against the digest of their bits. Exit status 0 when all agree.
// Built with the tests, and on request in the cross builds
// (cmake --build build-windows --target natural_log_selfcheck), where it runs
// under Wine or qemu-aarch64.
#include <cinttypes>
#include <cstdio>
#include <vector>

#include "core/exponential.h"
#include "core/natural_log_selfcheck.h"
#include "core/natural_log_versions.h"

int main() {
  using namespace infodiv;
  const std::vector<double> x = selfcheck_sample();
  const std::vector<double> accurate = natural_log_by(LogVersion::accurate, x);
  int status = 0;
  for (LogVersion version : runnable_versions()) {
    const std::vector<double> y = natural_log_by(version, x);
    std::size_t differences = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
      if (std::bit_cast<std::uint64_t>(y[i]) != std::bit_cast<std::uint64_t>(accurate[i])) ++differences;
    }
    const std::uint64_t hash = digest(y);
    const bool ok = differences == 0 && hash == kSelfcheckDigest;
    std::printf("%-13s %zu values, %zu differ from the accurate step, digest %016" PRIx64 " (%s)\n",
                version_name(version).c_str(), x.size(), differences, hash, ok ? "ok" : "WRONG");
    if (!ok) status = 1;
  }
  const std::uint64_t hash = digest(exponential_sample_results(exponential, power));
  const bool same = hash == kExponentialDigest;
  std::printf("exponential   digest %016" PRIx64 " (%s)\n", hash, same ? "ok" : "WRONG");
  if (!same) status = 1;
  return status;
}
