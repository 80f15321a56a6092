#include "link_rule.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#endif

bool bx_link_rule_allows(unsigned dir_mode, unsigned long dir_owner, unsigned long link_owner,
                         unsigned long follower, std::string& reason) {
  constexpr unsigned kSticky = 01000, kOthersWrite = 0002;
  const bool shared = (dir_mode & kSticky) && (dir_mode & kOthersWrite);
  if (!shared || link_owner == follower || link_owner == dir_owner) return true;
  reason = "symbolic link of another user in a world-writable sticky directory";
  return false;
}

#ifdef _WIN32

bool bx_link_rule_path_allows(const std::string&, std::string&) { return true; }

#else

namespace {

std::string folder_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

bool bx_link_rule_path_allows(const std::string& path, std::string& reason) {
  // As many links as the kernel follows before it gives up with ELOOP.
  constexpr int kMostLinks = 40;
  std::string at = path;
  for (int hop = 0; hop < kMostLinks; ++hop) {
    struct stat link, dir;
    if (lstat(at.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return true;
    const std::string folder = folder_of(at);
    if (stat(folder.c_str(), &dir) != 0) return true;  // the open then fails by itself
    if (!bx_link_rule_allows(dir.st_mode, dir.st_uid, link.st_uid, geteuid(), reason))
      return false;
    char target[PATH_MAX];
    const ssize_t n = readlink(at.c_str(), target, sizeof target - 1);
    if (n < 0) return true;
    const std::string next(target, size_t(n));
    at = next.front() == '/' ? next : folder + "/" + next;
  }
  return true;  // the open ends the chain with ELOOP
}

#endif
