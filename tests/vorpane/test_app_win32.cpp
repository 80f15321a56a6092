// The Windows program under Wine, run as a user would from a console: its
// answers, and a screenshot of its window on the test command's X server.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app_identity.h"
#include "console_text_win32.h"
#include "expected_log.h"
#include "layout.h"
#include "options.h"
#include "png_decode.h"
#include "screenshot_check.h"
#include "scratch_dir.h"
#include "themes.h"
#include "utf8_io.h"

namespace {

struct AppRun {
  DWORD status = 0xffffffff;
  std::string out, err;
};

// Starts vorpane.exe with `args` (UTF-8, handed over as the UTF-16 command
// line a Windows user's shell makes), its standard output and error in
// files, and waits at most `limit_ms` for it to end (killed after that).
// `error` says what kept it from starting.
struct Started {
  PROCESS_INFORMATION pi{};
  HANDLE out = INVALID_HANDLE_VALUE, err = INVALID_HANDLE_VALUE;
  std::string out_path, err_path, error;
};

// Each run writes files of its own: the desktop process that Wine starts
// for the first window of a prefix takes that program's standard handles
// along and keeps them open after the program has ended, so a second run
// could not open the same names again. FILE_SHARE_DELETE lets the scratch
// directory go all the same.
HANDLE create_output(const std::string& path, std::string& error) {
  SECURITY_ATTRIBUTES sa{sizeof(sa), nullptr, TRUE};
  HANDLE h = CreateFileW(bx_wide_name(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, &sa,
                         CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE && error.empty())
    error = "cannot create " + path + ": error " + std::to_string(GetLastError());
  return h;
}

// Starts vorpane.exe with `args` and the given standard output and error;
// what kept it from starting, or "".
std::string launch(const std::string& args, HANDLE out, HANDLE err, PROCESS_INFORMATION& pi) {
  STARTUPINFOW si{};
  si.cb = sizeof(si);
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  si.hStdOutput = out;
  si.hStdError = err;
  const std::u16string cmd = bx_utf16_from_utf8(std::string("\"") + VORPANE_EXE + "\" " + args);
  std::vector<wchar_t> line(cmd.begin(), cmd.end());
  line.push_back(L'\0');
  if (CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) return "";
  pi = PROCESS_INFORMATION{};
  return "cannot start " VORPANE_EXE ": error " + std::to_string(GetLastError());
}

Started start_vorpane(const ScratchDir& dir, const std::string& args) {
  static int serial = 0;
  const std::string run = std::to_string(serial++);
  Started s;
  s.out_path = dir.path("out-" + run + ".txt");
  s.err_path = dir.path("err-" + run + ".txt");
  s.out = create_output(s.out_path, s.error);
  s.err = create_output(s.err_path, s.error);
  if (s.error.empty()) s.error = launch(args, s.out, s.err, s.pi);
  return s;
}

AppRun finish(Started& s, DWORD limit_ms) {
  AppRun r;
  if (!s.error.empty()) ADD_FAILURE() << s.error;
  if (s.pi.hProcess) {
    if (WaitForSingleObject(s.pi.hProcess, limit_ms) != WAIT_OBJECT_0) TerminateProcess(s.pi.hProcess, 99);
    WaitForSingleObject(s.pi.hProcess, INFINITE);
    GetExitCodeProcess(s.pi.hProcess, &r.status);
    CloseHandle(s.pi.hThread);
    CloseHandle(s.pi.hProcess);
  }
  if (s.out != INVALID_HANDLE_VALUE) CloseHandle(s.out);
  if (s.err != INVALID_HANDLE_VALUE) CloseHandle(s.err);
  r.out = slurp(s.out_path);
  r.err = slurp(s.err_path);
  return r;
}

AppRun run_vorpane(const ScratchDir& dir, const std::string& args, DWORD limit_ms = 30000) {
  Started s = start_vorpane(dir, args);
  return finish(s, limit_ms);
}

// The shown top-level window of process `pid`, waited for at most
// `limit_ms`; null when none came.
HWND window_of(DWORD pid, DWORD limit_ms) {
  struct Search {
    DWORD pid;
    HWND found;
  } search{pid, nullptr};
  const DWORD start = GetTickCount();
  while (!search.found && GetTickCount() - start < limit_ms) {
    EnumWindows(
        [](HWND hwnd, LPARAM lparam) -> BOOL {
          auto* s = reinterpret_cast<Search*>(lparam);
          DWORD owner = 0;
          GetWindowThreadProcessId(hwnd, &owner);
          if (owner != s->pid || !IsWindowVisible(hwnd)) return TRUE;
          s->found = hwnd;
          return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    if (!search.found) Sleep(20);
  }
  return search.found;
}

}  // namespace

TEST(AppWin32, AnswersOnTheConsole) {
  ScratchDir dir("win-app");
  AppRun version = run_vorpane(dir, "--version");
  EXPECT_EQ(version.status, 0u);
  EXPECT_EQ(version.out, crlf("vorpane 1.0.0\n"));
  AppRun help = run_vorpane(dir, "--help");
  EXPECT_EQ(help.status, 0u);
  EXPECT_EQ(help.out, crlf(bx_options_usage("vorpane", kAppUsage, kLogColumns)));
  AppRun bad = run_vorpane(dir, "--render-mode=fast");
  EXPECT_EQ(bad.status, 2u);
  BxOptions o;
  std::string out, err;
  const char* argv[] = {"vorpane", "--render-mode=fast"};
  ASSERT_EQ(bx_options_parse_to(2, argv, "vorpane", "1.0.0", kAppUsage, {}, kLogColumns, o, out, err), 2);
  EXPECT_EQ(bad.err, crlf(err));
}

TEST(AppWin32, ScreenshotOfTheWindow) {
  struct Case {
    std::string args;
    uint32_t width, height;
    BxRgb background, selection;
  };
  const BxTheme* nord = bx_theme_find("nord");
  ASSERT_NE(nord, nullptr);
  const std::vector<Case> cases = {
      {"", 960, 680, {255, 255, 255}, {180, 205, 240}},
      {"--theme nord --geometry 800x640", 800, 640, nord->bg, nord->selection},
      // Larger than the screen (1280 x 1024): the size asked all the same.
      {"--geometry 3840x2160 --render-mode retained", 3840, 2160, {255, 255, 255}, {180, 205, 240}},
      {"--geometry 3840x2160 --render-mode immediate", 3840, 2160, {255, 255, 255}, {180, 205, 240}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    ScratchDir dir("win-shot");
    std::string png_path = dir.path("shot.png");
    AppRun r = run_vorpane(dir, c.args + " --screenshot " + png_path);
    ASSERT_EQ(r.status, 0u) << r.err;
    EXPECT_EQ(r.err, crlf("screenshot written to " + png_path + "\n"));
    expect_window_screenshot(png_path, c.width, c.height, c.background);
    // Taken after the first ranking: its table is on the console, and the
    // list shows its first row selected (right of the thread's name).
    ASSERT_EQ(r.out.rfind("vorpane: ", 0), 0u) << r.out;
    const std::string head = crlf("     PID THREAD                   %CPU\n");
    const size_t header = r.out.find(head);
    ASSERT_NE(header, std::string::npos) << r.out;
    if (r.out.size() == header + head.size()) continue;  // no kernel thread to show
    DecodedPng png;
    ASSERT_EQ(decode_png(slurp(png_path), png), "");
    EXPECT_EQ(rgb_at(png.rgb, kTablePlace.x + 500, kTablePlace.y + 22 + 9, int(png.width)),
              (std::vector<uint8_t>{c.selection.r, c.selection.g, c.selection.b}));
  }
}

// Arguments outside the ANSI code page reach the parser as the same UTF-8
// bytes as on Linux: a screenshot path of any script works, and full-width
// digits are no geometry.
TEST(AppWin32, TakesItsArgumentsAsUnicode) {
  ScratchDir dir("win-unicode");
  const std::string png_path = dir.path("\u65e5\u672c-\U0001F600.png");
  AppRun shot = run_vorpane(dir, "--screenshot \"" + png_path + "\"");
  ASSERT_EQ(shot.status, 0u) << shot.err;
  EXPECT_EQ(shot.err, crlf("screenshot written to " + png_path + "\n"));
  ASSERT_TRUE(std::filesystem::exists(bx_fs_path(png_path))) << "written under another name";
  // The checker reads by narrow name; the bytes are what counts here.
  const std::string plain = dir.path("plain.png");
  std::filesystem::rename(bx_fs_path(png_path), bx_fs_path(plain));
  expect_window_screenshot(plain, 960, 680, {255, 255, 255});

  const std::string geometry = "\uff18\uff10\uff10x\uff16\uff10\uff10";  // full-width 800x600
  AppRun bad = run_vorpane(dir, "--geometry " + geometry);
  EXPECT_EQ(bad.status, 2u);
  BxOptions o;
  std::string out, err;
  const char* argv[] = {"vorpane", "--geometry", geometry.c_str()};
  ASSERT_EQ(bx_options_parse_to(3, argv, kAppName, kAppVersion, kAppUsage, {}, kLogColumns, o, out, err), 2);
  EXPECT_EQ(bad.err, crlf(err));
}

// On a console the name shows as the user wrote it, whatever the console's
// code page: the program hands it characters, not UTF-8 bytes. The console
// is the case's own; the test program's output keeps going where it went
// (its C runtime holds those handles).
TEST(AppWin32, ShowsAUnicodeNameOnTheConsole) {
  ScratchDir dir("win-console");
  const std::string png_path = dir.path("\u65e5\u672c-\u00e9.png");
  const HANDLE std_handles[] = {GetStdHandle(STD_INPUT_HANDLE), GetStdHandle(STD_OUTPUT_HANDLE),
                                GetStdHandle(STD_ERROR_HANDLE)};
  FreeConsole();
  ASSERT_TRUE(AllocConsole()) << "error " << GetLastError();
  // Wine's FreeConsole closes the standard handles it finds: the console's
  // go with it, and the test program's own come back afterwards.
  struct Restore {
    const HANDLE* saved;
    ~Restore() {
      FreeConsole();
      SetStdHandle(STD_INPUT_HANDLE, saved[0]);
      SetStdHandle(STD_OUTPUT_HANDLE, saved[1]);
      SetStdHandle(STD_ERROR_HANDLE, saved[2]);
    }
  } restore{std_handles};
  SECURITY_ATTRIBUTES sa{sizeof(sa), nullptr, TRUE};
  HANDLE screen = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                              OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(screen, INVALID_HANDLE_VALUE) << "error " << GetLastError();
  Started s;
  s.error = launch("--screenshot \"" + png_path + "\"", screen, screen, s.pi);
  AppRun r = finish(s, 30000);
  EXPECT_EQ(r.status, 0u);
  CONSOLE_SCREEN_BUFFER_INFO info{};
  ASSERT_TRUE(GetConsoleScreenBufferInfo(screen, &info));
  // The rows up to the cursor, one after the other: a long line wraps.
  const DWORD cells = static_cast<DWORD>(info.dwSize.X) * static_cast<DWORD>(info.dwCursorPosition.Y + 1);
  std::wstring shown(cells, L' ');
  DWORD read = 0;
  ASSERT_TRUE(ReadConsoleOutputCharacterW(screen, shown.data(), cells, COORD{0, 0}, &read));
  shown.resize(read);
  CloseHandle(screen);
  const std::string text = bx_utf8_from_utf16(std::u16string(shown.begin(), shown.end()));
  EXPECT_NE(text.find("screenshot written to " + png_path), std::string::npos) << text;
}

// "C:\logs\x.csv" as a Windows user writes it: the missing folders are made
// at "\" as at "/", and the log fills as under the other spelling.
TEST(AppWin32, LogsUnderAPathWithBackslashes) {
  ScratchDir dir("win-log");
  std::string log = dir.path("logs/2024/run.csv");
  for (char& c : log)
    if (c == '/') c = '\\';
  AppRun r = run_vorpane(dir, "--logging \"" + log + "\" --interval 60 --quiet --screenshot " + dir.path("shot.png"));
  ASSERT_EQ(r.status, 0u) << r.err;
  EXPECT_EQ(r.err, "");
  const std::string text = slurp(dir.path("logs/2024/run.csv"));
  EXPECT_EQ(log_problem(text, true, 1), "");
}

// Log-off and shut-down reach a program with a window as WM_ENDSESSION,
// after which Windows may end it at once: a logging run ends first, with
// its shutdown row.
TEST(AppWin32, TheSessionsEndEndsALogWithTheShutdownRow) {
  ScratchDir dir("win-endsession");
  const std::string log = dir.path("session.csv");
  Started s = start_vorpane(dir, "--logging \"" + log + "\" --interval 60");
  ASSERT_NE(s.pi.hProcess, nullptr) << s.error;
  HWND window = window_of(s.pi.dwProcessId, 30000);
  EXPECT_NE(window, nullptr) << "no window";
  if (window) {
    DWORD_PTR answer = 0;
    SendMessageTimeoutW(window, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF, SMTO_NORMAL, 10000, &answer);
  }
  // What Windows does once the message is answered. The process may end a
  // moment after its window's thread has answered; one that ignored the
  // message is still there long after.
  if (WaitForSingleObject(s.pi.hProcess, 2000) != WAIT_OBJECT_0) TerminateProcess(s.pi.hProcess, 7);
  AppRun r = finish(s, 10000);
  EXPECT_EQ(r.status, 0u) << r.err;
  EXPECT_EQ(log_problem(slurp(log), true, 1), "");
}
