// Opening files that must not block: procfs stat files and the like.
#pragma once

#include <cstdio>

#include "utf8_io.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

// Opens `path` for reading in binary mode when it is a regular file; null
// for anything else. A FIFO would block the open until a writer comes, a
// device the read. procfs reports its stat files as regular files.
inline std::FILE* bx_open_regular_file(const char* path) {
#ifdef _WIN32
  return bx_fopen(path, "rb");
#else
  int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return nullptr;
  }
  std::FILE* f = fdopen(fd, "rb");
  if (!f) close(fd);
  return f;
#endif
}
