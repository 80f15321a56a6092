// The real binary as a user runs it: on its own Xvfb with openbox, driven by
// xdotool and wmctrl, its console, log and screenshot read back.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "expected_texts.h"
#include "options.h"
#include "png_decode.h"
#include "screenshot_check.h"
#include "scratch_dir.h"
#include "themes.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;

const std::vector<std::string> kColumns = {"cpu_user_jiffies", "cpu_system_jiffies",
                                           "cpu_idle_jiffies", "cpu_iowait_jiffies"};
constexpr const char* kTitle = "vorpane - marrowkit";

// A child process with its output going to files.
struct Proc {
  pid_t pid = -1;
  std::string out_path, err_path;
  int status = -1;

  bool running() {
    if (pid < 0) return false;
    int st;
    pid_t r = waitpid(pid, &st, WNOHANG);
    if (r == pid) {
      status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
      pid = -1;
      return false;
    }
    return true;
  }
  // Exit status, or -1 after killing a process that overran `limit`.
  int wait(std::chrono::milliseconds limit = 20000ms) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (running()) {
      if (std::chrono::steady_clock::now() > end) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        pid = -1;
        return -1;
      }
      std::this_thread::sleep_for(20ms);
    }
    return status;
  }
  std::string out() const { return slurp(out_path); }
  std::string err() const { return slurp(err_path); }
  ~Proc() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
};

// Starts `argv` with `env` added to (or, with an empty value, removed from)
// the test's environment.
void spawn(Proc& p, const std::vector<std::string>& argv,
           const std::vector<std::pair<std::string, std::string>>& env, const std::string& out,
           const std::string& err) {
  std::vector<std::string> envs;
  for (char** e = environ; *e; ++e) {
    std::string kv = *e;
    bool replaced = false;
    for (auto& [k, v] : env) replaced = replaced || kv.rfind(k + "=", 0) == 0;
    if (!replaced) envs.push_back(kv);
  }
  for (auto& [k, v] : env) {
    if (!v.empty()) envs.push_back(k + "=" + v);
  }
  std::vector<char*> a, e;
  for (auto& s : argv) a.push_back(const_cast<char*>(s.c_str()));
  a.push_back(nullptr);
  for (auto& s : envs) e.push_back(const_cast<char*>(s.c_str()));
  e.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  p.out_path = out;
  p.err_path = err;
  int rc = posix_spawnp(&p.pid, a[0], &fa, nullptr, a.data(), e.data());
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) p.pid = -1;
}

// Output of a helper command (xdotool, wmctrl), trimmed.
std::string command(const std::string& cmd) {
  std::string out;
  if (FILE* f = popen(cmd.c_str(), "r")) {
    char buf[256];
    while (fgets(buf, sizeof buf, f)) out += buf;
    pclose(f);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

template <class Pred>
bool eventually(Pred pred, std::chrono::milliseconds limit = 15000ms) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (pred()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return pred();
}

int count_of(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

std::set<int> kernel_threads_now() {
  std::set<int> pids;
  std::error_code ec;
  for (const auto& ent : std::filesystem::directory_iterator("/proc", ec)) {
    std::string name = ent.path().filename().string();
    if (name.empty() || name[0] < '0' || name[0] > '9') continue;
    std::string line = slurp((ent.path() / "stat").string());
    auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    char state;
    int ppid;
    if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == 2) {
      pids.insert(std::atoi(name.c_str()));
    }
  }
  return pids;
}

std::vector<std::string> log_lines(const std::string& path) {
  std::vector<std::string> lines;
  std::string text = slurp(path), line;
  for (char c : text) {
    if (c == '\n') {
      lines.push_back(line);
      line.clear();
    } else {
      line += c;
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

}  // namespace

// One Xvfb with openbox for the whole suite, apart from the test command's
// server so that the window manager touches no other test.
class App : public ::testing::Test {
 protected:
  static inline pid_t xvfb = -1, wm = -1;
  static inline std::string display_name;
  static inline Display* dpy = nullptr;

  static void SetUpTestSuite() {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::string fd = std::to_string(fds[1]);
    const char* argv[] = {"Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24",
                          "-nolisten", "tcp", nullptr};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    ASSERT_EQ(posix_spawnp(&xvfb, "Xvfb", &fa, nullptr, const_cast<char**>(argv), environ), 0);
    posix_spawn_file_actions_destroy(&fa);
    close(fds[1]);
    char num[32] = {0};
    ssize_t n = read(fds[0], num, sizeof num - 1);
    close(fds[0]);
    ASSERT_GT(n, 0) << "Xvfb did not report a display";
    display_name = ":" + std::string(num, std::strlen(num) - (num[n - 1] == '\n'));
    dpy = XOpenDisplay(display_name.c_str());
    ASSERT_NE(dpy, nullptr);
    const char* wm_argv[] = {"openbox", nullptr};
    std::vector<std::string> envs;
    for (char** e = environ; *e; ++e) {
      if (std::strncmp(*e, "DISPLAY=", 8) != 0) envs.push_back(*e);
    }
    envs.push_back("DISPLAY=" + display_name);
    std::vector<char*> e;
    for (auto& s : envs) e.push_back(const_cast<char*>(s.c_str()));
    e.push_back(nullptr);
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    ASSERT_EQ(posix_spawnp(&wm, "openbox", &fa, nullptr, const_cast<char**>(wm_argv), e.data()), 0);
    posix_spawn_file_actions_destroy(&fa);
    ASSERT_TRUE(eventually([] { return command("DISPLAY=" + display_name + " wmctrl -m 2>/dev/null").size() > 0; }))
        << "openbox did not start";
  }
  static void TearDownTestSuite() {
    if (dpy) XCloseDisplay(dpy);
    for (pid_t p : {wm, xvfb}) {
      if (p > 0) {
        kill(p, SIGTERM);
        waitpid(p, nullptr, 0);
      }
    }
  }

  ScratchDir dir{"e2e"};

  void SetUp() override { ASSERT_NE(dpy, nullptr) << "the suite's Xvfb or openbox did not start"; }

  void start(Proc& p, std::vector<std::string> args,
             std::vector<std::pair<std::string, std::string>> env = {}) {
    args.insert(args.begin(), VORPANE_BIN);
    env.push_back({"DISPLAY", display_name});
    spawn(p, args, env, dir.path("out.txt"), dir.path("err.txt"));
    ASSERT_GT(p.pid, 0);
  }
  std::string x(const std::string& cmd) { return command("DISPLAY=" + display_name + " " + cmd); }
  // The app's window, once it shows its first ranking.
  Window window_of(Proc& p) {
    std::string id;
    EXPECT_TRUE(eventually([&] {
      id = x(std::string("xdotool search --name '^") + kTitle + "$' 2>/dev/null | head -n1");
      return !id.empty() && p.out().find("%CPU") != std::string::npos;
    })) << "no window or no first ranking; stderr: " << p.err();
    return id.empty() ? 0 : static_cast<Window>(std::stoul(id));
  }
  void click(Window w, int wx, int wy) {
    x("xdotool mousemove --window " + std::to_string(w) + " " + std::to_string(wx) + " " +
      std::to_string(wy) + " click 1");
  }
  // The window once two read-backs 150 ms apart agree: repaints are done.
  std::vector<uint32_t> settled(Window w) {
    std::vector<uint32_t> last = pixels(w), now;
    for (int i = 0; i < 40; ++i) {
      std::this_thread::sleep_for(150ms);
      now = pixels(w);
      if (now == last) break;
      last = now;
    }
    return now;
  }
  std::vector<uint32_t> pixels(Window w) {
    XWindowAttributes a;
    XGetWindowAttributes(dpy, w, &a);
    XImage* img = XGetImage(dpy, w, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
    std::vector<uint32_t> px;
    if (!img) return px;
    for (int y = 0; y < a.height; ++y)
      for (int xx = 0; xx < a.width; ++xx) px.push_back(XGetPixel(img, xx, y) & 0xffffff);
    XDestroyImage(img);
    return px;
  }
};

TEST_F(App, AnswersWithoutADisplay) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out, err;
  };
  const char* app_usage = "app options: none (GUI app; common options above)";
  const std::string usage = bx_options_usage("vorpane", app_usage, kColumns);
  BxOptions o;
  std::string bad_out, bad_err;
  const char* bad[] = {"vorpane", "--geometry=0x0"};
  ASSERT_EQ(bx_options_parse_to(2, bad, "vorpane", "1.0.0", app_usage, {}, kColumns, o, bad_out, bad_err), 2);
  const std::vector<Case> cases = {
      {{"--help"}, 0, usage, ""},
      {{"--version"}, 0, "vorpane 1.0.0\n", ""},
      {{"--theme"}, 0, bx_theme_list_text(), ""},
      {{"--geometry=0x0"}, 2, "", bad_err},
      {{}, 1, "", "vorpane: cannot open display\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "(no arguments)" : c.args[0]);
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), VORPANE_BIN);
    Proc p;
    spawn(p, args, {{"DISPLAY", ""}}, dir.path("out.txt"), dir.path("err.txt"));
    EXPECT_EQ(p.wait(), c.status);
    EXPECT_EQ(p.out(), c.out);
    EXPECT_EQ(p.err(), c.err);
  }
}

TEST_F(App, ScreenshotOfTheWindow) {
  struct Case {
    std::vector<std::string> args;
    uint32_t width, height;
    BxRgb background;
    bool quiet;
  };
  const BxTheme* nord = bx_theme_find("nord");
  ASSERT_NE(nord, nullptr);
  const std::vector<Case> cases = {
      {{}, 960, 680, {255, 255, 255}, false},
      {{"--theme", "nord"}, 960, 680, nord->bg, false},
      {{"--geometry", "1000x700", "--quiet"}, 1000, 700, {255, 255, 255}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "(plain)" : c.args[0]);
    std::string png_path = dir.path("shots/window.png");
    std::vector<std::string> args = c.args;
    args.push_back("--screenshot");
    args.push_back(png_path);
    Proc p;
    start(p, args);
    ASSERT_EQ(p.wait(), 0) << p.err();
    EXPECT_EQ(p.err(), c.quiet ? "" : "screenshot written to " + png_path + "\n");
    expect_window_screenshot(png_path, c.width, c.height, c.background);
  }
}

TEST_F(App, FailedScreenshotClosesTheLog) {
  std::string log = dir.path("log.csv");
  Proc p;
  std::string shot = dir.path("is-a-dir") + "/";
  start(p, {"--logging", log, "--screenshot", shot});
  EXPECT_EQ(p.wait(), 1);
  EXPECT_EQ(p.err(), "error: cannot write screenshot " + shot + "\n");
  auto lines = log_lines(log);
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], "timestamp,app,event,cpu_user_jiffies,cpu_system_jiffies,cpu_idle_jiffies,cpu_iowait_jiffies");
  EXPECT_NE(lines.back().find(",vorpane,shutdown,"), std::string::npos) << lines.back();
  EXPECT_EQ(count_of(slurp(log), ",shutdown"), 1);
}

TEST_F(App, LogsAtTheIntervalUntilTheScreenshot) {
  std::string log = dir.path("logs/run.csv");
  Proc p;
  start(p, {"--logging", log, "--interval", "0.5", "--screenshot", dir.path("s.png"), "--quiet"});
  ASSERT_EQ(p.wait(), 0) << p.err();
  auto lines = log_lines(log);
  // Rows at 0, 0.5, 1.0 and 1.5 s; the screenshot at 2.0 s comes before a
  // fifth. A wake-up that is late on a loaded machine skips a row rather
  // than making it up, so three rows are accepted too.
  ASSERT_GE(lines.size(), 5u) << slurp(log);
  ASSERT_LE(lines.size(), 6u) << slurp(log);
  const std::regex row(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ,vorpane,sample,\d+,\d+,\d+,\d+)");
  for (size_t i = 1; i + 1 < lines.size(); ++i) EXPECT_TRUE(std::regex_match(lines[i], row)) << lines[i];
  EXPECT_TRUE(std::regex_match(lines.back(), std::regex(R"(\S+,vorpane,shutdown,,,,)"))) << lines.back();
}

TEST_F(App, RefusesALogOfAnotherLayout) {
  std::string log = dir.path("other.csv");
  spit(log, "time,app,event,x\r\n1,2,3,4\n");
  Proc p;
  start(p, {"--logging", log});
  EXPECT_EQ(p.wait(), 2);
  EXPECT_EQ(p.err().rfind("error: logging file " + log + " exists with different header", 0), 0u) << p.err();
  EXPECT_EQ(slurp(log), "time,app,event,x\r\n1,2,3,4\n");
}

TEST_F(App, StopSignalsEndCleanly) {
  for (int sig : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(sig);
    std::string log = dir.path("sig" + std::to_string(sig) + ".csv");
    Proc p;
    start(p, {"--logging", log, "--interval", "60"});
    window_of(p);
    kill(p.pid, sig);
    EXPECT_EQ(p.wait(3000ms), 0);
    auto lines = log_lines(log);
    ASSERT_EQ(lines.size(), 3u) << slurp(log);
    EXPECT_NE(lines[1].find(",sample,"), std::string::npos);
    EXPECT_NE(lines[2].find(",shutdown,"), std::string::npos);
  }
}

TEST_F(App, ClosingTheWindowEndsWithOneShutdownRow) {
  std::string log = dir.path("close.csv");
  Proc p;
  start(p, {"--logging", log});
  window_of(p);
  x(std::string("wmctrl -c '") + kTitle + "'");
  EXPECT_EQ(p.wait(5000ms), 0);
  EXPECT_EQ(count_of(slurp(log), ",shutdown"), 1) << slurp(log);
  EXPECT_NE(log_lines(log).back().find(",shutdown,"), std::string::npos);
}

TEST_F(App, ClosingBeforeTheScreenshotEndsCleanly) {
  std::string log = dir.path("early.csv");
  Proc p;
  start(p, {"--logging", log, "--screenshot", dir.path("early.png"), "--quiet"});
  window_of(p);
  x(std::string("wmctrl -c '") + kTitle + "'");
  // Whichever comes first, the close or the screenshot, the end is clean.
  EXPECT_EQ(p.wait(5000ms), 0) << p.err();
  EXPECT_EQ(p.err(), "");
  EXPECT_EQ(count_of(slurp(log), ",shutdown"), 1) << slurp(log);
}

TEST_F(App, ButtonsAndKeys) {
  Proc p;
  start(p, {});
  Window w = window_of(p);
  ASSERT_NE(w, 0u);
  const std::string mock = kExpectedMockTable;
  click(w, 290, 537);  // "Show example data"
  ASSERT_TRUE(eventually([&] { return p.out().find(mock) != std::string::npos; })) << p.out();

  size_t before_refresh = p.out().size();
  std::set<int> before = kernel_threads_now();
  click(w, 100, 537);  // "Refresh"
  std::string table;
  ASSERT_TRUE(eventually([&] {
    table = p.out().substr(before_refresh);
    return table.find("%CPU") != std::string::npos;
  }));
  std::set<int> after = kernel_threads_now();
  std::smatch m;
  ASSERT_TRUE(std::regex_search(table, m, std::regex(R"(^vorpane: (\d+) kernel threads \(children of kthreadd\), interval 1\.0s\n)")))
      << table;
  std::set<int> either = before;
  either.insert(after.begin(), after.end());
  size_t both = 0;
  for (int pid : before) both += after.count(pid);
  int second_count = std::stoi(m[1]);
  EXPECT_GE(second_count, static_cast<int>(both));
  EXPECT_LE(second_count, static_cast<int>(either.size()));

  // The clicked button keeps the focus: Return and space activate it again.
  for (const char* key : {"Return", "space"}) {
    size_t mark = p.out().size();
    x(std::string("xdotool key --window ") + std::to_string(w) + " " + key);
    std::string again;
    EXPECT_TRUE(eventually([&] {
      again = p.out().substr(mark);
      return again.find("%CPU") != std::string::npos;
    })) << key;
    // Both buttons were clicked; the Refresh button is asked first.
    EXPECT_NE(again.find("kernel threads (children of kthreadd)"), std::string::npos) << again;
    EXPECT_EQ(again.find("mock kernel threads"), std::string::npos) << again;
  }
  x(std::string("wmctrl -c '") + kTitle + "'");
  EXPECT_EQ(p.wait(5000ms), 0);
}

TEST_F(App, ArrowKeysMoveTheSelection) {
  Proc p;
  start(p, {});
  Window w = window_of(p);
  click(w, 290, 537);  // example rows: five known lines
  ASSERT_TRUE(eventually([&] { return p.out().find("mock kernel threads") != std::string::npos; }));
  click(w, 400, 70 + 30);  // a click on the list gives it the focus
  auto first = settled(w);
  x("xdotool key --window " + std::to_string(w) + " Down");
  std::vector<uint32_t> moved;
  EXPECT_TRUE(eventually([&] { moved = pixels(w); return moved != first; }, 3000ms))
      << "Down changed nothing on screen";
  x("xdotool key --window " + std::to_string(w) + " Up");
  EXPECT_TRUE(eventually([&] { return pixels(w) == first; }, 3000ms)) << "Up did not return";
  x(std::string("wmctrl -c '") + kTitle + "'");
  EXPECT_EQ(p.wait(5000ms), 0);
}

TEST_F(App, RepaintsAfterBeingCoveredInEveryRenderMode) {
  for (const char* mode : {"immediate", "dirty", "retained"}) {
    SCOPED_TRACE(mode);
    Proc p;
    start(p, {"--render-mode", mode});
    Window w = window_of(p);
    auto shown = settled(w);
    ASSERT_FALSE(shown.empty());
    // An override-redirect cover: the window manager leaves it where it is.
    XSetWindowAttributes sa;
    sa.override_redirect = True;
    sa.background_pixel = 0x000000;
    int rx, ry;
    Window child;
    XTranslateCoordinates(dpy, w, DefaultRootWindow(dpy), 0, 0, &rx, &ry, &child);
    Window cover = XCreateWindow(dpy, DefaultRootWindow(dpy), rx + 10, ry + 10, 700, 500, 0,
                                 CopyFromParent, InputOutput, CopyFromParent,
                                 CWOverrideRedirect | CWBackPixel, &sa);
    XMapRaised(dpy, cover);
    XSync(dpy, False);
    std::this_thread::sleep_for(200ms);
    XDestroyWindow(dpy, cover);
    XSync(dpy, False);
    EXPECT_TRUE(eventually([&] { return pixels(w) == shown; }, 3000ms)) << "not repainted";
    x(std::string("wmctrl -c '") + kTitle + "'");
    EXPECT_EQ(p.wait(5000ms), 0);
  }
}
