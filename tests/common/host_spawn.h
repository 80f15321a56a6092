// Starting a child of a host-side end-to-end driver: its standard streams
// in files (or standard output closed, or on a descriptor of the test), its
// environment the test's with changes, its signals at their defaults.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>

#include <string>
#include <vector>

#include "host_process.h"

namespace bx_host {

// Where a child's standard output goes: a file, nowhere (descriptor 1
// closed) or a descriptor of the test.
struct Stdout {
  enum Kind { kFile, kClosed, kFd } kind = kFile;
  int fd = -1;
  static Stdout closed() { return {kClosed, -1}; }
  static Stdout to_fd(int fd) { return {kFd, fd}; }
};

// Starts `argv` with `env` added to (or, with an empty value, removed from)
// the test's environment; true when it started. The child starts with
// default signal handling, whatever the test runner ignores.
inline bool spawn(Proc& p, const std::vector<std::string>& argv, const EnvChanges& env,
                  const std::string& out = "/dev/null", const std::string& err = "/dev/null", Stdout to = {}) {
  std::vector<std::string> envs = environment_with(env);
  std::vector<char*> a, e;
  for (const auto& s : argv) a.push_back(const_cast<char*>(s.c_str()));
  a.push_back(nullptr);
  for (auto& s : envs) e.push_back(const_cast<char*>(s.c_str()));
  e.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  if (to.kind == Stdout::kFile)
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (to.kind == Stdout::kClosed) posix_spawn_file_actions_addclose(&fa, 1);
  if (to.kind == Stdout::kFd) posix_spawn_file_actions_adddup2(&fa, to.fd, 1);
  posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults, none;
  sigemptyset(&defaults);
  for (int sig : {SIGPIPE, SIGHUP, SIGINT, SIGTERM}) sigaddset(&defaults, sig);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  p.out_path = out;
  p.err_path = err;
  const int rc = posix_spawnp(&p.pid, a[0], &fa, &attr, a.data(), e.data());
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) p.pid = -1;
  return p.pid > 0;
}

}  // namespace bx_host
