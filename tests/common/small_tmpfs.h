// A tiny tmpfs mounted for one test: a real disk that runs full. Mounting
// needs root; where it is refused the test skips and says why.
#pragma once

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "scratch_dir.h"

#ifdef __linux__
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>
#endif

struct SmallTmpfs {
  ScratchDir dir{"tmpfs"};
  std::string root = dir.path("mnt");
  bool mounted = false;
  std::string why_not;  // set when `mounted` is false

  explicit SmallTmpfs(int kib) {
#ifdef __linux__
    std::filesystem::create_directories(root);
    const std::string options = "size=" + std::to_string(kib) + "k";
    mounted = mount("tmpfs", root.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
    if (!mounted) why_not = std::string("cannot mount a tmpfs: ") + std::strerror(errno);
#else
    (void)kib;
    why_not = "tmpfs exists only on Linux";
#endif
  }
  ~SmallTmpfs() {
#ifdef __linux__
    if (mounted) umount2(root.c_str(), MNT_DETACH);
#endif
  }
  SmallTmpfs(const SmallTmpfs&) = delete;
  SmallTmpfs& operator=(const SmallTmpfs&) = delete;

  std::string path(const std::string& rel) const { return root + "/" + rel; }

  // Takes all the space that is left with one file.
  void fill() const {
#ifdef __linux__
    int fd = open(path(".filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    static const char kBlock[4096] = {};
    while (write(fd, kBlock, sizeof kBlock) > 0) {}
    while (write(fd, kBlock, 1) > 0) {}
    close(fd);
#endif
  }
};
