/*
 * Fills closed descriptors from 0 upwards, since open returns the lowest free number; dup2 and
 * close handle a different result.
 */
#include "std_streams.h"

#ifndef _WIN32
#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <unistd.h>
#endif

void bx_guard_std_streams() {
#ifndef _WIN32
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    int got = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (got >= 0 && got != fd) {
      dup2(got, fd);
      close(got);
    }
  }
  std::signal(SIGPIPE, SIG_IGN);
#endif
}
