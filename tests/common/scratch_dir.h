// A throw-away directory for tests that write files, removed afterwards.
// Named by process id and a serial: test programs run side by side.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#ifdef _WIN32
#include <process.h>
#define BX_TEST_PID() _getpid()
#else
#include <unistd.h>
#define BX_TEST_PID() getpid()
#endif

struct ScratchDir {
  std::filesystem::path root;

  explicit ScratchDir(const std::string& tag) {
    static int serial = 0;
    root = std::filesystem::temp_directory_path() /
           ("vorpane-" + tag + "-" + std::to_string(BX_TEST_PID()) + "-" + std::to_string(serial++));
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root);
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
  // Paths with "/" only: the code under test splits at "/" on every platform.
  // UTF-8 in and out: on Windows, std::filesystem takes a narrow name byte by
  // byte but gives one back as UTF-8, which would encode a name twice.
  std::string path(const std::string& rel) const {
    const std::u8string name = (root / std::u8string(rel.begin(), rel.end())).generic_u8string();
    return std::string(name.begin(), name.end());
  }
};

// A file's bytes, by a name (std::string) or by a std::filesystem::path.
template <typename Path>
std::string slurp(const Path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void spit(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }
