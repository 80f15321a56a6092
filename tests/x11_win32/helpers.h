// Test access to the layer: buffers are read through its internal tables.
#pragma once

#include <gtest/gtest.h>

#include "grid_index.h"
#include "internal.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using PixelSet = std::set<std::pair<int, int>>;

// A display whose numbering starts again: the next drawable gets id 2.
inline Display* fresh_display() {
  if (g_open_display) XCloseDisplay(g_open_display);
  return XOpenDisplay(nullptr);
}

// What the window shows on the screen at (x, y), as a pixel value.
inline uint32_t screen_pixel(HWND hwnd, int x, int y) {
  HDC dc = GetDC(hwnd);
  const COLORREF c = GetPixel(dc, x, y);
  ReleaseDC(hwnd, dc);
  return (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c);
}

// Read where the drawable keeps its pixels, leaving it as it is: a window
// that let go of its buffer is not given one back by being looked at.
constexpr uint32_t kNowhere = 0xdeadbeef;  // a freed pixmap's

inline uint32_t pixel_at(Drawable d, int x, int y) {
  Lock lock(g_mu);
  const DrawableImpl* r = find_drawable(d);
  if (!has_pixels(*r)) return kNowhere;
  uint32_t pixel = 0;
  read_pixels(*r, x, y, 1, 1, &pixel);
  return pixel;
}

// Every pixel of the drawable whose low 24 bits differ from `base`.
inline PixelSet changed_pixels(Drawable d, uint32_t base) {
  Lock lock(g_mu);
  const DrawableImpl* r = find_drawable(d);
  if (!has_pixels(*r)) return {{-1, -1}};
  std::vector<uint32_t> copy(static_cast<size_t>(r->width) * static_cast<size_t>(r->height));
  read_pixels(*r, 0, 0, static_cast<unsigned>(r->width), static_cast<unsigned>(r->height), copy.data());
  const uint32_t* bits = copy.data();
  PixelSet out;
  for (int y = 0; y < r->height; ++y) {
    for (int x = 0; x < r->width; ++x) {
      if ((bits[grid_index(x, y, r->width)] & 0xffffff) != (base & 0xffffff)) {
        out.insert({x, y});
      }
    }
  }
  return out;
}

// Whether `upper` comes before `lower` in the Z order of top-level windows.
inline bool is_above(HWND upper, HWND lower) {
  for (HWND h = GetWindow(upper, GW_HWNDNEXT); h; h = GetWindow(h, GW_HWNDNEXT)) {
    if (h == lower) return true;
  }
  return false;
}

inline PixelSet rect_pixels(int x, int y, int w, int h) {
  PixelSet out;
  for (int j = y; j < y + h; ++j) {
    for (int i = x; i < x + w; ++i) out.insert({i, j});
  }
  return out;
}

// Ends the process with a message when the scope is not left within the
// given time: a hang must fail the run, not block it for ever.
class Watchdog {
 public:
  Watchdog(int seconds, std::string what) : what_(std::move(what)) {
    thread_ = std::thread([this, seconds] {
      std::unique_lock<std::mutex> lock(mu_);
      if (!cv_.wait_for(lock, std::chrono::seconds(seconds), [this] { return done_; })) {
        std::fprintf(stderr, "watchdog: %s did not finish within %d s\n", what_.c_str(), seconds);
        std::fflush(stderr);
        std::_Exit(3);
      }
    });
  }
  ~Watchdog() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      done_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

 private:
  std::string what_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool done_ = false;
  std::thread thread_;
};

// This test binary's own path.
inline std::wstring self_path() {
  wchar_t self[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
  return std::wstring(self, n);
}

// Runs `app` with `args` to its end; its exit code, or -1 if it did not start.
inline long run_to_end(const std::wstring& app, const std::wstring& args) {
  STARTUPINFOW si = {};
  si.cb = sizeof(si);
  PROCESS_INFORMATION pi = {};
  std::wstring cmd = L"\"" + app + L"\" " + args;
  if (!CreateProcessW(app.c_str(), cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
    return -1;
  }
  WaitForSingleObject(pi.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return static_cast<long>(code);
}
