// Files by UTF-8 names beyond opening them: parent folders, appends that
// never wait, new and unnamed files, stat, links, held folders, removal,
// renames, modes, syncing and locks. Every difference between the two
// systems in these lives here.
#pragma once

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>

// Creates the missing parent directories of a file path, splitting at "/",
// and on Windows at "\\" as well. Failures are ignored: they surface when
// the file itself is opened.
void make_parent_dirs(const std::string& path);

// Opens a file for appending bytes, creating it when missing, without ever
// waiting: a FIFO that no process reads yet is opened for reading too, so
// what is written waits in the pipe, and writes into it fail where they
// would wait. A read-only file is refused on Windows (EACCES) even where
// the process could write it anyway. Without `follow_link` no symbolic
// link is followed: none anywhere on the path where the kernel offers
// that (openat2), none as its last name elsewhere; with it, links are
// followed (the path was checked with them there).
// An existing regular
// file or FIFO that another user may have planted in a shared sticky
// folder is refused (bx_shared_file_rule_allows), with `refused` saying
// why. Null with errno set on failure.
std::FILE* bx_fopen_append(const std::string& utf8, bool follow_link, std::string& refused);
// Appends `bytes` through the stream's descriptor, bypassing its buffer,
// whole or not at all: where a write stops short (a full disk, a file-size
// limit), the part that landed is cut off again. False with errno set to
// the system's reason on failure. `end`, when given, receives the offset
// just after the bytes written (-1 where there is none, as in a pipe): the
// size of `bytes` when they landed at the start of an empty file.
bool bx_append_whole(std::FILE* f, std::string_view bytes, long long* end = nullptr);
// Cuts the open file to `size` bytes. False with errno set on failure.
bool bx_cut_stream(std::FILE* f, long long size);
// Whether `utf8` still names the file open as `f`; false once the file was
// renamed or removed. Always true on Windows, where an open file keeps its
// name.
bool bx_names_stream(const std::string& utf8, std::FILE* f);

// A file that must not exist yet, created for writing bytes only. Null with
// errno set on failure (EEXIST: the name is taken).
std::FILE* bx_fopen_new(const std::string& utf8);
// A new file without a name in the folder `dir`, for writing bytes only
// (Linux's O_TMPFILE): it vanishes with its last descriptor, even when the
// process is killed, unless bx_name_unnamed names it. Null with errno set
// on failure: EOPNOTSUPP, EISDIR or EINVAL where the system or the file
// system offers none (bx_unnamed_not_offered), as on Windows.
std::FILE* bx_fopen_unnamed(const std::string& dir);
bool bx_unnamed_not_offered(int error);
// Gives the unnamed file open as `f` the name `utf8`, which must not exist
// yet. False with errno set (EEXIST: the name is taken).
bool bx_name_unnamed(std::FILE* f, const std::string& utf8);

#ifdef _WIN32
// The errno of a failed CreateFileW, from GetLastError().
int bx_open_errno(unsigned long error);
using BxStat = struct _stat64;
#else
using BxStat = struct stat;
#endif
// stat and fstat: 0 on success, -1 with errno set.
int bx_stat(const std::string& utf8, BxStat& st);
int bx_fstat(std::FILE* f, BxStat& st);
// bx_names_stream for the file whose bx_fstat gave `held`: one call.
bool bx_names_file(const std::string& utf8, const BxStat& held);
// The file a symbolic link names, so that writing there keeps the link;
// any other path unchanged.
std::string bx_link_target(const std::string& utf8);

// Where the last folder separator of `utf8` is ('/', and '\\' on Windows),
// std::string::npos when it has none.
size_t bx_last_separator(const std::string& utf8);
// The folder holding what `utf8` names: "." for a bare name, "/" for a
// name at the root.
std::string bx_folder_of(const std::string& utf8);
// std::remove: 0 on success.
int bx_remove(const std::string& utf8);
// Renames `from` to `to`, replacing a file there. On failure `error` is the
// errno value, 0 where the system reports none.
bool bx_rename_replacing(const std::string& from, const std::string& to, int& error);
// Holds the folder `dir` open, so that a folder renamed or replaced on its
// path afterwards cannot redirect what is done in it; `via` is the name
// that reaches the held folder (/proc/self/fd/N). Without `follow_links`
// no link anywhere on `dir` is followed where the kernel offers that.
// Returns the descriptor; -1 with errno 0 where no folder can be held this
// way (Windows, no /proc), -1 with errno set where `dir` cannot be opened.
int bx_hold_folder(const std::string& dir, bool follow_links, std::string& via);
void bx_release_folder(int held);
// Gives a new file the permission bits of the one it replaces.
void bx_copy_mode(std::FILE* f, const BxStat& from);
// Whether the file `st` describes must not be replaced: on Windows a
// read-only file, which Windows itself does not let a rename replace. On
// Linux replacing is the folder's permission, and the mode is copied.
bool bx_refuses_replacing(const BxStat& st);
// Puts the written bytes on the disk, where the system offers that.
bool bx_sync_file(std::FILE* f);

// An exclusive advisory lock between processes on an open file, taken when
// `lock`, else released. False when it cannot be had: the file system has no
// locks, or on Windows another holder kept it for `patience` (Linux waits
// as long as it takes).
inline constexpr std::chrono::milliseconds kBxLockPatience = std::chrono::seconds(10);
bool bx_lock_stream(std::FILE* f, bool lock, std::chrono::milliseconds patience = kBxLockPatience);
