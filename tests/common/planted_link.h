// A link planted in a world-writable sticky folder (such as /tmp), as
// another user could plant one: it is followed only when its owner is the
// one who follows it or the folder's owner, as the kernel's
// protected_symlinks rules. POSIX only.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

inline constexpr uid_t kOtherUser = 65534;  // "nobody"
inline constexpr const char* kPlantedLinkRefused = "symbolic link of another user in a world-writable sticky directory";

// Makes `shared` a sticky world-writable folder of `folder_owner` and plants
// the link `link` to `target` in it, owned by `link_owner`. Returns why it
// could not be done (the test then has nothing to show), or "".
inline std::string plant_link(const std::string& shared, const std::string& link, const std::string& target,
                              uid_t link_owner = kOtherUser, uid_t folder_owner = geteuid()) {
  std::error_code ec;
  std::filesystem::create_directories(shared, ec);
  if (chmod(shared.c_str(), 01777) != 0 || symlink(target.c_str(), link.c_str()) != 0)
    return std::string("cannot make the shared folder: ") + std::strerror(errno);
  if ((link_owner != geteuid() && lchown(link.c_str(), link_owner, link_owner) != 0) ||
      (folder_owner != geteuid() && chown(shared.c_str(), folder_owner, folder_owner) != 0))
    return "cannot give a link or folder to uid " + std::to_string(link_owner) + ": " + std::strerror(errno);
  return "";
}
