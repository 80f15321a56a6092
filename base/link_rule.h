// When a symbolic link may be followed to write a file: the rule Linux
// applies with fs.protected_symlinks, checked here too because that switch
// may be off. In a folder that every user may write to and that is sticky
// (/tmp), another user can plant a link to a file of ours; writing through
// it would create or extend a file of their choosing.
#pragma once

#include <string>

// The pure decision for one link: `dir_mode` and `dir_owner` of the folder
// holding it, the link's owner and the user about to follow it. A link is
// followed when its folder is not both sticky and writable by others, when
// the follower owns it, or when the folder's owner does. False with `reason`
// set otherwise.
bool bx_link_rule_allows(unsigned dir_mode, unsigned long dir_owner, unsigned long link_owner, unsigned long follower,
                         std::string& reason);

// Applies the rule, for the effective user, to every link that opening
// `path` goes through, its folders' and its own. True when none is refused
// (a path with no link, or one that does not exist yet); false with
// `reason` set when a link must not be followed. `names_a_link`, when
// given, tells whether the last name of `path` was a link as the walk saw
// it: an open that follows none there (O_NOFOLLOW) then meets what was
// checked, so no link planted since can slip in. Always true on Windows,
// which has no sticky folders.
bool bx_link_rule_path_allows(const std::string& path, std::string& reason, bool* names_a_link = nullptr);
