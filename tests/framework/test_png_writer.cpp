#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "file_ops.h"
#include "png_decode.h"
#include "png_writer.h"
#include "replace_file.h"
#include "returns_within.h"
#include "scratch_dir.h"
#include "small_tmpfs.h"

#ifndef _WIN32
// The child-process helper; not on Windows, whose header makes ReplaceFile
// a macro.
#include "csv_log_test.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "planted_link.h"
#endif

namespace fs = std::filesystem;

namespace {

// Test pixels, three bytes each, that depend on the position. Byte i is i * 7 plus 13 for each
// whole pixel before it, modulo 256: byte 100 is 700 + 33 * 13 = 1129, stored as 105. Channels
// within a pixel differ by 7, so swapped channels or shifted rows do not go unnoticed.
std::vector<uint8_t> pattern(int w, int h) {
  std::vector<uint8_t> px(grid_index(0, h, w) * 3);
  for (size_t i = 0; i < px.size(); ++i) px[i] = static_cast<uint8_t>(i * 7 + i / 3 * 13);
  return px;
}

// The names in a directory, sorted.
std::vector<std::string> listing(const std::string& dir) {
  // Sorting is needed because directory iteration has no defined order. Names starting with a dot
  // are included, so a hidden temporary file left behind shows up in comparisons.
  std::vector<std::string> names;
  for (const auto& ent : fs::directory_iterator(dir)) names.push_back(ent.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

TEST(PngWriter, OneByOneImageHasTheExactBytes) {
  ScratchDir dir("png");
  const std::string path = dir.path("one.png");
  std::string err;
  ASSERT_TRUE(bx_write_png_rgb(path, 1, 1, {10, 20, 30}, err)) << err;
  static const uint8_t kExpected[] = {
      0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a,                    // signature
      0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00, 0x00,  // IHDR
      0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x02, 0x00, 0x00, 0x00, 0x90,
      0x77, 0x53, 0xde, 0x00, 0x00, 0x00, 0x0f, 0x49, 0x44, 0x41, 0x54,  // IDAT
      0x78, 0x01, 0x01, 0x04, 0x00, 0xfb, 0xff, 0x00, 0x0a, 0x14, 0x1e,  // zlib
      0x00, 0x68, 0x00, 0x3d, 0xe8, 0x0c, 0xbb, 0x83, 0x00, 0x00, 0x00,
      0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82,  // IEND
  };
  const std::string file = slurp(path);
  // Comparing the whole file also fixes details that a decoder would accept in several forms, such
  // as how the data is split into blocks.
  EXPECT_EQ(file, std::string(reinterpret_cast<const char*>(kExpected), sizeof kExpected));
  DecodedPng png;
  ASSERT_EQ(decode_png(file, png), "");
  EXPECT_EQ(png.rgb, (std::vector<uint8_t>{10, 20, 30}));
}

TEST(PngWriter, DecodesBackAcrossStoredBlockBoundaries) {
  struct Case {
    int w, h;
    std::vector<StoredBlock> blocks;
  };
  // A stored block holds at most 65535 bytes, and each row adds one filter byte to its 3 * w. So
  // 1456x15 gives 15 * 4369 = 65535, which fills one block, while 85x256 gives 256 * 256 = 65536
  // and spills one byte into a second. 300x300 gives 270300, which is four full blocks and 8160
  // more. The flag marks the last block, and no empty block may follow a full one.
  const Case cases[] = {
      {2, 3, {{true, 21}}},
      {1456, 15, {{true, 65535}}},             // exactly one full block
      {85, 256, {{false, 65535}, {true, 1}}},  // 65536 bytes
      {300, 300, {{false, 65535}, {false, 65535}, {false, 65535}, {false, 65535}, {true, 8160}}},
  };
  ScratchDir dir("png");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    const std::string path = dir.path("img.png");
    const std::vector<uint8_t> px = pattern(c.w, c.h);
    std::string err;
    ASSERT_TRUE(bx_write_png_rgb(path, c.w, c.h, px, err)) << err;
    DecodedPng png;
    ASSERT_EQ(decode_png(slurp(path), png), "");
    EXPECT_EQ(png.chunks, (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
    EXPECT_EQ(png.width, uint32_t(c.w));
    EXPECT_EQ(png.height, uint32_t(c.h));
    // Eight bits per channel and colour type 2, plain RGB, followed by the standard compression
    // and filter methods and no interlacing.
    EXPECT_EQ(png.ihdr_tail, (std::vector<uint8_t>{8, 2, 0, 0, 0}));
    EXPECT_TRUE(png.rgb == px);
    ASSERT_EQ(png.blocks.size(), c.blocks.size());
    for (size_t i = 0; i < c.blocks.size(); ++i) {
      EXPECT_EQ(png.blocks[i].final, c.blocks[i].final) << "block " << i;
      EXPECT_EQ(png.blocks[i].len, c.blocks[i].len) << "block " << i;
    }
  }
}

// Rows handed over one at a time, into an encoder that held a larger and
// then a smaller image before, give the bytes of the one-call writer.
TEST(PngWriter, RowByRowIntoAReusedEncoderGivesTheSameFile) {
  ScratchDir dir("png");
  BxPngEncoder png;
  struct Size {
    int w, h;
  };
  // The sizes shrink twice and then grow again, so rows, block positions or checksums left over
  // from an earlier image would change the file. Both names are reused as well, which makes each
  // round replace the files of the last.
  for (const Size& s : {Size{300, 300}, Size{85, 256}, Size{2, 3}, Size{85, 256}}) {
    SCOPED_TRACE(std::to_string(s.w) + "x" + std::to_string(s.h));
    std::vector<uint8_t> px = pattern(s.w, s.h);
    // The mask is the low byte of the width: 300 gives 44, 85 gives 85 and 2 gives 2. Without it,
    // the images would all begin with the same bytes and stale data could pass for new.
    for (uint8_t& b : px) b = static_cast<uint8_t>(b ^ s.w);  // each image its own bytes
    std::string err;
    ASSERT_TRUE(bx_write_png_rgb(dir.path("whole.png"), s.w, s.h, px, err)) << err;
    ASSERT_TRUE(bx_png_begin(png, s.w, s.h, dir.path("rows.png"), err)) << err;
    for (int y = 0; y < s.h; ++y) bx_png_put_row(png, px.data() + grid_index(0, y, s.w) * 3);
    bx_png_put_row(png, px.data());  // one too many: ignored
    ASSERT_TRUE(bx_png_write_file(png, dir.path("rows.png"), err)) << err;
    EXPECT_TRUE(slurp(dir.path("rows.png")) == slurp(dir.path("whole.png")));
  }
}

TEST(PngWriter, AnEncoderWritesOnlyAWholeImageAndOnlyOnce) {
  ScratchDir dir("png");
  BxPngEncoder png;
  std::string err;
  const std::string path = dir.path("x.png");
  EXPECT_FALSE(bx_png_write_file(png, path, err)) << "nothing begun";
  ASSERT_TRUE(bx_png_begin(png, 2, 2, path, err)) << err;
  const std::vector<uint8_t> px = pattern(2, 2);
  bx_png_put_row(png, px.data());
  // The refusal does not discard the rows already given: the encoder stays begun, and the missing
  // row below completes the image.
  EXPECT_FALSE(bx_png_write_file(png, path, err)) << "a row missing";
  EXPECT_EQ(err, "cannot write screenshot " + path);
  EXPECT_FALSE(fs::exists(path));
  // The second row starts at byte 6, after two pixels of three bytes.
  bx_png_put_row(png, px.data() + 6);
  ASSERT_TRUE(bx_png_write_file(png, path, err)) << err;
  // A successful write uses the image up, so the encoder has to be begun again before it can write
  // another file.
  EXPECT_FALSE(bx_png_write_file(png, path, err)) << "already written";
  EXPECT_FALSE(bx_png_begin(png, 0, 5, path, err));
  EXPECT_EQ(err, "cannot write screenshot " + path + ": invalid image size 0x5");
}

TEST(PngWriter, UsesOnlyTheFirstWidthTimesHeightPixelsOfALongerBuffer) {
  ScratchDir dir("png");
  const std::string path = dir.path("img.png");
  std::vector<uint8_t> px = pattern(4, 3);
  const std::vector<uint8_t> image = px;
  // The extra bytes are not even a multiple of a pixel. A longer buffer is accepted and its tail
  // ignored, whereas one that is too short is refused.
  px.resize(px.size() + 5, 0xee);
  std::string err;
  ASSERT_TRUE(bx_write_png_rgb(path, 4, 3, px, err)) << err;
  DecodedPng png;
  ASSERT_EQ(decode_png(slurp(path), png), "");
  EXPECT_TRUE(png.rgb == image);
}

TEST(PngWriter, ReplacesAnExistingFileAndCreatesMissingDirectories) {
  ScratchDir dir("png");
  const std::string old_path = dir.path("old.png");
  // Much longer than the new image, so bytes of the old file left at the end would show in the
  // size check.
  spit(old_path, std::string(100000, 'x'));
  const std::string nested = dir.path("shots/today/win.png");
  std::string err;
  for (const std::string& path : {old_path, nested}) {
    SCOPED_TRACE(path);
    ASSERT_TRUE(bx_write_png_rgb(path, 2, 2, pattern(2, 2), err)) << err;
    const std::string file = slurp(path);
    // Signature 8, IHDR 25, IDAT framing 12, zlib header 2, stored block header 5, two rows of 1 +
    // 6 bytes, Adler sum 4 and IEND 12, which makes 82 bytes.
    EXPECT_EQ(file.size(), 8u + 25 + 12 + 2 + 5 + 14 + 4 + 12);
    DecodedPng png;
    EXPECT_EQ(decode_png(file, png), "");
  }
  EXPECT_EQ(listing(dir.root.string()), (std::vector<std::string>{"old.png", "shots"}));
}

// Another user's link in a sticky world-writable folder (/tmp) would make
// the screenshot replace a file of their choosing: refused, as the kernel's
// protected_symlinks refuses it. An own link is still followed.
TEST(PngWriter, FollowsNoLinkAnotherUserPlantedInASharedFolder) {
#ifdef _WIN32
  GTEST_SKIP() << "sticky folders are POSIX";
#else
  struct Case {
    const char* name;
    uid_t link_owner;
    bool followed;
  };
  const Case cases[] = {{"another user's link", kOtherUser, false}, {"an own link", geteuid(), true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir("png");
    const std::string shared = dir.path("shared"), planted = shared + "/shot.png";
    const std::string victim = dir.path("victim.txt");
    spit(victim, "mine");
    const std::string why_not = plant_link(shared, planted, victim, c.link_owner);
    if (!why_not.empty()) GTEST_SKIP() << why_not;
    std::string err;
    EXPECT_EQ(bx_write_png_rgb(planted, 2, 2, pattern(2, 2), err), c.followed) << err;
    if (c.followed) {
      DecodedPng png;
      EXPECT_EQ(decode_png(slurp(victim), png), "");
    } else {
      EXPECT_EQ(err, "cannot write screenshot " + planted + ": " + kPlantedLinkRefused);
      EXPECT_EQ(slurp(victim), "mine");
    }
    EXPECT_EQ(listing(shared), (std::vector<std::string>{"shot.png"})) << "no temporary file is left";
  }
#endif
}

TEST(PngWriter, RefusesBadSizesAndShortBuffersWithoutTouchingTheFile) {
  struct Case {
    int32_t w, h;
    size_t buffer;
    std::string why;
  };
  // The size is judged before the buffer: both huge images also have far too few bytes, yet the
  // size is what gets reported. 65536 * 65536 is 2^32, which becomes 0 in 32 bits and would make
  // 12 bytes look like enough. For the largest size, three bytes per pixel come to about 1.38e19,
  // beyond a signed 64-bit integer. The -4x2 case has the 24 bytes that 4x2 would need, so the
  // sign alone must cause the refusal.
  const Case cases[] = {
      {0, 1, 3, "invalid image size 0x1"},
      {1, 0, 3, "invalid image size 1x0"},
      {-4, 2, 24, "invalid image size -4x2"},
      {2, 2, 11, "pixel buffer holds 11 bytes, 2x2 needs 12"},
      {1, 1, 0, "pixel buffer holds 0 bytes, 1x1 needs 3"},
      {65536, 65536, 12, "image size 65536x65536 is too large for one PNG file"},
      {INT32_MAX, INT32_MAX, 12, "image size 2147483647x2147483647 is too large for one PNG file"},
  };
  ScratchDir dir("png");
  const std::string path = dir.path("keep.png");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    spit(path, "keep");
    std::string err;
    EXPECT_FALSE(bx_write_png_rgb(path, c.w, c.h, std::vector<uint8_t>(c.buffer, 1), err));
    EXPECT_EQ(err, "cannot write screenshot " + path + ": " + c.why);
    EXPECT_EQ(slurp(path), "keep");
  }
  std::string err;
  // A bad size must be refused before missing parent directories are created, or a failed call
  // would leave an empty "new" behind.
  EXPECT_FALSE(bx_write_png_rgb(dir.path("new/x.png"), 0, 0, {}, err));
  EXPECT_FALSE(fs::exists(dir.root / "new"));
}

// The IDAT chunk's length is 31 bits. Stored blocks cannot make a stream of
// exactly 2^31 - 1 bytes: 21759 x 32895 fills 32766 blocks to the byte, a
// stream of 2^31 - 2, the most one chunk can be given; one row more is over.
TEST(PngWriter, TakesTheLargestImageOneChunkHolds) {
  ScratchDir dir("png");
  const std::string path = dir.path("big.png");
  BxPngEncoder png;
  std::string err;
  ASSERT_TRUE(bx_png_begin(png, 21759, 32895, path, err)) << err;
  ASSERT_GE(png.used, 41u);
  const uint8_t* idat = png.buffer.get() + 33;  // after the signature and IHDR
  EXPECT_EQ(std::vector<uint8_t>(idat, idat + 8), (std::vector<uint8_t>{0x7f, 0xff, 0xff, 0xfe, 'I', 'D', 'A', 'T'}));
  bx_png_abort(png);
  EXPECT_FALSE(bx_png_begin(png, 21759, 32896, path, err));
  EXPECT_EQ(err, "cannot write screenshot " + path + ": image size 21759x32896 is too large for one PNG file");
  EXPECT_EQ(listing(dir.root.string()), std::vector<std::string>{}) << "no file is left";
}

TEST(PngWriter, ReportsAPathThatCannotBeOpened) {
  ScratchDir dir("png");
  const std::string path = dir.path("taken");
  fs::create_directory(path);
  std::string err;
  // A directory in the target's place is refused without a system reason after the path, unlike
  // the failures of the disk or of the temporary file.
  EXPECT_FALSE(bx_write_png_rgb(path, 1, 1, {1, 2, 3}, err));
  EXPECT_EQ(err, "cannot write screenshot " + path);
}

TEST(PngWriter, AFullDiskLeavesThePreviousFileAndNothingElse) {
  SmallTmpfs disk(64);
  if (!disk.mounted) GTEST_SKIP() << disk.why_not;
  const std::string shots = disk.path("shots");
  fs::create_directory(shots);
  const std::string prev = shots + "/prev.png";
  std::string err;
  ASSERT_TRUE(bx_write_png_rgb(prev, 4, 4, pattern(4, 4), err)) << err;
  const std::string before = slurp(prev);
  // The disk is filled after the first image is stored, so that there is an earlier file to lose.
  // Overwriting it in place would destroy it before the lack of space was noticed; the content and
  // listing checks below rule that out for an existing and for a new target.
  disk.fill();
  // Small files fail only when the stream is flushed, large ones while writing.
  for (const std::string& path : {prev, shots + "/new.png"}) {
    for (int side : {1, 300}) {
      SCOPED_TRACE(path + " " + std::to_string(side));
      err.clear();
      EXPECT_FALSE(bx_write_png_rgb(path, side, side, pattern(side, side), err));
      EXPECT_EQ(err, "cannot write screenshot " + path + ": No space left on device");
      EXPECT_EQ(slurp(prev), before);
      EXPECT_EQ(listing(shots), std::vector<std::string>{"prev.png"});
    }
  }
}

// A file-size limit (ulimit -f) is a failed write like a full disk: the
// write that crosses it would raise SIGXFSZ, which ends the process where it
// is not ignored, and leave the temporary file behind.
TEST(PngWriter, AFileSizeLimitIsAFailedWriteThatLeavesNothing) {
#ifdef _WIN32
  GTEST_SKIP() << "no file-size limit on Windows";
#else
  ScratchDir dir("png");
  const std::string probe = dir.path("probe.png");
  std::string err;
  ASSERT_TRUE(bx_write_png_rgb(probe, 300, 300, pattern(300, 300), err)) << err;
  const auto size = static_cast<rlim_t>(fs::file_size(probe));
  fs::remove(probe);
  struct Case {
    const char* name;
    rlim_t limit;
    bool old_file;
    std::string err;  // empty: written
  };
  const Case cases[] = {
      {"a new file one byte over", size - 1, false, ": File too large"},
      {"a replaced file one byte over", size - 1, true, ": File too large"},
      {"a new file at the limit", size, false, ""},
      {"far below", 1000, true, ": File too large"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.path("shot.png");
    if (c.old_file) spit(path, "old");
    const ChildRun run = run_in_child([&](int report) {
      signal(SIGXFSZ, SIG_DFL);
      const struct rlimit lim = {c.limit, c.limit};
      if (setrlimit(RLIMIT_FSIZE, &lim) != 0) return 3;
      std::string why;
      fd_write(report, bx_write_png_rgb(path, 300, 300, pattern(300, 300), why) ? "written" : why);
      return 0;
    });
    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << describe(run.status);
    if (c.err.empty()) {
      EXPECT_EQ(run.report, "written");
      EXPECT_EQ(fs::file_size(path), size);
      EXPECT_EQ(listing(dir.root.string()), std::vector<std::string>{"shot.png"});
    } else {
      EXPECT_EQ(run.report, "cannot write screenshot " + path + c.err);
      EXPECT_EQ(listing(dir.root.string()),
                c.old_file ? std::vector<std::string>{"shot.png"} : std::vector<std::string>{});
      if (c.old_file) {
        EXPECT_EQ(slurp(path), "old");
      }
    }
    fs::remove(path);
  }
#endif
}

TEST(PngWriter, RefusesATargetThatIsNotARegularFileWithoutBlocking) {
#ifdef _WIN32
  GTEST_SKIP() << "no FIFOs or device files on Windows";
#else
  ScratchDir dir("png");
  const std::string fifo = dir.path("pipe.png");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  fs::create_directory(dir.path("taken.png"));
  // The type has to be judged behind the link, since the link itself leads to the pipe.
  fs::create_symlink(fifo, dir.path("link.png"));
  std::vector<std::string> targets = {fifo, dir.path("taken.png"), dir.path("link.png")};
  // A device node of our own: a writer that went wrong must never replace
  // the system's /dev/null (the tests may run as root).
  const std::string device = dir.path("null.png");
  if (mknod(device.c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0)
    targets.push_back(device);
  else
    std::printf("[ NOTE     ] no device node case: cannot make one here\n");
  // Taken once all the targets exist, so that later comparisons show both a target that vanished
  // and a temporary file that stayed.
  const std::vector<std::string> names = listing(dir.root.string());
  for (const std::string& path : targets) {
    SCOPED_TRACE(path);
    // The closure holds its own copy of the path and a share in the result. If the call is still
    // blocked when the wait ends, the test returns, and a reference to a local variable would then
    // dangle. The flag starts as true, so a call that did not store its answer fails the check for
    // false.
    auto result = std::make_shared<std::pair<bool, std::string> >(true, "");
    // An open for writing would wait for a reader of the FIFO.
    ASSERT_TRUE(returns_within(10,
                               [path, result] {
                                 result->first = bx_write_png_rgb(path, 1, 1, {1, 2, 3}, result->second);
                               }))
        << "blocked on " << path;
    EXPECT_FALSE(result->first);
    EXPECT_EQ(result->second, "cannot write screenshot " + path);
    EXPECT_EQ(listing(dir.root.string()), names);
  }
  // The error alone is not enough: renaming a finished file over the pipe would have replaced it
  // under the same name, which the listing cannot show.
  EXPECT_TRUE(fs::is_fifo(fifo));
  if (targets.back() == device) {
    EXPECT_TRUE(fs::is_character_file(device));
  }
#endif
}

TEST(PngWriter, WritesThroughALinkAndKeepsAReplacedFilesMode) {
#ifdef _WIN32
  GTEST_SKIP() << "links and modes are POSIX";
#else
  ScratchDir dir("png");
  const std::string real = dir.path("real.png"), link = dir.path("link.png");
  spit(real, "old");
  // Mode 0640, set explicitly so that the result does not depend on the umask. The replacement is
  // a new file and has to take over these bits from the old one.
  fs::permissions(real, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  fs::create_symlink(real, link);
  std::string err;
  ASSERT_TRUE(bx_write_png_rgb(link, 2, 2, pattern(2, 2), err)) << err;
  // A rename onto the link's own name would turn the link into a regular file and leave real.png
  // with its old content.
  EXPECT_TRUE(fs::is_symlink(link));
  DecodedPng png;
  EXPECT_EQ(decode_png(slurp(real), png), "");
  EXPECT_EQ(fs::status(real).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(listing(dir.root.string()), (std::vector<std::string>{"link.png", "real.png"}));
#endif
}

// A read-only target keeps what its system makes of it: Windows does not
// let a rename replace it, even where the process could (an administrator,
// or Wine run by root); on Linux replacing is the folder's permission, and
// the new file is read-only as the old one was.
TEST(PngWriter, AReadOnlyTargetIsRefusedOnWindowsAndStaysReadOnlyOnLinux) {
  ScratchDir dir("png");
  const std::string path = dir.path("shot.png");
  spit(path, "old");
  const auto read_only = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
  fs::permissions(path, read_only);
  std::string err;
  const bool written = bx_write_png_rgb(path, 2, 2, pattern(2, 2), err);
#ifdef _WIN32
  EXPECT_FALSE(written);
  EXPECT_EQ(err, "cannot write screenshot " + path + ": " + std::strerror(EACCES));
  EXPECT_EQ(slurp(path), "old");
#else
  EXPECT_TRUE(written) << err;
  DecodedPng png;
  EXPECT_EQ(decode_png(slurp(path), png), "");
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, read_only);
#endif
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::owner_write, fs::perms::none);
  EXPECT_EQ(listing(dir.root.string()), std::vector<std::string>{"shot.png"});
  fs::permissions(path, fs::perms::owner_write, fs::perm_options::add);
}

TEST(PngChecksums, MatchZlibOverLengthsAndSplits) {
  std::vector<uint8_t> data(200003);
  uint32_t seed = 12345;
  for (uint8_t& b : data) {
    seed = seed * 1103515245u + 12345u;
    b = static_cast<uint8_t>(seed >> 16);
  }
  // The length is the largest one tested, 100000, plus the offset of 3.
  const std::vector<uint8_t> ones(100003, 0xff);  // worst case for deferred Adler sums
  for (const std::vector<uint8_t>* buf : std::vector<const std::vector<uint8_t>*>{&data, &ones}) {
    // 5552 is the most bytes an Adler sum can take before it must be reduced in 32 bits. With
    // every byte 255 and both sums starting at 65520, the second sum reaches 255 * 5552 * 5553 / 2
    // + 5553 * 65520 = 4294690200, just below 2^32; one more byte takes it to 4296171735, which
    // overflows.
    for (size_t len : {size_t(0), size_t(1), size_t(7), size_t(8), size_t(9), size_t(63), size_t(5551), size_t(5552),
                       size_t(5553), size_t(65536), size_t(100000)}) {
      for (size_t off : {size_t(0), size_t(3)}) {
        SCOPED_TRACE("len " + std::to_string(len) + " off " + std::to_string(off));
        const uint8_t* p = buf->data() + off;
        EXPECT_EQ(bx_crc32(p, len), uint32_t(::crc32(0, p, static_cast<uInt>(len))));
        EXPECT_EQ(bx_adler32(p, len), uint32_t(::adler32(1, p, static_cast<uInt>(len))));
        // Passing the checksum of the first part as the start value for the rest must give the
        // checksum of the whole. At length 1 the cut is 0, so an empty first part is covered too.
        const size_t cut = len / 3;
        EXPECT_EQ(bx_crc32(p + cut, len - cut, bx_crc32(p, cut)), uint32_t(::crc32(0, p, static_cast<uInt>(len))));
        EXPECT_EQ(bx_adler32(p + cut, len - cut, bx_adler32(p, cut)),
                  uint32_t(::adler32(1, p, static_cast<uInt>(len))));
      }
    }
  }
}

namespace {

// The checksums as their standards define them: the CRC bit by bit, the
// Adler sums reduced after every byte.
uint32_t crc32_bitwise(const uint8_t* p, size_t len, uint32_t crc = 0) {
  // The value is inverted on entry and again on return. A returned checksum can therefore be
  // passed back in to continue, and the default of 0 starts the register with all bits set.
  uint32_t c = ~crc;
  for (size_t i = 0; i < len; ++i) {
    c ^= p[i];
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
  }
  return ~c;
}

uint32_t adler32_bytewise(const uint8_t* p, size_t len, uint32_t adler = 1) {
  // The low half holds the sum of the bytes plus one, the high half the sum of those sums. A
  // single byte 97 gives 98 in both, so the result is 0x00620062.
  uint32_t s1 = adler & 0xffff, s2 = adler >> 16;
  for (size_t i = 0; i < len; ++i) {
    s1 = (s1 + p[i]) % 65521;
    s2 = (s2 + s1) % 65521;
  }
  return s2 << 16 | s1;
}

}  // namespace

TEST(PngChecksums, FastPathsAgreeWithTheDefinitions) {
  std::vector<uint8_t> random(1 << 20);
  uint32_t seed = 987654321;
  for (uint8_t& b : random) {
    seed = seed * 1664525u + 1013904223u;
    // The top byte is used because the low bits of such a generator repeat after short periods.
    b = static_cast<uint8_t>(seed >> 24);
  }
  const std::vector<uint8_t> ones(1 << 20, 0xff);  // the largest sums
  const std::vector<uint8_t> zeros(1 << 20, 0);
  // Lengths lie just below, at and above powers of two and around 5552, where code that works in
  // blocks hands over to its remainder loop.
  const size_t lengths[] = {0,   1,   7,   8,   9,   15,  16,  17,  31,  32,   33,   63,   64,    65,    80,
                            127, 128, 255, 256, 257, 271, 383, 384, 400, 5551, 5552, 5553, 65535, 65536, 1 << 20};
  for (const auto& [name, buf] :
       {std::pair<const char*, const std::vector<uint8_t>*>{"random", &random}, {"0xff", &ones}, {"zero", &zeros}}) {
    for (size_t len : lengths) {
      for (size_t off : {size_t(0), size_t(5)}) {
        // The full length with an offset of 5 would read past the end of the buffer, so that
        // combination is left out.
        if (off + len > buf->size()) continue;
        SCOPED_TRACE(std::string(name) + " len " + std::to_string(len) + " off " + std::to_string(off));
        const uint8_t* p = buf->data() + off;
        EXPECT_EQ(bx_crc32(p, len), crc32_bitwise(p, len));
        EXPECT_EQ(bx_adler32(p, len), adler32_bytewise(p, len));
        // Continuing from a value that is not the start.
        EXPECT_EQ(bx_crc32(p, len, 0x12345678u), crc32_bitwise(p, len, 0x12345678u));
        // Both halves are 65520, the largest value a reduced sum can have, which leaves the least
        // room before an overflow.
        EXPECT_EQ(bx_adler32(p, len, 0xfff0fff0u), adler32_bytewise(p, len, 0xfff0fff0u));
      }
    }
  }
}

TEST(PngWriter, ATemporaryFileThatCannotBeMadeGivesTheSystemsReason) {
#ifdef _WIN32
  GTEST_SKIP() << "name lengths are checked differently by Windows";
#else
  ScratchDir dir("png");
  // Short enough for the target, too long once the temporary file's
  // additions make it a name.
  const std::string name = std::string(240, 'n') + ".png", path = dir.path(name);
  BxReplaceFile named;
  named.named_only = true;
  int error = 0;
  EXPECT_FALSE(bx_replace_begin(named, path, error));
  EXPECT_EQ(error, ENAMETOOLONG);
  EXPECT_TRUE(listing(dir.root.string()).empty());
  // An unnamed file takes a temporary name only to replace an old file.
  spit(path, "old");
  std::string err;
  EXPECT_FALSE(bx_write_png_rgb(path, 1, 1, {1, 2, 3}, err));
  EXPECT_EQ(err, "cannot write screenshot " + path + ": " + std::strerror(ENAMETOOLONG));
  EXPECT_EQ(listing(dir.root.string()), std::vector<std::string>{name});
  EXPECT_EQ(slurp(path), "old");
#endif
}

// A name that another user can guess can be taken before us: the temporary
// files get random names, each drawn afresh.
TEST(ReplaceFile, TemporaryNamesCannotBeGuessedOrBlocked) {
  ScratchDir dir("png");
  const std::string path = dir.path("shot.png");
#ifndef _WIN32
  // Every name of a process-id-and-counter scheme taken by someone else.
  for (int n = 0; n < 200; ++n)
    spit(dir.path(".shot.png." + std::to_string(getpid()) + "-" + std::to_string(n) + ".tmp"), "");
#endif
  const size_t planted = listing(dir.root.string()).size();
  std::vector<std::string> names;
  for (int i = 0; i < 20; ++i) {
    BxReplaceFile file;
    file.named_only = true;
    int error = 0;
    ASSERT_TRUE(bx_replace_begin(file, path, error)) << std::strerror(error);
    const std::string name = fs::path(file.temp).filename().string();
    EXPECT_EQ(name.size(), std::string(".shot.png.").size() + 16 + 4) << name;
    EXPECT_EQ(name.rfind(".shot.png.", 0), 0u) << name;
    EXPECT_EQ(name.find_first_not_of("0123456789abcdef", 10), 26u) << name;
    names.push_back(name);
    if (i % 2) bx_replace_abort(file);  // else the end of its scope gives it up
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(std::unique(names.begin(), names.end()), names.end()) << "a name came twice";
  EXPECT_EQ(listing(dir.root.string()).size(), planted) << "a temporary file was left";
  std::string err;
  EXPECT_TRUE(bx_write_png_rgb(path, 1, 1, {1, 2, 3}, err)) << err;
#ifndef _WIN32
  // A backslash is part of a name here, not a folder separator: the whole
  // name stays hidden behind its dot.
  BxReplaceFile odd;
  odd.named_only = true;
  int error = 0;
  ASSERT_TRUE(bx_replace_begin(odd, dir.path("a\\b.png"), error)) << std::strerror(error);
  EXPECT_EQ(fs::path(odd.temp).filename().string().rfind(".a\\b.png.", 0), 0u) << odd.temp;
  bx_replace_abort(odd);
#endif
}

// A folder that goes before the file is complete fails the commit: nothing
// is reported written that is not there.
TEST(ReplaceFile, AFolderGoneBeforeTheCommitFailsIt) {
#ifdef _WIN32
  GTEST_SKIP() << "a folder holding an open file cannot go on Windows";
#endif
  for (bool named_only : {true, false}) {
    SCOPED_TRACE(named_only ? "named" : "unnamed where offered");
    ScratchDir dir("png");
    const std::string folder = dir.path("sub"), path = folder + "/shot.png";
    BxReplaceFile file;
    file.named_only = named_only;
    int error = 0;
    ASSERT_TRUE(bx_replace_begin(file, path, error)) << std::strerror(error);
    bx_replace_write(file, "new", 3);
    fs::remove_all(folder);
    EXPECT_FALSE(bx_replace_commit(file, error));
    EXPECT_EQ(error, ENOENT) << std::strerror(error);
    EXPECT_FALSE(fs::exists(path));
  }
}

// A temporary name that something holds already (planted there, or left by
// another writer) is never opened: names are drawn until a free one comes,
// and what held the name stays as it was. An unnamed file meets this when
// it takes a name to replace an old file.
TEST(ReplaceFile, ATakenTemporaryNameIsLeftAloneAndAnotherDrawn) {
  for (bool named_only : {true, false}) {
    SCOPED_TRACE(named_only ? "named" : "unnamed where offered");
    ScratchDir dir("png");
    const std::string path = dir.path("shot.png"), taken = ".shot.png.0000000000000001.tmp";
    spit(path, "old");
    spit(dir.path(taken), "someone else's");
    BxReplaceFile file;
    file.named_only = named_only;
    int draws = 0;
    file.draw = [&draws] { return ++draws < 3 ? uint64_t{1} : uint64_t{2}; };
    int error = 0;
    ASSERT_TRUE(bx_replace_begin(file, path, error)) << std::strerror(error);
    bx_replace_write(file, "new", 3);
    ASSERT_TRUE(bx_replace_commit(file, error)) << std::strerror(error);
    EXPECT_EQ(draws, 3);
    EXPECT_EQ(slurp(path), "new");
    EXPECT_EQ(slurp(dir.path(taken)), "someone else's");
    EXPECT_EQ(listing(dir.root.string()), (std::vector<std::string>{taken, "shot.png"}));
  }
}

#ifdef __GLIBC__
namespace {

// A stream of our own making: its writes fail without an errno value, or
// they land and its close fails with EIO.
std::FILE* failing_stream(bool writes_fail) {
  cookie_io_functions_t io{};
  if (writes_fail) {
    io.write = [](void*, const char*, size_t) -> ssize_t { return 0; };
    io.close = [](void*) { return 0; };
  } else {
    io.write = [](void*, const char*, size_t n) { return static_cast<ssize_t>(n); };
    io.close = [](void*) {
      errno = EIO;
      return -1;
    };
  }
  return fopencookie(nullptr, "w", io);
}

}  // namespace
#endif

// A write that fails with no errno value, or a close that fails, is no
// written file: nothing takes the target's place and no temporary file stays.
TEST(ReplaceFile, AWriteFailingWithoutErrnoOrAFailedCloseWritesNothing) {
#ifndef __GLIBC__
  GTEST_SKIP() << "a stream whose writes and close fail at will needs glibc's fopencookie";
#else
  for (bool writes_fail : {true, false}) {
    SCOPED_TRACE(writes_fail ? "a write fails, errno untouched" : "the close fails");
    ScratchDir dir("png");
    const std::string path = dir.path("shot.png");
    BxReplaceFile file;
    file.named_only = true;
    int error = 0;
    ASSERT_TRUE(bx_replace_begin(file, path, error)) << std::strerror(error);
    std::fclose(file.file);  // the temporary file stays, under its name
    file.file = failing_stream(writes_fail);
    ASSERT_NE(file.file, nullptr);
    const std::vector<char> bytes(1 << 16, 'x');  // more than a stream buffers: written at once
    bx_replace_write(file, bytes.data(), bytes.size());
    EXPECT_FALSE(bx_replace_commit(file, error));
    EXPECT_EQ(error, writes_fail ? 0 : EIO);
    EXPECT_EQ(listing(dir.root.string()), std::vector<std::string>{});
  }
#endif
}

#ifndef _WIN32
namespace {

// Whether the file system of `dir` offers unnamed files; the reason if not.
std::string no_unnamed_files(const std::string& dir) {
  errno = 0;
  std::FILE* probe = bx_fopen_unnamed(dir);
  if (!probe) return std::strerror(errno);
  std::fclose(probe);
  return "";
}

}  // namespace
#endif

// Killed while it writes, the program leaves nothing behind: the new file
// has no name until it is complete.
TEST(ReplaceFile, AKilledWriteLeavesNothingBehind) {
#ifdef _WIN32
  GTEST_SKIP() << "no unnamed files on Windows";
#else
  ScratchDir dir("png");
  const std::string why_not = no_unnamed_files(dir.root.string());
  if (!why_not.empty()) GTEST_SKIP() << "no unnamed files here: " << why_not;
  for (bool old_file : {false, true}) {
    SCOPED_TRACE(old_file ? "replacing a file" : "a new file");
    const std::string path = dir.path("shot.png");
    if (old_file) spit(path, "old");
    const ChildRun run = run_in_child([&](int) {
      BxReplaceFile file;
      int error = 0;
      if (!bx_replace_begin(file, path, error)) return 3;
      bx_replace_write(file, "half", 4);
      std::fflush(file.file);
      raise(SIGKILL);
      return 4;
    });
    EXPECT_TRUE(WIFSIGNALED(run.status) && WTERMSIG(run.status) == SIGKILL) << describe(run.status);
    EXPECT_EQ(listing(dir.root.string()), old_file ? std::vector<std::string>{"shot.png"} : std::vector<std::string>{});
    if (old_file) {
      EXPECT_EQ(slurp(path), "old");
    }
  }
#endif
}

// The unnamed file and the named one give the same result: the replaced
// file's permissions or a new file's usual ones, the writer as owner, and
// no name but the target's, also where a file came while it was written.
TEST(ReplaceFile, BothWaysKeepTheReplacedFilesModeAndLeaveOnlyTheTarget) {
#ifdef _WIN32
  GTEST_SKIP() << "modes are POSIX";
#else
  const mode_t mask = umask(022);
  umask(mask);
  enum class Old { kNone, kBefore, kDuring };
  for (bool named_only : {false, true}) {
    for (Old old : {Old::kNone, Old::kBefore, Old::kDuring}) {
      SCOPED_TRACE(std::string(named_only ? "named, " : "unnamed, ") + (old == Old::kNone     ? "a new file"
                                                                        : old == Old::kBefore ? "replacing a file"
                                                                                              : "a file came"));
      ScratchDir dir("png");
      const std::string path = dir.path("shot.png");
      if (old == Old::kBefore) {
        spit(path, "old");
        ASSERT_EQ(chmod(path.c_str(), 0640), 0);
      }
      const std::vector<std::string> before = listing(dir.root.string());
      BxReplaceFile file;
      file.named_only = named_only;
      int error = 0;
      ASSERT_TRUE(bx_replace_begin(file, path, error)) << std::strerror(error);
      bx_replace_write(file, "new", 3);
      EXPECT_EQ(file.unnamed, !named_only && no_unnamed_files(dir.root.string()).empty());
      if (file.unnamed) {
        EXPECT_EQ(listing(dir.root.string()), before) << "the file has a name before it is complete";
      }
      if (old == Old::kDuring) spit(path, "came");
      ASSERT_TRUE(bx_replace_commit(file, error)) << std::strerror(error);
      EXPECT_EQ(slurp(path), "new");
      struct stat st;
      ASSERT_EQ(stat(path.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, old == Old::kBefore ? 0640u : 0666u & ~mask);
      EXPECT_EQ(st.st_uid, geteuid());
      EXPECT_EQ(listing(dir.root.string()), std::vector<std::string>{"shot.png"});
    }
  }
#endif
}

// The target's folder is held from the start: a folder of the path that is
// swapped for a link while the file is written (by a user who may change
// the folder above it) does not redirect the new file through that link.
TEST(ReplaceFile, AFolderSwappedForALinkWhileWritingDoesNotRedirectTheFile) {
#ifdef _WIN32
  GTEST_SKIP() << "symbolic links of other users are POSIX";
#else
  if (!fs::exists("/proc/self/fd")) GTEST_SKIP() << "no folder can be held without /proc";
  for (bool named_only : {false, true}) {
    SCOPED_TRACE(named_only ? "named" : "unnamed");
    ScratchDir dir("png");
    const std::string shots = dir.path("shots"), elsewhere = dir.path("elsewhere"), moved = dir.path("moved");
    fs::create_directory(shots);
    fs::create_directory(elsewhere);
    BxReplaceFile file;
    file.named_only = named_only;
    int error = 0;
    ASSERT_TRUE(bx_replace_begin(file, shots + "/shot.png", error, false)) << std::strerror(error);
    bx_replace_write(file, "new", 3);
    fs::rename(shots, moved);
    fs::create_directory_symlink(elsewhere, shots);
    ASSERT_TRUE(bx_replace_commit(file, error)) << std::strerror(error);
    EXPECT_TRUE(fs::is_empty(elsewhere));
    EXPECT_EQ(slurp(moved + "/shot.png"), "new");
    EXPECT_EQ(listing(moved), std::vector<std::string>{"shot.png"});
  }
#endif
}

// A path the link walk resolved is taken as it is: a link found at its end
// since is refused, not followed.
TEST(ReplaceFile, AResolvedPathRefusesALinkThatCameAtItsEnd) {
#ifdef _WIN32
  GTEST_SKIP() << "symbolic links of other users are POSIX";
#else
  ScratchDir dir("png");
  const std::string victim = dir.path("victim.txt"), path = dir.path("shot.png");
  spit(victim, "mine");
  fs::create_symlink(victim, path);
  BxReplaceFile file;
  int error = 0;
  EXPECT_FALSE(bx_replace_begin(file, path, error, false));
  EXPECT_EQ(error, ELOOP);
  EXPECT_EQ(slurp(victim), "mine");
  EXPECT_EQ(listing(dir.root.string()), (std::vector<std::string>{"shot.png", "victim.txt"}));
#endif
}
