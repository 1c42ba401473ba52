#pragma once
// A fresh folder per program test, removed afterwards.
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace program_test {

struct TempDir {
  std::filesystem::path path;
  TempDir() {
    char tmpl[] = "/tmp/skorv-shell-XXXXXX";
    path = mkdtemp(tmpl);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::string file(const std::string& name, const std::string& text) const {
    std::ofstream(path / name, std::ios::binary) << text;
    return (path / name).string();
  }
};

// One tile cache for every program test in a test binary: the first menu
// renders the art tiles and every later one reads them back, as a player's
// second start does.
inline const std::filesystem::path& shared_art_cache() {
  static const TempDir dir;
  return dir.path;
}

}  // namespace program_test
