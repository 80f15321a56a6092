// Outputs closed or broken under the program: standard output closed or
// without a reader, a FIFO as log or as screenshot.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "e2e_fixture.h"
#include "expected_log.h"
#include "expected_window.h"

using namespace e2e;

namespace {

// A log of one run: the header, `samples` "sample" rows, and one "shutdown" row last.
void expect_one_run(const std::string& text, size_t samples) {
  EXPECT_EQ(log_problem(text, true, samples), "");
  EXPECT_EQ(count_of(text, "\n"), samples + 2) << text;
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
  expect_one_run(slurp(log), 1);
}

// A FIFO log has no first line to compare: opening it must not read. The
// window comes whether a reader is there or not; without one, the rows wait
// in the pipe for a reader that comes later.
TEST_F(AppThreads, LogsIntoAFifoReadNowOrLater) {
  for (bool reader_first : {true, false}) {
    SCOPED_TRACE(reader_first ? "with a reader" : "nobody reads yet");
    const std::string name = reader_first ? "read" : "unread";
    const std::string fifo = dir.path(name + ".fifo"), got = dir.path(name + ".csv");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    Proc reader, p;
    const auto read = [&] {
      spawn(reader, {"cat", fifo}, {}, got, dir.path(name + ".err"));
      return reader.pid > 0;
    };
    if (reader_first) {
      ASSERT_TRUE(read());
    }
    start(p, {"--logging", fifo, "--interval", "60"});
    Window w = window_of(p);
    ASSERT_NE(w, 0u) << "the program hung opening the FIFO";
    if (!reader_first) {
      ASSERT_TRUE(read());
    }
    EXPECT_TRUE(eventually([&] { return log_lines(got).size() == 2; })) << slurp(got);
    close_window();
    EXPECT_EQ(p.wait(5000ms), 0);
    EXPECT_EQ(reader.wait(5000ms), 0);
    expect_one_run(slurp(got), 1);
  }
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
  expect_one_run(slurp(log), 1);
}
