// When a symbolic link may be followed to write a file, and when an existing
// file may be opened for writing in a shared folder. Linux has switches for
// both (fs.protected_symlinks, fs.protected_regular, fs.protected_fifos),
// but they may be off, and the link switch covers only sticky folders: a
// user who may change a folder's entries can plant a link there to a file
// of ours, or a file of theirs under a name we are about to write.
#pragma once

#include <functional>
#include <string>
#include <vector>

// The pure decision for one link: `dir_mode` and `dir_owner` of the folder
// holding it, the link's owner and the user about to follow it. A link is
// followed when the follower or root owns it, or when nobody but the
// follower (and root) may change the folder's entries: no group or other
// write bit, and owned by the follower or by root. False with `reason` set
// otherwise.
bool bx_link_rule_allows(unsigned dir_mode, unsigned long dir_owner, unsigned long link_owner, unsigned long follower,
                         std::string& reason);

// The pure decision for opening an existing file with O_CREAT, as Linux
// makes it with fs.protected_regular and fs.protected_fifos at their
// strictest: in a sticky folder that its group or others may write to, a
// regular file or a FIFO owned by neither the opener nor the folder's owner
// is refused, with `reason` set. `file_mode` is the file's st_mode.
bool bx_shared_file_rule_allows(unsigned dir_mode, unsigned long dir_owner, unsigned file_mode,
                                unsigned long file_owner, unsigned long opener, std::string& reason);

// What one name is, as lstat sees it. A folder reached so far holds no link,
// so the folders the walk asks about are seen as stat would see them.
struct BxPathEntry {
  bool exists = false;
  unsigned mode = 0;        // st_mode
  unsigned long owner = 0;  // st_uid
  std::string link_target;  // a link's text; empty when it cannot be read
};
using BxPathLookup = std::function<BxPathEntry(const std::string& path)>;

// The names of `path` between its "/", in order, empty ones included.
std::vector<std::string> bx_path_names(const std::string& path);

// The walk behind bx_link_rule_path_allows, over whatever `lookup` says the
// names are, for `follower`: every link that opening `path` goes through,
// in its folders, at its end or inside a link's own text, is checked with
// bx_link_rule_allows, in the order the kernel meets them.
bool bx_link_walk(const std::string& path, unsigned long follower, const BxPathLookup& lookup, std::string& reason,
                  bool* names_a_link, std::string* resolved = nullptr);

// Applies the rule, for the effective user, to every link that opening
// `path` goes through. True when none is refused (a path with no link, or
// one that does not exist yet); false with `reason` set when a link must
// not be followed. `names_a_link`, when given, tells whether the last name
// of `path` was a link as the walk saw it: an open that follows none there
// (O_NOFOLLOW) then meets what was checked, so no link planted since can
// slip in. `resolved`, when given, is set to where the walk leads: the path
// with every link it met replaced by what it names, so that an open of it
// that follows no link at all (bx_fopen_append) meets the names the walk
// checked, in every folder. It is empty where a path cannot say that: a
// link's text names nothing yet or is no path (as /proc's are), or the
// kernel would give up on the links.
// Always true on Windows, which has no symbolic links of users.
bool bx_link_rule_path_allows(const std::string& path, std::string& reason, bool* names_a_link = nullptr,
                              std::string* resolved = nullptr);
