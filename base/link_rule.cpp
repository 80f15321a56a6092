#include "link_rule.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <vector>
#endif

bool bx_link_rule_allows(unsigned dir_mode, unsigned long dir_owner, unsigned long link_owner, unsigned long follower,
                         std::string& reason) {
  constexpr unsigned kSticky = 01000, kOthersWrite = 0002;
  const bool shared = (dir_mode & kSticky) && (dir_mode & kOthersWrite);
  if (!shared || link_owner == follower || link_owner == dir_owner) return true;
  reason = "symbolic link of another user in a world-writable sticky directory";
  return false;
}

#ifdef _WIN32

bool bx_link_rule_path_allows(const std::string&, std::string&, bool* names_a_link) {
  if (names_a_link) *names_a_link = false;
  return true;
}

#else

namespace {

// The names of `path` between its "/", in order.
std::vector<std::string> names_in(const std::string& path) {
  std::vector<std::string> names;
  size_t start = 0;
  for (size_t slash; (slash = path.find('/', start)) != std::string::npos; start = slash + 1)
    names.push_back(path.substr(start, slash - start));
  names.push_back(path.substr(start));
  return names;
}

}  // namespace

bool bx_link_rule_path_allows(const std::string& path, std::string& reason, bool* names_a_link) {
  if (names_a_link) *names_a_link = false;
  // As many links as the kernel follows before it gives up with ELOOP.
  constexpr int kMostLinks = 40;
  // Walked name by name as the kernel walks it: `at` is the folder reached
  // so far, free of links; names still to take are kept last first.
  std::string at = path.empty() || path.front() != '/' ? "." : "";
  std::vector<std::string> todo = names_in(path);
  std::reverse(todo.begin(), todo.end());
  size_t own_left = todo.size();  // names of `path` itself, under those of link targets
  int links = 0;
  while (!todo.empty()) {
    const bool own_last = todo.size() == 1 && own_left == 1;
    if (todo.size() <= own_left) --own_left;
    const std::string name = todo.back();
    todo.pop_back();
    if (name.empty() || name == ".") continue;
    const std::string next = at + "/" + name;
    struct stat link, dir;
    // What does not exist holds no link; the open makes or refuses the rest.
    if (lstat(next.c_str(), &link) != 0) return true;
    if (own_last && names_a_link) *names_a_link = S_ISLNK(link.st_mode);
    if (!S_ISLNK(link.st_mode)) {
      at = next;
      continue;
    }
    if (++links > kMostLinks || stat(at.empty() ? "/" : at.c_str(), &dir) != 0) return true;
    if (!bx_link_rule_allows(dir.st_mode, dir.st_uid, link.st_uid, geteuid(), reason)) return false;
    char target[PATH_MAX];
    const ssize_t n = readlink(next.c_str(), target, sizeof target - 1);
    if (n <= 0) return true;
    const std::string to(target, size_t(n));
    if (to.front() == '/') at.clear();
    std::vector<std::string> more = names_in(to);
    todo.insert(todo.end(), more.rbegin(), more.rend());
  }
  return true;
}

#endif
