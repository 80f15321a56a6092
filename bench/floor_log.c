// The floor of the CSV log's rows: a program of libc alone that, every
// interval on an absolute clock, reads the "cpu" line of /proc/stat and
// appends one row to a file, ROWS times. Beside bench_loop it shows what a
// row costs any process.
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc != 4) {
    fputs("usage: bench_floor_log ROWS INTERVAL FILE\n", stderr);
    return 2;
  }
  const long rows = atol(argv[1]);
  const long long step_ns = (long long)(atof(argv[2]) * 1e9);
  const int out = open(argv[3], O_WRONLY | O_APPEND | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out < 0) return 1;
  struct timespec at;
  clock_gettime(CLOCK_MONOTONIC, &at);
  for (long i = 0; i < rows; ++i) {
    if (i > 0) {
      const long long ns = at.tv_nsec + step_ns;
      at.tv_sec += ns / 1000000000;
      at.tv_nsec = ns % 1000000000;
      while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, NULL) != 0) {}
    }
    char buf[1024];
    const int in = open("/proc/stat", O_RDONLY | O_CLOEXEC);
    const ssize_t n = in < 0 ? -1 : read(in, buf, sizeof buf - 1);
    if (in >= 0) close(in);
    buf[n > 0 ? n : 0] = '\0';
    unsigned long long user = 0, nice = 0, sys = 0, idle = 0, iowait = 0;
    sscanf(buf, "cpu %llu %llu %llu %llu %llu", &user, &nice, &sys, &idle, &iowait);
    const time_t now = time(NULL);
    struct tm tm;
    gmtime_r(&now, &tm);
    char stamp[32], row[160];
    strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &tm);
    const int len = snprintf(row, sizeof row, "%s,floor,sample,%llu,%llu,%llu,%llu\n", stamp, user, sys, idle, iowait);
    if (write(out, row, (size_t)len) != len) return 1;
  }
  close(out);
  return 0;
}
