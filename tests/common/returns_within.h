// A watchdog for calls that might block for good (an open of a FIFO): the
// call runs on a thread of its own, and a hang fails the test instead of
// stalling the whole run. A call that hangs is left blocked until the test
// program exits, so it must own everything it touches.
#pragma once

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <thread>

inline bool returns_within(double seconds, std::function<void()> call) {
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> finished = done->get_future();
  std::thread([call = std::move(call), done] {
    call();
    done->set_value();
  }).detach();
  return finished.wait_for(std::chrono::duration<double>(seconds)) == std::future_status::ready;
}
