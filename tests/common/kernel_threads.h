// The kernel threads (children of kthreadd, pid 2) in the real /proc, read
// independently of the sampler, to bound what the program shows.
#pragma once

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

inline std::set<int> kernel_threads_now() {
  std::set<int> pids;
  std::error_code ec;
  for (const auto& ent : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = ent.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(ent.path() / "stat");
    std::string line;
    if (!std::getline(in, line)) continue;
    const auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 1));
    char state;
    int ppid;
    if (rest >> state >> ppid && ppid == 2) pids.insert(std::stoi(name));
  }
  return pids;
}
