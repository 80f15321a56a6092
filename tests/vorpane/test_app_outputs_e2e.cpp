// Outputs closed or broken under the program: standard output closed or
// without a reader, a FIFO as log or as screenshot.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <regex>
#include <string>
#include <vector>

#include "e2e_fixture.h"
#include "expected_window.h"

using namespace e2e;

namespace {

constexpr const char* kLogHeader =
    "timestamp,app,event,cpu_user_jiffies,cpu_system_jiffies,cpu_idle_jiffies,cpu_iowait_jiffies";

// A log of one run: the header, "sample" rows, and one "shutdown" row last.
void expect_one_run(const std::vector<std::string>& lines, size_t samples) {
  ASSERT_EQ(lines.size(), samples + 2);
  EXPECT_EQ(lines[0], kLogHeader);
  const std::regex sample(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ,vorpane,sample,\d+,\d+,\d+,\d+)");
  for (size_t i = 1; i <= samples; ++i) EXPECT_TRUE(std::regex_match(lines[i], sample)) << lines[i];
  EXPECT_TRUE(std::regex_match(lines.back(), std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ,vorpane,shutdown,,,,)")))
      << lines.back();
}

}  // namespace

TEST_F(AppThreads, ClosesWithStdoutClosed) {
  const Look plain = look_of(nullptr);
  const Image mock_status = label_line(plain, kStatusBox, kMockStatus);
  for (bool by_wmctrl : {true, false}) {
    SCOPED_TRACE(by_wmctrl ? "wmctrl -c" : "WM_DELETE_WINDOW from the test");
    Proc p;
    start(p, {}, {}, Stdout::closed());
    Window w = shown_window(p);
    ASSERT_NE(w, 0u);
    click(w, kMockX, kButtonY);
    EXPECT_TRUE(eventually([&] { return shows(w, mock_status); }))
        << (p.running() ? "still running: " + unlike(w, mock_status) : "ended with status " + std::to_string(p.status));
    if (by_wmctrl) {
      close_window();
    } else {
      send_message(w, "WM_PROTOCOLS", "WM_DELETE_WINDOW");
    }
    EXPECT_EQ(p.wait(5000ms), 0);
    EXPECT_EQ(p.err(), "");
  }
}

TEST_F(AppThreads, KeepsWorkingWhenNobodyReadsStdout) {
  const Look plain = look_of(nullptr);
  const Image mock_status = label_line(plain, kStatusBox, kMockStatus);
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
  close(fds[0]);  // every write to the pipe now fails, the first with SIGPIPE
  const std::string log = dir.path("run.csv");
  Proc p;
  start(p, {"--logging", log, "--interval", "60"}, {}, Stdout::to_fd(fds[1]));
  close(fds[1]);
  Window w = shown_window(p);
  ASSERT_NE(w, 0u);
  click(w, kMockX, kButtonY);
  EXPECT_TRUE(eventually([&] { return shows(w, mock_status); }))
      << (p.running() ? "still running: " + unlike(w, mock_status) : "ended with status " + std::to_string(p.status));
  ASSERT_TRUE(p.running());
  close_window();
  EXPECT_EQ(p.wait(5000ms), 0);
  EXPECT_EQ(p.err(), "");
  expect_one_run(log_lines(log), 1);
}

// A FIFO log has no first line to compare: opening it must not read.
TEST_F(AppThreads, LogsIntoAFifoWithAReader) {
  const std::string fifo = dir.path("log.fifo"), got = dir.path("from-fifo.csv");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  Proc reader;
  spawn(reader, {"cat", fifo}, {}, got, dir.path("cat.err"));
  ASSERT_GT(reader.pid, 0);
  Proc p;
  start(p, {"--logging", fifo, "--interval", "60"});
  Window w = window_of(p);
  ASSERT_NE(w, 0u) << "the program hung opening the FIFO";
  EXPECT_TRUE(eventually([&] { return log_lines(got).size() == 2; })) << slurp(got);
  close_window();
  EXPECT_EQ(p.wait(5000ms), 0);
  EXPECT_EQ(reader.wait(5000ms), 0);
  expect_one_run(log_lines(got), 1);
}

// With nobody reading the FIFO the window still comes; the rows wait in
// the pipe for a reader that comes later.
TEST_F(AppThreads, StartsWhileNobodyReadsTheFifoLog) {
  const std::string fifo = dir.path("log.fifo"), got = dir.path("from-fifo.csv");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  Proc p;
  start(p, {"--logging", fifo, "--interval", "60"});
  Window w = window_of(p);
  ASSERT_NE(w, 0u) << "the program hung opening the FIFO";
  Proc reader;
  spawn(reader, {"cat", fifo}, {}, got, dir.path("cat.err"));
  ASSERT_GT(reader.pid, 0);
  EXPECT_TRUE(eventually([&] { return log_lines(got).size() == 2; })) << slurp(got);
  close_window();
  EXPECT_EQ(p.wait(5000ms), 0);
  EXPECT_EQ(reader.wait(5000ms), 0);
  expect_one_run(log_lines(got), 1);
}

// Writing a screenshot into a FIFO would wait for a reader for ever; it is
// refused like any path that cannot be written, and the log still ends.
TEST_F(AppThreads, RefusesAFifoAsScreenshot) {
  const std::string fifo = dir.path("shot.png"), log = dir.path("shot.csv");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  Proc p;
  start(p, {"--logging", log, "--interval", "60", "--screenshot", fifo});
  ASSERT_NE(shown_window(p), 0u);
  // The screenshot is due two seconds after the start.
  const bool refused = eventually([&] { return !p.running(); }, 8000ms);
  if (!refused) p.signal(SIGINT);
  const int status = p.wait(3000ms);
  EXPECT_TRUE(refused) << "still running 8 s after the start; SIGINT then "
                       << (status < 0 ? "did not end it either" : "ended it");
  EXPECT_EQ(status, 1);
  EXPECT_EQ(p.err(), "error: cannot write screenshot " + fifo + "\n");
  struct stat st;
  ASSERT_EQ(stat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the FIFO was replaced";
  expect_one_run(log_lines(log), 1);
}
