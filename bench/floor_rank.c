// The floor of a whole-process ranking: a program of libc alone that reads
// every stat file under /proc twice, 1 s apart, and nothing else; with --scan
// once. Beside bench_rank it shows how much of a ranking's CPU any process
// and the kernel's /proc pay.
#include <string.h>
#include <unistd.h>

#include "floor_scan.h"

int main(int argc, char** argv) {
  const int passes = argc > 1 && strcmp(argv[1], "--scan") == 0 ? 1 : 2;
  for (int i = 0; i < passes; ++i) {
    if (i > 0) sleep(1);
    if (floor_scan() < 0) return 1;
  }
  return 0;
}
