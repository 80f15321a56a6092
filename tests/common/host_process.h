// A child process of a host-side end-to-end driver, and the environment it
// starts with.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "scratch_dir.h"
#include "send_signal.h"

extern char** environ;

namespace bx_host {

// Variables to set (or, with an empty value, to remove) in a child's environment.
using EnvChanges = std::vector<std::pair<std::string, std::string>>;

inline std::vector<std::string> environment_with(const EnvChanges& env) {
  std::vector<std::string> out;
  for (char** e = environ; *e; ++e) {
    std::string kv = *e;
    bool replaced = false;
    for (const auto& [k, v] : env) replaced = replaced || kv.rfind(k + "=", 0) == 0;
    if (!replaced) out.push_back(kv);
  }
  for (const auto& [k, v] : env) {
    if (!v.empty()) out.push_back(k + "=" + v);
  }
  return out;
}

// A child process; its standard output and error go to files (or /dev/null).
struct Proc {
  pid_t pid = -1;
  std::string out_path, err_path;
  int status = -1;

  bool running() {
    if (pid < 0) return false;
    int st;
    if (waitpid(pid, &st, WNOHANG) == pid) {
      status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
      pid = -1;
      return false;
    }
    return true;
  }
  // Exit status (128 + signal for a killed one), or -1 after killing a
  // process that overran `limit`.
  int wait(std::chrono::milliseconds limit = std::chrono::milliseconds(20000)) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (running()) {
      if (std::chrono::steady_clock::now() > end) {
        stop(SIGKILL);
        return -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return status;
  }
  // False, sending nothing, when the process has ended (and was reaped):
  // its pid may belong to another process by now.
  bool signal(int sig) { return running() && send_signal(pid, sig); }
  void stop(int sig) {
    if (pid <= 0) return;
    send_signal(pid, sig);
    waitpid(pid, nullptr, 0);
    pid = -1;
  }
  std::string out() const { return slurp(out_path); }
  std::string err() const { return slurp(err_path); }
  ~Proc() { stop(SIGKILL); }
};

}  // namespace bx_host
