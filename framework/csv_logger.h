// CSV data log: one header line, then one row per sample and one "shutdown"
// row when the log is closed. Rows are only ever appended.
#pragma once

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "file_ops.h"

struct BxCsvLogger {
  FILE* file = nullptr;              // open for appending, null while no log is open
  std::string app;                   // value of the app column of every row
  std::vector<std::string> columns;  // value columns after timestamp,app,event
  bool closed = true;                // false from a successful open until close()
  std::string path;                  // the path given to the last open
  BxStat held{};                     // the open log's kind and identity, as at its open
  // The first failed write of the open log (header, row, shutdown row or the
  // final close) as "cannot write logging file PATH: reason"; empty while
  // none. Later failures keep it; the next open clears it.
  std::string write_error;
  // The file's last line is unfinished and the line end open() owed it did
  // not fit: the next row brings it.
  bool line_open = false;
  // How long an open or a row waits for another process's lock on the log
  // before it goes on unguarded (Windows; Linux waits for the lock).
  std::chrono::milliseconds lock_patience = kBxLockPatience;

  BxCsvLogger() = default;
  BxCsvLogger(const BxCsvLogger&) = delete;
  BxCsvLogger& operator=(const BxCsvLogger&) = delete;
  ~BxCsvLogger();

  // Opens `path` for appending, closing a log that is still open first. An
  // existing file must start with header(); one with another first line, or
  // one that cannot be read, is refused and left untouched. Only regular
  // files are read; pipes and devices get the header like a new file. A
  // FIFO nobody reads yet is opened at once: the rows wait in the pipe. A
  // symbolic link that bx_link_rule_path_allows refuses is not followed.
  bool open(const std::string& path, const std::string& app, const std::vector<std::string>& columns, std::string& err);
  // One row stamped with the UTC time; missing values stay empty, extra ones
  // are dropped. Does nothing while no log is open. A row is written whole or
  // not at all; a failed write is kept in write_error and never printed;
  // later rows are still tried. Rotation is followed: a log found emptied
  // gets the header again first, and where the path names another file or
  // none (the log was renamed), the path is opened anew as by open().
  void log(const std::vector<std::string>& values, const char* event);
  std::string header() const;
  // Writes the shutdown row and closes the file; acts once per open.
  void close();
  bool failed() const { return !write_error.empty(); }
};
