/*
 * Counts the numeric entries under a root whose stat file yields at least one byte, reusing one
 * stack buffer and keeping no contents.
 */
#include "floor_scan.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

int floor_scan_dir(const char* root) {
  DIR* dir = opendir(root);
  if (!dir) return -1;
  char path[300];
  char line[1024];
  int read_files = 0;
  const struct dirent* e;
  while ((e = readdir(dir)) != NULL) {
    if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
    snprintf(path, sizeof path, "%s/%s/stat", root, e->d_name);
    const int fd = open(path, O_RDONLY);
    if (fd < 0) continue;
    /* A process that ended after being listed fails here or at open and is not counted. */
    read_files += read(fd, line, sizeof line - 1) > 0;
    close(fd);
  }
  closedir(dir);
  return read_files;
}

int floor_scan(void) { return floor_scan_dir("/proc"); }
