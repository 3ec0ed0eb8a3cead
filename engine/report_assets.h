// The report page's assets, embedded into the program at build time
// (engine/CMakeLists.txt): the page's template and script (engine/report/),
// Vega as one minified script that esbuild bundles from Debian's node-vega,
// and the notices of the bundled libraries' licences. A build without them
// (the R package, which has no Node tools) links report_assets_none.cc.
#pragma once

#include <string_view>

namespace infodiv::report_assets {

// Whether this build holds the assets; without them no report is written.
bool embedded();
std::string_view page_template();
std::string_view page_script();
std::string_view vega_bundle();
std::string_view notices();

}  // namespace infodiv::report_assets
