// The report's assets in a build without them: the R package compiles the
// engine with this file instead of the one that engine/CMakeLists.txt
// generates (which needs esbuild and node-vega), and a run asked for a
// report stops before its work (run.cc).
#include "engine/report_assets.h"

namespace infodiv::report_assets {

bool embedded() { return false; }
std::string_view page_template() { return {}; }
std::string_view page_script() { return {}; }
std::string_view vega_bundle() { return {}; }
std::string_view notices() { return {}; }

}  // namespace infodiv::report_assets
