// Links on the way to the log.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "csv_log_test.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace fs = std::filesystem;

TEST(CsvLogLinks, FollowsNoLinkAnotherUserPlantedInASharedFolder) {
#ifdef _WIN32
  GTEST_SKIP() << "sticky folders are POSIX";
#else
  constexpr uid_t kOther = 65534;
  const std::string refused = "symbolic link of another user in a world-writable sticky directory";
  enum class Way { kFile, kChained, kFolder };  // what the planted link is, and how it is met
  struct Case {
    const char* name;
    uid_t folder_owner;
    uid_t link_owner;
    Way way;
    bool followed;
  };
  const Case cases[] = {
      {"another user's link", 0, kOther, Way::kFile, false},
      {"reached through an own link", 0, kOther, Way::kChained, false},
      {"another user's link to a folder", 0, kOther, Way::kFolder, false},
      {"an own link", 0, geteuid(), Way::kFile, true},
      {"an own link to a folder", 0, geteuid(), Way::kFolder, true},
      {"the folder owner's link", kOther, kOther, Way::kFile, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir("csv");
    const std::string shared = dir.path("shared"), planted = shared + "/x";
    std::string path = planted, target = dir.path("victim.csv");
    fs::create_directory(shared);
    ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
    if (c.way == Way::kFolder) {
      fs::create_directory(dir.path("victims"));
      ASSERT_EQ(symlink(dir.path("victims").c_str(), planted.c_str()), 0);
      path = planted + "/logs/run.csv";
      target = dir.path("victims/logs/run.csv");
    } else {
      ASSERT_EQ(symlink(target.c_str(), planted.c_str()), 0);
    }
    if (c.way == Way::kChained) {
      path = dir.path("mine.csv");
      ASSERT_EQ(symlink(planted.c_str(), path.c_str()), 0);
    }
    if (lchown(planted.c_str(), c.link_owner, c.link_owner) != 0 ||
        chown(shared.c_str(), c.folder_owner, c.folder_owner) != 0) {
      GTEST_SKIP() << "cannot give a link to uid 65534: " << std::strerror(errno);
    }
    std::string err;
    BxCsvLogger log;
    EXPECT_EQ(log.open(path, "vorpane", kCpuColumns, err), c.followed) << err;
    log.close();
    if (c.followed) {
      EXPECT_EQ(lines_of(target), (std::vector<std::string>{kCpuHeader, "T,vorpane,shutdown,,,,"}));
    } else {
      EXPECT_EQ(err, "cannot open logging file " + path + ": " + refused);
      EXPECT_FALSE(fs::exists(target));
      EXPECT_FALSE(fs::exists(dir.path("victims/logs"))) << "a folder was made through the link";
    }
  }
#endif
}
