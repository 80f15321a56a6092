#include "floor_scan.h"

#include <dirent.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

int floor_scan(void) {
  DIR* dir = opendir("/proc");
  if (!dir) return -1;
  char path[300] = "/proc/";
  char line[1024];
  int read_files = 0;
  const struct dirent* e;
  while ((e = readdir(dir)) != NULL) {
    if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
    const size_t n = strlen(e->d_name);
    memcpy(path + 6, e->d_name, n);
    memcpy(path + 6 + n, "/stat", 6);
    const int fd = open(path, O_RDONLY);
    if (fd < 0) continue;
    read_files += read(fd, line, sizeof line - 1) > 0;
    close(fd);
  }
  closedir(dir);
  return read_files;
}
