// Replacing a file so that nobody sees half of it: the new bytes go into a
// file of its own beside the target, which takes the target's place once
// complete. Where the file system offers it, that file has no name until
// then (O_TMPFILE), so that even a killed process leaves nothing behind;
// elsewhere it has a random hidden name. A failure at any step leaves an
// old file as it was and no temporary file behind.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

struct BxReplaceFile {
  std::FILE* file = nullptr;   // the temporary file; null when none is open
  std::string temp;            // its name; empty while an unnamed one has none
  bool unnamed = false;        // made without a name (O_TMPFILE)
  bool named_only = false;     // a named temporary file even where an unnamed one could be had
  std::string target;          // what it replaces: the file a symbolic link names, reached through `folder`
  int folder = -1;             // the target's folder, held open while the file is written (Linux)
  bool replaces = false;       // an old file is there: synced before the rename
  int error = 0;               // the first write's errno; -1 for a failure without one
  uint64_t room = UINT64_MAX;  // bytes the file-size limit (RLIMIT_FSIZE) still lets it take
  // The random part of each temporary name; empty: the system's random
  // source. Tests hand out names that are taken already.
  std::function<uint64_t()> draw;

  BxReplaceFile() = default;
  BxReplaceFile(const BxReplaceFile&) = delete;
  BxReplaceFile& operator=(const BxReplaceFile&) = delete;
  ~BxReplaceFile();
};

// Creates the missing parent folders of `path` and a new temporary file
// beside what `path` names. False, with the errno value in `error` (0 when
// the system gives none, as for a target that is no regular file), when
// nothing can be written; a replacement already open is given up first.
// The target's folder is held from here on: a folder renamed or replaced
// on the path meanwhile does not redirect the new file. With `follow_link`
// false, `path` is one the link walk resolved: no link on it is followed,
// and a link found at its end since is refused (ELOOP).
bool bx_replace_begin(BxReplaceFile& out, const std::string& path, int& error, bool follow_link = true);
// Appends bytes; after a failure the rest is skipped and commit reports it.
// Bytes beyond the file-size limit fail as EFBIG before they are written:
// the write that crossed it would raise SIGXFSZ, which ends the process
// where it is not ignored.
void bx_replace_write(BxReplaceFile& out, const void* data, size_t size);
// Puts the complete file in place of the target. False, with the errno value
// in `error` (0 when there is none), when it cannot; the target is untouched
// and the temporary file removed.
bool bx_replace_commit(BxReplaceFile& out, int& error);
// Gives up the new file: removes it and leaves the target as it was.
void bx_replace_abort(BxReplaceFile& out);
