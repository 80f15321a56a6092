#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "file_ops.h"
#include "link_rule.h"
#include "scratch_dir.h"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace fs = std::filesystem;

// A link planted after the path was checked is met with the open refusing
// it, never followed; one that was checked there is followed.
TEST(FileOps, AppendingFollowsALastLinkOnlyWhereOneWasChecked) {
#ifdef _WIN32
  GTEST_SKIP() << "links are checked on POSIX only";
#else
  ScratchDir dir("append");
  const std::string target = dir.path("target.csv"), link = dir.path("link.csv");
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  std::string reason;
  errno = 0;
  EXPECT_EQ(bx_fopen_append(link, false, reason), nullptr);
  EXPECT_EQ(errno, ELOOP);
  EXPECT_FALSE(fs::exists(target));
  bool names_a_link = false;
  ASSERT_TRUE(bx_link_rule_path_allows(link, reason, &names_a_link));
  EXPECT_TRUE(names_a_link);
  std::FILE* f = bx_fopen_append(link, names_a_link, reason);
  ASSERT_NE(f, nullptr) << std::strerror(errno);
  EXPECT_TRUE(bx_append_whole(f, "row\n"));
  std::fclose(f);
  EXPECT_EQ(slurp(target), "row\n");
  ASSERT_TRUE(bx_link_rule_path_allows(target, reason, &names_a_link));
  EXPECT_FALSE(names_a_link);
#endif
}

TEST(MakeParentDirs, CreatesEachMissingDirectoryOfThePath) {
  ScratchDir dir("dirs");
  const fs::path old_cwd = fs::current_path();
  fs::current_path(dir.root);
  struct Case {
    std::string path;
    std::vector<std::string> created;  // relative to the scratch directory
  };
  const Case cases[] = {
      {"plain.csv", {}},
      {"logs/2024/run.csv", {"logs", "logs/2024"}},
      {"./out/run.csv", {"out"}},
      {"deep/er/", {"deep", "deep/er"}},
      {dir.path("abs/x/run.csv"), {"abs", "abs/x"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    make_parent_dirs(c.path);
    for (const std::string& d : c.created) EXPECT_TRUE(fs::is_directory(dir.root / d)) << d;
    EXPECT_FALSE(fs::exists(dir.root / "plain.csv"));
  }
  size_t entries = 0;
  for (auto it = fs::recursive_directory_iterator(dir.root); it != fs::end(it); ++it) ++entries;
  fs::current_path(old_cwd);
  EXPECT_EQ(entries, 7u);  // the seven directories above, nothing else
}
