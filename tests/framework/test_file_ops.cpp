#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "csv_logger.h"
#include "file_ops.h"
#include "link_rule.h"
#include "scratch_dir.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/syscall.h>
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

// A link that replaced a folder of the path after the check is not
// followed either: the open follows no link anywhere where the kernel
// offers that.
TEST(FileOps, AppendingFollowsNoLinkInAFolderOfThePath) {
#ifdef _WIN32
  GTEST_SKIP() << "links are checked on POSIX only";
#else
  ScratchDir dir("append");
  const std::string elsewhere = dir.path("elsewhere"), via = dir.path("via");
  fs::create_directory(elsewhere);
  ASSERT_EQ(symlink(elsewhere.c_str(), via.c_str()), 0);
  std::string reason;
  errno = 0;
  std::FILE* f = bx_fopen_append(via + "/run.csv", false, reason);
  const int error = errno;
  if (f) std::fclose(f);
  if (f && syscall(SYS_openat2, AT_FDCWD, ".", nullptr, 0) < 0 && errno == ENOSYS)
    GTEST_SKIP() << "this kernel has no openat2";
  EXPECT_EQ(f, nullptr);
  EXPECT_EQ(error, ELOOP);
  EXPECT_TRUE(fs::is_empty(elsewhere));
  std::string resolved;
  ASSERT_TRUE(bx_link_rule_path_allows(via + "/run.csv", reason, nullptr, &resolved));
  EXPECT_EQ(resolved, elsewhere + "/run.csv");
  f = bx_fopen_append(resolved, false, reason);
  ASSERT_NE(f, nullptr) << std::strerror(errno);
  std::fclose(f);
  EXPECT_TRUE(fs::exists(elsewhere + "/run.csv"));
#endif
}

// Windows refuses to write a read-only file, and so does vorpane where the
// process could write it anyway (an administrator, or Wine run by root), as
// Linux refuses a user's write to a file without write permission.
TEST(FileOps, AppendingRefusesAReadOnlyFile) {
#ifndef _WIN32
  if (geteuid() == 0) GTEST_SKIP() << "root writes read-only files on Linux";
#endif
  ScratchDir dir("append");
  const std::string path = dir.path("run.csv");
  const std::string header = "timestamp,app,event,a\n";
  spit(path, header);
  const auto write_bits = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
  fs::permissions(path, write_bits, fs::perm_options::remove);
  std::string reason = "untouched";
  errno = 0;
  EXPECT_EQ(bx_fopen_append(path, false, reason), nullptr);
  EXPECT_EQ(errno, EACCES);
  EXPECT_EQ(reason, "");
  std::string err;
  BxCsvLogger log;
  EXPECT_FALSE(log.open(path, "vorpane", {"a"}, err));
  EXPECT_EQ(err, "cannot open logging file " + path + ": " + std::strerror(EACCES));
  fs::permissions(path, fs::perms::owner_write, fs::perm_options::add);
  EXPECT_EQ(slurp(path), header);
}
