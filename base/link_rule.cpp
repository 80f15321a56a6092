#include "link_rule.h"

#include <algorithm>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#endif

namespace {

// st_mode's bits, said here so that the pure rules build on every system.
constexpr unsigned kTypeMask = 0170000, kLink = 0120000, kRegular = 0100000, kFifo = 0010000;
constexpr unsigned kSticky = 01000, kGroupWrite = 0020, kOthersWrite = 0002;
constexpr unsigned long kRoot = 0;

// Who besides `user` and root may change a folder's entries, as the end of
// a refusal; null when nobody may.
const char* shared_with(unsigned dir_mode, unsigned long dir_owner, unsigned long user) {
  const bool sticky = dir_mode & kSticky;
  if (dir_mode & kOthersWrite) return sticky ? "a world-writable sticky directory" : "a world-writable directory";
  if (dir_mode & kGroupWrite) return sticky ? "a group-writable sticky directory" : "a group-writable directory";
  if (dir_owner != user && dir_owner != kRoot) return "a directory of another user";
  return nullptr;
}

}  // namespace

std::vector<std::string> bx_path_names(const std::string& path) {
  std::vector<std::string> names;
  size_t start = 0;
  for (size_t slash; (slash = path.find('/', start)) != std::string::npos; start = slash + 1)
    names.push_back(path.substr(start, slash - start));
  names.push_back(path.substr(start));
  return names;
}

bool bx_link_rule_allows(unsigned dir_mode, unsigned long dir_owner, unsigned long link_owner, unsigned long follower,
                         std::string& reason) {
  if (link_owner == follower || link_owner == kRoot) return true;
  const char* where = shared_with(dir_mode, dir_owner, follower);
  if (!where) return true;
  reason = std::string("symbolic link of another user in ") + where;
  return false;
}

bool bx_shared_file_rule_allows(unsigned dir_mode, unsigned long dir_owner, unsigned file_mode,
                                unsigned long file_owner, unsigned long opener, std::string& reason) {
  const unsigned type = file_mode & kTypeMask;
  if (type != kRegular && type != kFifo) return true;
  if (!(dir_mode & kSticky) || !(dir_mode & (kGroupWrite | kOthersWrite))) return true;
  if (file_owner == opener || file_owner == dir_owner) return true;
  reason =
      std::string(type == kFifo ? "FIFO" : "file") + " of another user in " + shared_with(dir_mode, dir_owner, opener);
  return false;
}

bool bx_link_walk(const std::string& path, unsigned long follower, const BxPathLookup& lookup, std::string& reason,
                  bool* names_a_link, std::string* resolved) {
  if (names_a_link) *names_a_link = false;
  if (resolved) *resolved = path;  // a path without links leads to itself
  // As many links as the kernel follows before it gives up with ELOOP.
  constexpr int kMostLinks = 40;
  // Walked name by name as the kernel walks it: `at` is the folder reached
  // so far, free of links; names still to take are kept last first.
  std::string at = path.empty() || path.front() != '/' ? "." : "";
  std::vector<std::string> todo = bx_path_names(path);
  std::reverse(todo.begin(), todo.end());
  size_t own_left = todo.size();  // names of `path` itself, under those of link targets
  int links = 0;
  bool ends_in_folder = false;  // the last name taken was "" or ".": a trailing "/" stays
  while (!todo.empty()) {
    const bool own_last = todo.size() == 1 && own_left == 1;
    const bool own = todo.size() <= own_left;  // a name of `path`, not of a link's text
    if (own) --own_left;
    const std::string name = todo.back();
    todo.pop_back();
    ends_in_folder = name.empty() || name == ".";
    if (ends_in_folder) continue;
    const std::string next = at + "/" + name;
    // What does not exist holds no link; the open makes or refuses the rest.
    const BxPathEntry entry = lookup(next);
    // A link's text that names nothing yet, or is no path (/proc's), leads
    // nowhere a path can say.
    if (!entry.exists) {
      if (resolved) *resolved = own ? next : "";
      for (auto it = todo.rbegin(); resolved && own && it != todo.rend(); ++it) *resolved += "/" + *it;
      return true;
    }
    const bool is_link = (entry.mode & kTypeMask) == kLink;
    if (own_last && names_a_link) *names_a_link = is_link;
    if (!is_link) {
      at = next;
      continue;
    }
    if (resolved) resolved->clear();  // until the walk ends
    if (++links > kMostLinks) return true;
    const BxPathEntry dir = lookup(at.empty() ? "/" : at);
    if (!dir.exists) return true;
    if (!bx_link_rule_allows(dir.mode, dir.owner, entry.owner, follower, reason)) return false;
    const std::string& to = entry.link_target;
    if (to.empty()) return true;
    if (to.front() == '/') at.clear();
    std::vector<std::string> more = bx_path_names(to);
    todo.insert(todo.end(), more.rbegin(), more.rend());
  }
  if (resolved) *resolved = at.empty() ? "/" : ends_in_folder ? at + "/" : at;
  return true;
}

#ifdef _WIN32

bool bx_link_rule_path_allows(const std::string& path, std::string&, bool* names_a_link, std::string* resolved) {
  if (names_a_link) *names_a_link = false;
  if (resolved) *resolved = path;
  return true;
}

#else

bool bx_link_rule_path_allows(const std::string& path, std::string& reason, bool* names_a_link, std::string* resolved) {
  const BxPathLookup lookup = [](const std::string& name) {
    BxPathEntry entry;
    struct stat st;
    if (lstat(name.c_str(), &st) != 0) return entry;
    entry.exists = true;
    entry.mode = st.st_mode;
    entry.owner = st.st_uid;
    if (S_ISLNK(st.st_mode)) {
      char target[PATH_MAX];
      const ssize_t n = readlink(name.c_str(), target, sizeof target - 1);
      if (n > 0) entry.link_target.assign(target, static_cast<size_t>(n));
    }
    return entry;
  };
  return bx_link_walk(path, geteuid(), lookup, reason, names_a_link, resolved);
}

#endif
