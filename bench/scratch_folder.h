// A folder for a benchmark's files, one for the whole process so that every
// repetition reuses its input; in memory (/dev/shm) where the system has it,
// and removed at exit.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace infodiv::bench {

inline const std::filesystem::path& scratch_folder(std::string_view name) {
  struct Scratch {
    std::filesystem::path folder;
    explicit Scratch(std::string_view prefix) {
      namespace fs = std::filesystem;
      const fs::path base = fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
      folder = base / (std::string(prefix) + "-" + std::to_string(::getpid()));
      fs::create_directories(folder);
    }
    ~Scratch() {
      std::error_code ignored;
      std::filesystem::remove_all(folder, ignored);
    }
  };
  static Scratch scratch(name);
  return scratch.folder;
}

}  // namespace infodiv::bench
