/*
 * Checks that text outside ASCII survives the conversions between UTF-8 and UTF-16 and reaches the
 * file system unchanged. The conversions are tested first on their own, with valid and broken
 * input, then through paths, the CSV log, the PNG writer and directory creation. Files are made or
 * read back through fs_path_of and listing, which use std::filesystem directly, so an error in the
 * tested path code cannot cancel itself out. The Windows part adds files held open by another
 * handle and wide command-line arguments.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "csv_logger.h"
#include "file_ops.h"
#include "png_decode.h"
#include "png_writer.h"
#include "scratch_dir.h"
#include "utf8_io.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <share.h>
#endif

namespace fs = std::filesystem;

namespace {

// u8string() yields char8_t, a type of its own in C++20, so the bytes are copied one by one into a
// plain string.
std::string utf8_of(const std::u8string& s) { return std::string(s.begin(), s.end()); }

// Names outside every ANSI code page: CJK, and an emoji beyond the BMP.
const std::string kDirName = "ログ-\U0001F4C1";
// The first name needs three bytes a character in UTF-8, the second ends in a four-byte character
// that is a surrogate pair in UTF-16.
const std::string kNames[] = {"日本", "shot-\U0001F600"};

// The root of a scratch directory as UTF-8, built from its wide name on
// Windows rather than through the ANSI code page.
std::string root_of(const ScratchDir& dir) { return utf8_of(dir.root.generic_u8string()); }

// The names in a directory as UTF-8 bytes, sorted.
std::vector<std::string> listing(const fs::path& dir) {
  // Directory iteration has no promised order; sorting makes the result comparable with a fixed
  // list.
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(utf8_of(e.path().filename().u8string()));
  std::sort(names.begin(), names.end());
  return names;
}

// The name as std::filesystem takes it, to read files back by its own idea
// of the name, not by the code under test.
fs::path fs_path_of(const std::string& utf8) { return fs::path(std::u8string(utf8.begin(), utf8.end())); }

// One text in both encodings. Strings with a length, not pointers, so that a case can hold a NUL.
struct Pair {
  const char* name;
  std::string utf8;
  std::u16string utf16;
};

}  // namespace

TEST(Utf8Io, ConvertsValidTextBothWays) {
  // The edge cases are the first and last characters of each encoded length: U+0080 and U+07FF for
  // two bytes, U+0800 and U+FFFF for three. For U+1F600, taking off 0x10000 leaves 0xf600; its
  // upper ten bits give d83d and its lower ten de00.
  const Pair cases[] = {
      {"empty", "", u""},
      {"ASCII", "--screenshot a.png", u"--screenshot a.png"},
      {"NUL inside", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
      {"Japanese", "日本.png", u"\x65e5\x672c.png"},
      {"two and three byte edges", "\u0080\u07ff\u0800\uffff", u"\x0080\x07ff\x0800\xffff"},
      {"emoji", "\U0001F600", u"\xd83d\xde00"},
      {"first and last beyond the BMP", "\U00010000\U0010FFFF", u"\xd800\xdc00\xdbff\xdfff"},
      {"full-width digits", "８００x６００", u"\xff18\xff10\xff10x\xff16\xff10\xff10"},
  };
  for (const Pair& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(bx_utf16_from_utf8(c.utf8), c.utf16);
    EXPECT_EQ(bx_utf8_from_utf16(c.utf16), c.utf8);
  }
}

// Each direction has its own table, because a replacement loses the input and cannot be converted
// back.
TEST(Utf8Io, ReplacesWhatIsNoValidTextWithOneReplacementCharacterEach) {
  const std::string r = "\xef\xbf\xbd";  // U+FFFD in UTF-8
  // Literals are split where a letter such as b follows an escape: a hex escape takes every hex
  // digit after it, so the letter would become part of the number. In the last case the first high
  // surrogate is replaced alone and the second still pairs with the low one.
  const Pair from_utf16[] = {
      {"lone high surrogate at the end", "a" + r, u"a\xd800"},
      {"lone low surrogate", r + "b",
       u"\xdc00"
       u"b"},
      {"high surrogate before a letter", r + "A",
       u"\xd83d"
       u"A"},
      {"pair in the wrong order", r + r, u"\xde00\xd83d"},
      {"two high surrogates, then a low one", r + "\U0001F600", u"\xd83d\xd83d\xde00"},
  };
  for (const Pair& c : from_utf16) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(bx_utf8_from_utf16(c.utf16), c.utf8);
  }
  // A sequence that began well but was cut off counts as one error: e6 97 gives one U+FFFD. Where
  // the second byte can never follow the first, each byte counts: c0 af gives two and f4 90 80 80
  // four. In the last case the second e6 must start a new character, not be swallowed with the
  // first.
  const Pair from_utf8[] = {
      {"byte that starts nothing",
       "a\xff"
       "b",
       u"a\xfffd"
       u"b"},
      {"continuation byte alone", "\x80", u"\xfffd"},
      {"overlong slash", "\xc0\xaf", u"\xfffd\xfffd"},
      {"overlong three bytes", "\xe0\x80\x80", u"\xfffd\xfffd\xfffd"},
      {"encoded surrogate", "\xed\xa0\x80", u"\xfffd\xfffd\xfffd"},
      {"beyond U+10FFFF", "\xf4\x90\x80\x80", u"\xfffd\xfffd\xfffd\xfffd"},
      {"cut off at the end", "\xe6\x97", u"\xfffd"},
      {"cut off before a letter",
       "\xf0\x9f\x98"
       "A",
       u"\xfffd"
       u"A"},
      {"cut off before a new sequence", "\xe6\xe6\x97\xa5", u"\xfffd\x65e5"},
  };
  for (const Pair& c : from_utf8) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(bx_utf16_from_utf8(c.utf8), c.utf16);
  }
}

TEST(Utf8Io, FileSystemPathsCarryTheNameUnchanged) {
  for (const std::string& name : {kNames[0], kNames[1], kDirName + "/" + kNames[0]}) {
    SCOPED_TRACE(name);
    // The generic form keeps "/" as the separator on Windows, so the nested name compares equal
    // there too.
    EXPECT_EQ(utf8_of(bx_fs_path(name).generic_u8string()), name);
  }
  // No valid UTF-8: no exception. Windows cannot name it and gets U+FFFD;
  // Linux keeps the bytes.
  const fs::path odd = bx_fs_path("a\xff");
#ifdef _WIN32
  EXPECT_EQ(odd.native(), L"a\xfffd");
#else
  EXPECT_EQ(odd.native(), "a\xff");
#endif
}

TEST(Utf8Io, LogAndScreenshotLandUnderTheirExactNames) {
  for (const std::string& name : kNames) {
    SCOPED_TRACE(name);
    ScratchDir dir("utf8");
    // Nothing here creates this folder, so opening the log below has to.
    const std::string folder = root_of(dir) + "/" + kDirName;
    const std::string log_path = folder + "/" + name + ".csv";
    const std::string png_path = folder + "/" + name + ".png";

    std::string err;
    BxCsvLogger log;
    ASSERT_TRUE(log.open(log_path, "vorpane", {"a"}, err)) << err;
    log.log({"1"}, "sample");
    log.close();
    // Asked after close, so an error met while closing would count as well.
    EXPECT_FALSE(log.failed()) << log.write_error;
    // Twice: the second one replaces the first.
    ASSERT_TRUE(bx_write_png_rgb(png_path, 1, 1, {1, 2, 3}, err)) << err;
    // Other colours than the first time, so the pixel check at the end can tell which picture is
    // on disk.
    ASSERT_TRUE(bx_write_png_rgb(png_path, 1, 1, {10, 20, 30}, err)) << err;

    EXPECT_EQ(listing(dir.root), std::vector<std::string>{kDirName});
    // An exact list: a misspelt name or a leftover temporary file would fail it.
    EXPECT_EQ(listing(fs_path_of(folder)), (std::vector<std::string>{name + ".csv", name + ".png"}));
    const std::string text = slurp(fs_path_of(log_path));
    EXPECT_EQ(text.substr(0, text.find('\n')), "timestamp,app,event,a");
    // The search starts at the comma after the timestamp, whose value changes with each run.
    EXPECT_NE(text.find(",vorpane,sample,1\n"), std::string::npos) << text;
    DecodedPng png;
    // decode_png returns its error as text, and an empty text means the picture was decoded.
    ASSERT_EQ(decode_png(slurp(fs_path_of(png_path)), png), "");
    EXPECT_EQ(png.rgb, (std::vector<uint8_t>{10, 20, 30}));
  }
}

TEST(Utf8Io, AnExistingLogUnderSuchANameIsReadForItsHeader) {
  ScratchDir dir("utf8");
  const std::string path = root_of(dir) + "/" + kNames[1] + ".csv";
  const std::string before = "timestamp,app,event,other\n";
  // The stream is a temporary, destroyed at the end of the statement, so the file is written and
  // closed before the logger opens it.
  std::ofstream(fs_path_of(path), std::ios::binary) << before;
  std::string err;
  BxCsvLogger log;
  EXPECT_FALSE(log.open(path, "vorpane", {"a"}, err));
  // The full message is compared, so the path in it must still be the UTF-8 that was passed in.
  EXPECT_EQ(err, "logging file " + path +
                     " exists with different header 'timestamp,app,event,other', expected "
                     "'timestamp,app,event,a'; refusing to append/truncate");
  // A refused log must leave the file byte for byte as it was.
  EXPECT_EQ(slurp(fs_path_of(path)), before);
  EXPECT_EQ(listing(dir.root), std::vector<std::string>{kNames[1] + ".csv"});
}

TEST(Utf8Io, MakeParentDirsCreatesDirectoriesWithSuchNames) {
  ScratchDir dir("utf8");
  const std::string root = root_of(dir);
  // The last part of the path is taken as a file name: both directories above it are made, but no
  // file.csv, so the inner one ends up empty.
  make_parent_dirs(root + "/" + kNames[0] + "/" + kNames[1] + "/file.csv");
  EXPECT_EQ(listing(dir.root), std::vector<std::string>{kNames[0]});
  EXPECT_EQ(listing(fs_path_of(root + "/" + kNames[0])), std::vector<std::string>{kNames[1]});
  EXPECT_TRUE(fs::is_empty(fs_path_of(root + "/" + kNames[0] + "/" + kNames[1])));
}

#ifdef _WIN32
// Another program holds the file open and keeps others from writing: the
// log cannot be appended to, but is still found and read for its header.
TEST(Utf8Io, ALogThatCannotBeAppendedToIsStillFoundByItsName) {
  ScratchDir dir("utf8");
  const std::string path = root_of(dir) + "/" + kNames[0] + ".csv";
  const std::string before = "timestamp,app,event,other\n";
  std::ofstream(fs_path_of(path), std::ios::binary) << before;
  // _SH_DENYWR still lets others read, which is what the header check needs, while any open for
  // writing fails.
  const int holder = _wsopen(fs_path_of(path).c_str(), _O_RDONLY | _O_BINARY, _SH_DENYWR);
  ASSERT_GE(holder, 0);
  std::string err;
  BxCsvLogger log;
  EXPECT_FALSE(log.open(path, "vorpane", {"a"}, err));
  _close(holder);
  // The reason given is the header, not the failed write access, which shows that the file was
  // found and read.
  EXPECT_EQ(err, "logging file " + path +
                     " exists with different header 'timestamp,app,event,other', expected "
                     "'timestamp,app,event,a'; refusing to append/truncate");
}

// An old screenshot held open cannot be replaced: it stays, and the new
// file written beside it is removed again.
TEST(Utf8Io, AScreenshotThatCannotReplaceTheOldOneLeavesNothingBehind) {
  ScratchDir dir("utf8");
  const std::string path = root_of(dir) + "/" + kNames[1] + ".png";
  std::ofstream(fs_path_of(path), std::ios::binary) << "old";
  // _SH_DENYNO shares reading and writing but not deletion, and Windows will not replace a file
  // while such a handle is open.
  const int holder = _wsopen(fs_path_of(path).c_str(), _O_RDONLY | _O_BINARY, _SH_DENYNO);
  ASSERT_GE(holder, 0);
  std::string err;
  const bool written = bx_write_png_rgb(path, 1, 1, {1, 2, 3}, err);
  // Released before the checks, so the old file can be read and the scratch directory is not held
  // in use.
  _close(holder);
  EXPECT_FALSE(written);
  EXPECT_EQ(err, "cannot write screenshot " + path);
  EXPECT_EQ(listing(dir.root), std::vector<std::string>{kNames[1] + ".png"});
  EXPECT_EQ(slurp(fs_path_of(path)), "old");
}

namespace {

// What the last body run by bx_run_with_utf8_args was given.
std::vector<std::string> g_seen_args;
bool g_seen_terminator = false;

// Copies the arguments, since the array need not outlive the call. The return value 7 is arbitrary
// but not zero, so the test can see it passed through.
int record_args(int argc, char** argv) {
  g_seen_args.assign(argv, argv + argc);
  // The array needs argc + 1 entries, the last one null, as main's argv has.
  g_seen_terminator = argv[argc] == nullptr;
  return 7;
}

}  // namespace

TEST(Utf8Io, WideArgumentsArriveAsUtf8) {
  struct Arg {
    std::wstring wide;
    std::string utf8;
  };
  // An unpaired surrogate becomes U+FFFD without dropping the argument, and an empty argument
  // keeps its place, so later ones do not shift.
  const Arg table[] = {
      {L"vorpane.exe", "vorpane.exe"},
      {L"--screenshot", "--screenshot"},
      {L"\x65e5\x672c.png", "日本.png"},
      {L"\xd83d\xde00.png", "\U0001F600.png"},
      {L"a\xd800"
       L"b",
       "a\xef\xbf\xbd"
       "b"},
      {L"", ""},
      {L"--geometry=\xff18\xff10\xff10x\xff16\xff10\xff10", "--geometry=８００x６００"},
  };
  // All strings are stored before any pointer is taken: a later push_back could move them and
  // leave wargv pointing at freed or moved text.
  std::vector<std::wstring> storage;
  for (const Arg& a : table) storage.push_back(a.wide);
  std::vector<wchar_t*> wargv;
  for (std::wstring& w : storage) wargv.push_back(w.data());
  wargv.push_back(nullptr);
  std::vector<std::string> expected;
  for (const Arg& a : table) expected.push_back(a.utf8);
  // Counted from storage, as wargv also holds the closing null.
  const int argc = static_cast<int>(storage.size());

  EXPECT_EQ(bx_utf8_args(argc, wargv.data()), expected);
  EXPECT_EQ(bx_run_with_utf8_args(argc, wargv.data(), record_args), 7);
  // Depends on the call just before, which filled the recorded arguments.
  EXPECT_EQ(g_seen_args, expected);
  EXPECT_TRUE(g_seen_terminator);
}
#endif
