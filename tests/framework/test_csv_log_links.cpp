// Links on the way to the log.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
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

// A link of another user planted after the check and before the open meets
// an open that follows no link there: refused, never followed. The link
// goes in and out of place by renames, so the path never holds a link the
// check would let through. The opens go on until twenty of them met it.
TEST(CsvLogLinks, FollowsNoLinkPlantedBetweenTheCheckAndTheOpen) {
#ifdef _WIN32
  GTEST_SKIP() << "sticky folders are POSIX";
#else
  ScratchDir dir("csv");
  const std::string shared = dir.path("shared"), path = shared + "/run.csv", aside = shared + "/aside";
  const std::string victim = dir.path("victim.csv");
  const std::string why_not = plant_link(shared, aside, victim);
  if (!why_not.empty()) GTEST_SKIP() << why_not;
  std::atomic<bool> stop{false};
  std::thread planter([&] {
    while (!stop.load()) {
      std::rename(aside.c_str(), path.c_str());
      std::rename(path.c_str(), aside.c_str());
    }
  });
  // Refusals after the check saw no link: the open met it (ELOOP), or the
  // header check's read did.
  const std::string met_at_check = "cannot open logging file " + path + ": " + kPlantedLinkRefused;
  int met_later = 0;
  for (int i = 0; i < 20000 && met_later < 20 && !fs::exists(victim); ++i) {
    BxCsvLogger log;
    std::string err;
    if (!log.open(path, "vorpane", kLogColumns, err) && err != met_at_check) ++met_later;
  }
  stop = true;
  planter.join();
  EXPECT_FALSE(fs::exists(victim)) << "the log was opened through the planted link";
#endif
}
