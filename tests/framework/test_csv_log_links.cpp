// Links on the way to the log.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "csv_log_test.h"

#ifndef _WIN32
#include "planted_link.h"
#endif

namespace fs = std::filesystem;

TEST(CsvLogLinks, FollowsNoLinkAnotherUserPlantedInASharedFolder) {
#ifdef _WIN32
  GTEST_SKIP() << "sticky folders are POSIX";
#else
  const uid_t kOther = kOtherUser, kMe = geteuid();
  enum class Way { kFile, kChained, kFolder };  // what the planted link is, and how it is met
  struct Case {
    const char* name;
    uid_t folder_owner;
    uid_t link_owner;
    Way way;
    bool followed;
  };
  const Case cases[] = {
      {"another user's link", kMe, kOther, Way::kFile, false},
      {"reached through an own link", kMe, kOther, Way::kChained, false},
      {"another user's link to a folder", kMe, kOther, Way::kFolder, false},
      {"an own link", kMe, kMe, Way::kFile, true},
      {"an own link to a folder", kMe, kMe, Way::kFolder, true},
      {"the folder owner's link", kOther, kOther, Way::kFile, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir("csv");
    const std::string shared = dir.path("shared"), planted = shared + "/x";
    std::string path = planted, target = dir.path("victim.csv");
    if (c.way == Way::kFolder) {
      fs::create_directory(dir.path("victims"));
      path = planted + "/logs/run.csv";
      target = dir.path("victims/logs/run.csv");
    }
    const std::string why_not =
        plant_link(shared, planted, c.way == Way::kFolder ? dir.path("victims") : target, c.link_owner, c.folder_owner);
    if (!why_not.empty()) GTEST_SKIP() << why_not;
    if (c.way == Way::kChained) {
      path = dir.path("mine.csv");
      ASSERT_EQ(symlink(planted.c_str(), path.c_str()), 0);
    }
    std::string err;
    BxCsvLogger log;
    EXPECT_EQ(log.open(path, "vorpane", kLogColumns, err), c.followed) << err;
    log.close();
    if (c.followed) {
      EXPECT_EQ(lines_of(target), (std::vector<std::string>{kLogHeader, kShutdownLine}));
    } else {
      EXPECT_EQ(err, "cannot open logging file " + path + ": " + kPlantedLinkRefused);
      EXPECT_FALSE(fs::exists(target));
      EXPECT_FALSE(fs::exists(dir.path("victims/logs"))) << "a folder was made through the link";
    }
  }
#endif
}
