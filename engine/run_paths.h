// The files of a run: the input, the two result files, the HTML report and
// the rows' similarity read or written.
#pragma once

#include <filesystem>

#include "platform/platform.h"

namespace infodiv {

// The files of a bootstrap (engine/bootstrap_files.h): the interval tables
// beside the result files and the replicates (--bootstrap-replicates; empty:
// none).
struct BootstrapPaths {
  std::filesystem::path columns_ci, triples_ci, replicates;
};

struct RunPaths {
  std::filesystem::path input;
  std::filesystem::path results;
  std::filesystem::path results2;
  std::filesystem::path report;  // the HTML report (report_page.h); empty: none
  std::filesystem::path similarity;        // the rows' similarity to use (similarity_file.h); empty: the cosine
  std::filesystem::path write_similarity;  // where to write the similarity that the run uses; empty: nowhere
  std::filesystem::path profiles;  // the diversity profiles, written when the options ask for orders
  BootstrapPaths bootstrap;                // under --bootstrap
};

// The input and results.txt and results2.txt in `out_dir`: the command line's files.
inline RunPaths paths_in(const std::filesystem::path& input, const std::filesystem::path& out_dir) {
  return {input, out_dir / "results.txt", out_dir / "results2.txt", {}, {}, {}, {}, {}};
}

// f3.txt, results.txt and results2.txt in the window program's folder.
inline RunPaths window_paths() {
  const std::filesystem::path folder = window_folder();
  return paths_in(folder / "f3.txt", folder);
}

}  // namespace infodiv
