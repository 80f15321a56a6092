// A throw-away directory laid out like /proc, for the sampler and for the
// application's refresh.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "scratch_dir.h"

// Builds fake process entries on disk: stat_line formats one record with the name in parentheses
// and the tick counts as fields 14 and 15, and ProcTree writes it to a stat file in a directory
// named after the pid.
inline std::string stat_line(int pid, const std::string& comm, int ppid, uint64_t utime, uint64_t stime) {
  std::ostringstream s;
  s << pid << " (" << comm << ") S " << ppid << " 0 0 0 -1 2129984 0 0 0 0 " << utime << ' ' << stime
    << " 0 0 20 0 1 0 14 0 0 18446744073709551615\n";
  return s.str();
}

struct ProcTree {
  ScratchDir dir{"proc"};
  // Initialised from dir, so dir must stay declared first.
  std::filesystem::path root = dir.root;
  void put(const std::string& entry, const std::string& content) {
    std::filesystem::create_directories(root / entry);
    std::ofstream(root / entry / "stat", std::ios::binary) << content;
  }
  // All ticks go into utime; parent 2 is kthreadd's pid on Linux.
  void thread(int pid, const std::string& comm, uint64_t ticks, int ppid = 2) {
    put(std::to_string(pid), stat_line(pid, comm, ppid, ticks, 0));
  }
  void remove(const std::string& entry) { std::filesystem::remove_all(root / entry); }
  std::string str() const { return root.generic_string(); }
};

// A forged /proc's way to the real one: the sanitizers of an instrumented
// build read /proc/self and the program's own /proc/PID, and both lead to a
// real proc that the wrapper below mounts at .real.
inline void link_real_proc(const std::filesystem::path& root) {
  std::filesystem::create_directory(root / ".real");
  std::filesystem::create_directory_symlink(".real/self", root / "self");
}

// What runs a program with the folder `root` bound over /proc, in a mount
// namespace of its own and without the capabilities that pass over file
// modes; `first` is a shell command that runs before it. The program and
// its arguments are appended.
inline std::vector<std::string> forged_proc_wrapper(const std::string& root, const std::string& first = "") {
  return {"unshare",
          "-m",
          "sh",
          "-c",
          first +
              "ln -s .real/$$ \"$0/$$\" && mount --bind \"$0\" /proc && mount -t proc proc /proc/.real && "
              "exec setpriv --bounding-set=-dac_override,-dac_read_search \"$@\"",
          root};
}
