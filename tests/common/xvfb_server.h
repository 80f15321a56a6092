// An Xvfb of the test's own, on a display number the server picks itself
// (-displayfd), gone with the object. -noreset: without it the server resets
// each time its last client leaves, and a client that connects during the
// reset is refused ("cannot open display").
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "send_signal.h"

extern char** environ;

namespace bx_host {

struct XvfbServer {
  pid_t pid = -1;
  std::string name;     // ":N" once the server listens
  std::string why_not;  // what failed, when `name` is empty

  // `screen` as Xvfb takes it, WIDTHxHEIGHTxDEPTH.
  explicit XvfbServer(const std::string& screen = "1280x1024x24", int wait_ms = 30000) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
      why_not = "no pipe for Xvfb";
      return;
    }
    // The server writes its number to descriptor 3; nothing else inherits
    // the pipe, so its end is seen when the server dies.
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    int writer = fds[1];
    if (writer == 3) writer = fcntl(fds[1], F_DUPFD_CLOEXEC, 4);
    posix_spawn_file_actions_adddup2(&fa, writer, 3);
    const char* argv[] = {"Xvfb",         "-displayfd", "3",   "-screen",  "0",
                          screen.c_str(), "-nolisten",  "tcp", "-noreset", nullptr};
    const bool spawned = posix_spawnp(&pid, "Xvfb", &fa, nullptr, const_cast<char**>(argv), environ) == 0;
    posix_spawn_file_actions_destroy(&fa);
    if (writer != fds[1]) close(writer);
    close(fds[1]);
    if (!spawned) {
      pid = -1;
      close(fds[0]);
      why_not = "cannot start Xvfb (is it installed?)";
      return;
    }
    std::string number;
    pollfd pf{fds[0], POLLIN, 0};
    char c = 0;
    while (poll(&pf, 1, wait_ms) > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (number.empty()) {
      why_not = "Xvfb " + screen + " did not report a display within " + std::to_string(wait_ms) + " ms";
      stop();
      return;
    }
    name = ":" + number;
  }
  XvfbServer(const XvfbServer&) = delete;
  XvfbServer& operator=(const XvfbServer&) = delete;
  ~XvfbServer() { stop(); }

  // SIGTERM lets the server remove its socket and lock; one that has not
  // ended within 5 s (it has been seen to miss the signal) is killed.
  void stop() {
    if (pid <= 0) return;
    send_signal(pid, SIGCONT);  // a frozen server takes the signal only once it runs
    send_signal(pid, SIGTERM);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (waitpid(pid, nullptr, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > end) {
        send_signal(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    pid = -1;
  }
  // The server alive but no longer answering, as when it hangs, and back.
  void freeze() { send_signal(pid, SIGSTOP); }
  void thaw() { send_signal(pid, SIGCONT); }
  // The server gone at once, as when it crashes under its clients.
  void kill_now() {
    if (pid <= 0) return;
    send_signal(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    pid = -1;
  }
};

}  // namespace bx_host
