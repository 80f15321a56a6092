// Opening files that must not block: procfs stat files and the like.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unordered_map>

// Opens `path` for reading in binary mode when it is a regular file; null
// for anything else. A FIFO would block the open until a writer comes, a
// device the read. procfs reports its stat files as regular files.
std::FILE* bx_open_regular_file(const char* path);

// The first line of the file at `path`, as fgets reads it into `line` of
// `size` bytes; false when the file cannot be opened or read, or holds
// nothing. Neither the open nor the read waits for a FIFO's writer. `error`,
// when given, gets the errno of a failed open or read, else 0.
bool bx_read_first_line(const char* path, char* line, size_t size, int* error = nullptr);

// Files read by name pass after pass whose open handle goes on reading what
// the name shows, as procfs's /proc/N/stat does until N ends. With `hold`
// a handle per name is kept from one pass to the next, up to `most` of
// them: so on Windows, where each open and close is three calls to Wine's
// server; elsewhere an open is cheap and descriptors are few.
struct BxHeldFiles {
  struct Held {
    intptr_t file;  // a HANDLE on Windows, a descriptor elsewhere
    bool read;      // in this pass
  };
  std::unordered_map<std::string, Held> by_name;
  size_t most = 1024;
#ifdef _WIN32
  bool hold = true;
#else
  bool hold = false;
#endif

  BxHeldFiles() = default;
  BxHeldFiles(const BxHeldFiles&) = delete;
  BxHeldFiles& operator=(const BxHeldFiles&) = delete;
  ~BxHeldFiles();
};

// bx_read_first_line through `held`: the handle kept for `path` is read
// again from its start; one that fails (its process has ended) is dropped
// and the name opened anew.
bool bx_read_first_line_held(BxHeldFiles& held, const char* path, char* line, size_t size, int* error = nullptr);
// Ends a pass: closes the handles of the names it did not read.
void bx_held_files_end_pass(BxHeldFiles& held);

// Whether errno `error` says that the calling program ran out of its own
// descriptors or memory, rather than anything about the file.
bool bx_out_of_resources(int error);
