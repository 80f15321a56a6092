// Logs that are no regular file: pipes, FIFOs and devices.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "csv_log_test.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

#ifndef _WIN32
namespace {

// All a pipe's read end holds until no writer is left, then closes it.
std::string read_to_end(int fd) {
  std::string got;
  char buf[256];
  for (ssize_t n; (n = read(fd, buf, sizeof buf)) != 0;) {
    if (n > 0)
      got.append(buf, size_t(n));
    else if (errno != EINTR)
      break;
  }
  ::close(fd);
  return got;
}

// Opens `path`, writes one sample and closes; returns what went wrong, if anything.
std::string log_one_sample(const std::string& path) {
  BxCsvLogger log;
  std::string err;
  if (!log.open(path, "vorpane", kLogColumns, err)) return "open: " + err + "\n";
  log.log({"1", "2", "3", "4"}, "sample");
  log.close();
  return log.failed() ? "write: " + log.write_error + "\n" : "";
}

}  // namespace
#endif

TEST(CsvLogPipes, WritesPipesAndDevicesWithoutReadingThem) {
#ifdef _WIN32
  GTEST_SKIP() << "FIFOs and /dev/stdout are POSIX";
#else
  ScratchDir dir("csv");
  const std::string fifo = dir.path("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
  const std::vector<std::string> three_lines = {kLogHeader, "T,vorpane,sample,1,2,3,4", kShutdownLine};
  struct Case {
    const char* name;
    std::function<int(int)> body;  // reports the bytes a reader got
    std::vector<std::string> report;
  };
  const Case cases[] = {
      {"/dev/stdout into a pipe",
       [](int report) {
         dup2(report, 1);
         fd_write(1, log_one_sample("/dev/stdout"));
         return 0;
       },
       three_lines},
      // The reader opens first; once the log is closed it reads to the end.
      {"FIFO with a reader",
       [&fifo](int report) {
         const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
         const std::string problem = log_one_sample(fifo);
         fd_write(report, problem + read_to_end(reader));
         return 0;
       },
       three_lines},
      // Nobody reads when the log opens: the open goes on at once and the
      // rows wait in the pipe for a reader that comes later.
      {"FIFO that nobody reads yet",
       [&fifo](int report) {
         BxCsvLogger log;
         std::string err;
         if (!log.open(fifo, "vorpane", kLogColumns, err)) {
           fd_write(report, "open: " + err + "\n");
           return 0;
         }
         log.log({"1", "2", "3", "4"}, "sample");
         const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
         log.close();
         fd_write(report, log.write_error + read_to_end(reader));
         return 0;
       },
       three_lines},
      // A reader that stops reading fills the pipe: the rows beyond are
      // dropped, the failure kept, and neither a row nor the close waits.
      {"FIFO whose reader stops reading",
       [&fifo](int report) {
         const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
         BxCsvLogger log;
         std::string err;
         if (!log.open(fifo, "vorpane", kLogColumns, err)) {
           fd_write(report, "open: " + err + "\n");
           return 0;
         }
         for (int i = 0; i < 100000 && !log.failed(); ++i) log.log({"1", "2", "3", "4"}, "sample");
         log.close();
         ::close(reader);
         fd_write(report, log.write_error + "\n");
         return 0;
       },
       {"cannot write logging file " + fifo + ": " + std::strerror(EAGAIN)}},
      {"/dev/null",
       [](int report) {
         fd_write(report, log_one_sample("/dev/null"));
         return 0;
       },
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ChildRun run = run_in_child(c.body);
    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << describe(run.status);
    EXPECT_EQ(lines_in(run.report), c.report);
  }
#endif
}
