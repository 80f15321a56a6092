// Opening files that must not block: procfs stat files and the like.
#pragma once

#include <cstddef>
#include <cstdio>

// Opens `path` for reading in binary mode when it is a regular file; null
// for anything else. A FIFO would block the open until a writer comes, a
// device the read. procfs reports its stat files as regular files.
std::FILE* bx_open_regular_file(const char* path);

// The first line of the file at `path`, as fgets reads it into `line` of
// `size` bytes; false when the file cannot be opened or read, or holds
// nothing. Neither the open nor the read waits for a FIFO's writer. `error`,
// when given, gets the errno of a failed open or read, else 0.
bool bx_read_first_line(const char* path, char* line, size_t size, int* error = nullptr);

// Whether errno `error` says that the calling program ran out of its own
// descriptors or memory, rather than anything about the file.
bool bx_out_of_resources(int error);
