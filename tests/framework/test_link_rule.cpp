// Links and files that another user could have planted where the log or the
// screenshot is written. The cases with files of another user hand them to
// an unused uid, which only root can: other users skip them.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "csv_logger.h"
#include "link_rule.h"
#include "png_writer.h"
#include "scratch_dir.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

// Both the table of bare numbers and the test on real links expect this wording, and they compare
// the whole string, so it has to match the rule's message to the letter.
const std::string kLinkInSticky = "symbolic link of another user in a world-writable sticky directory";

}  // namespace

// Feeds the rule plain modes and uids and touches no file, so every row runs for any user and on
// any system. The uids are arbitrary numbers; only which of them are equal, and which are 0,
// matters.
TEST(LinkRule, FollowsOnlyWhereNoOtherUserCouldHavePlantedTheLink) {
  struct Case {
    const char* name;
    // A whole st_mode: 040000 marks a directory, 01000 is the sticky bit and the last three digits
    // are the permissions, so 041777 is a sticky folder that all may write to.
    unsigned dir_mode;
    // Three numbers of one type in a row: swapping two of them in a table row still compiles and
    // quietly tests another case.
    unsigned long dir_owner, link_owner, follower;
    std::string refused;  // empty: followed
  };
  // Neighbouring rows differ in little, to pin down what decides. With link owner 1000 and
  // follower 1001, a folder of mode 040770 owned by 1001 is refused because its group could plant
  // the link, while 040700 is followed. Follower 0 gets no exemption, but a link owned by 0 is
  // followed even in a 040777 folder of uid 1000.
  const Case cases[] = {
      {"another user's link in /tmp", 041777, 0, 1000, 1001, kLinkInSticky},
      {"root follows a user's link in /tmp", 041777, 0, 1000, 0, kLinkInSticky},
      {"own link in /tmp", 041777, 0, 1000, 1000, ""},
      {"root's link in /tmp", 041777, 0, 0, 1000, ""},
      {"the sticky folder owner's link", 041777, 1000, 1000, 1001, kLinkInSticky},
      {"sticky, writable by its group", 041775, 0, 1000, 1001,
       "symbolic link of another user in a group-writable sticky directory"},
      {"writable by all, not sticky", 040777, 0, 1000, 1001,
       "symbolic link of another user in a world-writable directory"},
      {"writable by its group", 040770, 1001, 1000, 1001,
       "symbolic link of another user in a group-writable directory"},
      {"another user's folder", 040755, 1000, 1000, 1001,
       "symbolic link of another user in a directory of another user"},
      {"root follows a link in a user's folder", 040755, 1000, 1000, 0,
       "symbolic link of another user in a directory of another user"},
      {"root's folder that only root writes", 040755, 0, 1000, 1001, ""},
      {"the follower's private folder", 040700, 1001, 1000, 1001, ""},
      {"root's link in a shared folder", 040777, 1000, 0, 1001, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A marker that shows whether the rule wrote to `reason`: it must set it when it refuses and
    // leave it alone when it allows.
    std::string reason = "untouched";
    EXPECT_EQ(bx_link_rule_allows(c.dir_mode, c.dir_owner, c.link_owner, c.follower, reason), c.refused.empty());
    EXPECT_EQ(reason, c.refused.empty() ? "untouched" : c.refused);
  }
}

// The counterpart for files that already exist, again on numbers alone. It is narrower than the
// link rule: it refuses only regular files and FIFOs, and only in sticky folders that group or
// others may write to.
TEST(LinkRule, OpensAnExistingFileInAStickyFolderOnlyWhereItsOwnerMayWriteThere) {
  const std::string file_in_sticky = "file of another user in a world-writable sticky directory";
  struct Case {
    const char* name;
    unsigned dir_mode;
    unsigned long dir_owner;
    // The type bits count here: 0100000 is a regular file, 010000 a FIFO, 020000 a character
    // device and 040000 a folder.
    unsigned file_mode;
    unsigned long file_owner, opener;
    std::string refused;  // empty: opened
  };
  // The folder owner's own file is allowed (folder and file both 1000, opener 1001), where the
  // link rule refuses a link with the same owners. Mode 041755 is allowed although sticky, since
  // only the folder's owner can create files there.
  const Case cases[] = {
      {"another user's file in /tmp", 041777, 0, 0100666, 1000, 1001, file_in_sticky},
      {"root opens a user's file in /tmp", 041777, 0, 0100644, 1000, 0, file_in_sticky},
      {"another user's FIFO in /tmp", 041777, 0, 010666, 1000, 1001,
       "FIFO of another user in a world-writable sticky directory"},
      {"sticky, writable by its group", 041770, 0, 0100666, 1000, 1001,
       "file of another user in a group-writable sticky directory"},
      {"own file in /tmp", 041777, 0, 0100600, 1001, 1001, ""},
      {"the sticky folder owner's file", 041777, 1000, 0100666, 1000, 1001, ""},
      {"writable by all, not sticky", 040777, 0, 0100666, 1000, 1001, ""},
      {"sticky, writable by its owner only", 041755, 0, 0100666, 1000, 1001, ""},
      {"a device", 041777, 0, 020666, 1000, 1001, ""},
      {"a folder", 041777, 0, 040777, 1000, 1001, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string reason = "untouched";
    EXPECT_EQ(bx_shared_file_rule_allows(c.dir_mode, c.dir_owner, c.file_mode, c.file_owner, c.opener, reason),
              c.refused.empty());
    EXPECT_EQ(reason, c.refused.empty() ? "untouched" : c.refused);
  }
}

#ifndef _WIN32
namespace {

// chown takes a bare number, so no account is needed. The skip messages below spell the same
// number out.
constexpr uid_t kOther = 4242;  // no user of this machine

enum class Writer { kLog, kShot };

// Writes `path` as the log or the screenshot does; false with `err` set.
bool write_as(Writer writer, const std::string& path, std::string& err) {
  // Two by two pixels of three bytes each make the 12 bytes passed here.
  if (writer == Writer::kShot) return bx_write_png_rgb(path, 2, 2, std::vector<uint8_t>(12, 9), err);
  BxCsvLogger log;
  const bool ok = log.open(path, "vorpane", {"a"}, err);
  // Runs after a refused open as well. After a successful one it ends the log, so the caller can
  // read the file as soon as this returns.
  log.close();
  return ok;
}

std::string refusal(Writer writer, const std::string& path, const std::string& reason) {
  return (writer == Writer::kLog ? "cannot open logging file " : "cannot write screenshot ") + path + ": " + reason;
}

// A folder of `mode` (chmod after chown, so no bit is lost), given to
// kOther when `other`; false where this user cannot give it away.
bool make_folder(const std::string& path, unsigned mode, bool other) {
  // A folder that is already there is no error, which lets a caller put a file into it before its
  // owner and mode change.
  fs::create_directory(path);
  if (other && chown(path.c_str(), kOther, kOther) != 0) return false;
  // chmod is not narrowed by the umask, as a mode given at creation would be, so the group and
  // world write bits under test really get set.
  return chmod(path.c_str(), static_cast<mode_t>(mode)) == 0;
}

}  // namespace
#endif

// The writer's own links and root's are followed; a link that another user
// could have planted is not, wherever the path meets it.
TEST(LinkRule, NeitherTheLogNorTheScreenshotWritesThroughALinkAnotherUserCouldHavePlanted) {
#ifdef _WIN32
  GTEST_SKIP() << "symbolic links of other users are POSIX";
#else
  enum class Way { kLast, kFolder };  // the link is the path's last name, or a folder on the way
  struct Case {
    const char* name;
    unsigned folder_mode;
    bool folder_other, link_other;
    Way way;
    std::string refused;  // empty: followed
  };
  const Case cases[] = {
      {"in another user's world-writable folder", 0777, true, true, Way::kLast,
       "symbolic link of another user in a world-writable directory"},
      {"as a folder of the path", 0777, true, true, Way::kFolder,
       "symbolic link of another user in a world-writable directory"},
      {"in another user's own folder", 0755, true, true, Way::kLast,
       "symbolic link of another user in a directory of another user"},
      {"in a folder its group may write to", 0775, false, true, Way::kLast,
       "symbolic link of another user in a group-writable directory"},
      {"in a sticky shared folder", 01777, false, true, Way::kFolder, kLinkInSticky},
      {"the sticky shared folder owner's", 01777, true, true, Way::kLast, kLinkInSticky},
      {"in a folder only the writer writes", 0755, false, true, Way::kLast, ""},
      {"the writer's own, in another user's shared folder", 0777, true, false, Way::kFolder, ""},
  };
  for (Writer writer : {Writer::kLog, Writer::kShot}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(writer == Writer::kLog ? "log: " : "screenshot: ") + c.name);
      ScratchDir dir("link-rule");
      // The target lies outside the shared folder and starts empty, so a single byte in it proves
      // that the link was followed.
      const std::string shared = dir.path("shared"), mine = dir.path("mine"), victim = mine + "/notes.txt";
      fs::create_directory(mine);
      spit(victim, "");
      const std::string link = shared + (c.way == Way::kLast ? "/a.png" : "/d");
      const std::string path = c.way == Way::kLast ? link : link + "/notes.txt";
      // GTEST_SKIP returns from the whole test, not just from this case. The first row already
      // gives its folder away, so a user who may not do that skips all the rows.
      if (!make_folder(shared, c.folder_mode, c.folder_other))
        GTEST_SKIP() << "cannot give a folder to uid 4242: " << std::strerror(errno);
      ASSERT_EQ(symlink(c.way == Way::kLast ? victim.c_str() : mine.c_str(), link.c_str()), 0);
      // lchown changes the link itself; chown would follow it and give away the target instead.
      if (c.link_other && lchown(link.c_str(), kOther, kOther) != 0)
        GTEST_SKIP() << "cannot give a link to uid 4242: " << std::strerror(errno);
      std::string err;
      EXPECT_EQ(write_as(writer, path, err), c.refused.empty()) << err;
      if (c.refused.empty()) {
        EXPECT_NE(slurp(victim), "");
      } else {
        EXPECT_EQ(err, refusal(writer, path, c.refused));
        EXPECT_EQ(slurp(victim), "");
      }
      // Holds for both outcomes: a writer that renamed a finished file onto `path` would have put
      // a regular file where the link was.
      EXPECT_TRUE(fs::is_symlink(link));
      std::vector<std::string> names;
      for (const auto& e : fs::directory_iterator(mine)) names.push_back(e.path().filename().string());
      EXPECT_EQ(names, std::vector<std::string>{"notes.txt"}) << "something was left beside the target";
    }
  }
#endif
}

// The rule Linux applies with fs.protected_regular and fs.protected_fifos,
// which are off here and on many machines.
TEST(LinkRule, TheLogOpensNoFileOrFifoAnotherUserMadeInAStickyFolder) {
#ifdef _WIN32
  GTEST_SKIP() << "sticky folders and FIFOs are POSIX";
#else
  struct Case {
    const char* name;
    unsigned folder_mode;
    bool folder_other, fifo, file_other;
    std::string refused;  // empty: opened
  };
  const Case cases[] = {
      {"another user's file", 01777, false, false, true, "file of another user in a world-writable sticky directory"},
      {"another user's FIFO", 01777, false, true, true, "FIFO of another user in a world-writable sticky directory"},
      {"in a sticky folder its group may write to", 01770, false, false, true,
       "file of another user in a group-writable sticky directory"},
      {"the sticky folder owner's file", 01777, true, false, true, ""},
      {"in a shared folder that is not sticky", 0777, false, false, true, ""},
      {"the writer's own file", 01777, false, false, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir("shared-file");
    const std::string shared = dir.path("shared"), path = shared + "/run.csv";
    // Made with default rights first, so that the file can be created inside; owner and mode
    // follow once it is there.
    fs::create_directory(shared);
    if (c.fifo)
      ASSERT_EQ(mkfifo(path.c_str(), 0666), 0);
    else
      spit(path, "");
    // The chmod gives exactly 0666, which mkfifo and a new file would lose to the umask. That way
    // the file's own permissions refuse nobody, and a refusal can only come from the rule.
    if ((c.file_other && chown(path.c_str(), kOther, kOther) != 0) || chmod(path.c_str(), 0666) != 0 ||
        !make_folder(shared, c.folder_mode, c.folder_other))
      GTEST_SKIP() << "cannot give a file to uid 4242: " << std::strerror(errno);
    std::string err;
    EXPECT_EQ(write_as(Writer::kLog, path, err), c.refused.empty()) << err;
    if (c.refused.empty()) {
      // rfind from position 0 can match only at the very start, so this checks that the header
      // comes first and leaves open what follows it, such as the shutdown row.
      EXPECT_EQ(slurp(path).rfind("timestamp,app,event,a\n", 0), 0u) << slurp(path);
    } else {
      EXPECT_EQ(err, refusal(Writer::kLog, path, c.refused));
      // Opening a FIFO for reading normally waits for a writer, and none would come here, so only
      // regular files are read back.
      if (!c.fifo) {
        EXPECT_EQ(slurp(path), "");
      }
    }
  }
#endif
}
