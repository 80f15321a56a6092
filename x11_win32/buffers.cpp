// The off-screen buffers every drawable draws into (32-bit DIB sections in
// a memory DC each), the windows that go without one for a while, and their
// presentation on a window.
#include "internal.h"

#include <algorithm>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The negative height puts row 0 first in memory, and 32-bit pixels need no row padding, so pixel
// (x, y) is bits[y * width + x]. Returns null on failure; the caller owns the bitmap.
HBITMAP top_down_dib(int width, int height, void** bits) {
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  HDC screen = GetDC(nullptr);
  HBITMAP dib = CreateDIBSection(screen, &info, DIB_RGB_COLORS, bits, nullptr, 0);
  ReleaseDC(nullptr, screen);
  return dib;
}

// Expects a record without a buffer, since nothing held before is freed here. A failure leaves the
// record's size untouched, and `held` is left to the caller in either case.
bool make_dib(DrawableImpl& record, int width, int height) {
  if (width <= 0 || height <= 0 || !pixel_bytes_fit(static_cast<uint64_t>(width), static_cast<uint64_t>(height))) {
    record.dib = nullptr;
    return false;
  }
  void* bits = nullptr;
  record.dib = top_down_dib(width, height, &bits);
  if (!record.dib) return false;
  record.bits = static_cast<uint32_t*>(bits);
  record.mem_dc = CreateCompatibleDC(nullptr);
  SelectObject(record.mem_dc, record.dib);
  record.width = width;
  record.height = height;
  return true;
}

namespace {

void delete_dib(HDC mem_dc, HBITMAP dib) {
  if (mem_dc) DeleteDC(mem_dc);
  if (dib) DeleteObject(dib);
}

// Drops whatever holds the pixels, keeping the size; the record then holds
// them as `held` says.
void release_buffer(DrawableImpl& record, DrawableImpl::Held held) {
  const int width = record.width;
  const int height = record.height;
  free_dib(record);
  record.width = width;
  record.height = height;
  record.held = held;
}

// The buffer of `from` (its size too) becomes the record's own, in place of
// whatever held its pixels.
void take_buffer(DrawableImpl& to, DrawableImpl& from) {
  free_dib(to);
  to.mem_dc = std::exchange(from.mem_dc, nullptr);
  to.dib = std::exchange(from.dib, nullptr);
  to.bits = std::exchange(from.bits, nullptr);
  to.width = from.width;
  to.height = from.height;
  to.held = DrawableImpl::Held::kBuffer;
}

// Where the pixels are in memory as rows, without touching them: no bits
// for a fill, packed runs or a freed pixmap.
PixelsToRead view_of(const DrawableImpl& record) {
  switch (record.held) {
    case DrawableImpl::Held::kBuffer: return PixelsToRead{record.mem_dc, record.bits, record.width};
    case DrawableImpl::Held::kShared:
      return PixelsToRead{record.shared->mem_dc, record.shared->bits, record.shared->width};
    case DrawableImpl::Held::kFill:
    case DrawableImpl::Held::kPacked: break;
  }
  return PixelsToRead{nullptr, nullptr, 0};
}

// Pixels [x, x + n) of row y, all within the record, into `out`.
void read_row(const DrawableImpl& record, int y, int x, int n, uint32_t* out) {
  if (record.held == DrawableImpl::Held::kFill) {
    std::fill_n(out, n, record.fill);
    return;
  }
  const bool kept = record.held == DrawableImpl::Held::kShared || record.held == DrawableImpl::Held::kPacked;
  // The part of the row that holds the record's own pixels; the background after it.
  const int own = kept ? (y < record.kept_height ? std::clamp(record.kept_width - x, 0, n) : 0) : n;
  std::fill(out + own, out + n, record.background);
  if (own == 0) return;
  if (record.held == DrawableImpl::Held::kPacked) {
    const PackedPixels& packed = *record.packed;
    const uint32_t* run = packed.runs.data() + 2 * static_cast<size_t>(packed.row_first[static_cast<size_t>(y)]);
    const uint32_t* end = packed.runs.data() + 2 * static_cast<size_t>(packed.row_first[static_cast<size_t>(y) + 1]);
    long long at = 0;  // where `run` starts in the row
    for (; run < end && at + run[0] <= x; run += 2) at += run[0];
    for (long long done = 0; run < end && done < own; run += 2) {
      const long long stop = std::min(at + run[0], static_cast<long long>(x) + own);
      std::fill(out + done, out + (stop - x), run[1]);
      done = stop - x;
      at += run[0];
    }
    return;
  }
  const PixelsToRead from = view_of(record);
  if (!from.bits) {
    std::fill_n(out, own, record.background);
    return;
  }
  std::copy_n(from.bits + static_cast<ptrdiff_t>(y) * from.stride + x, own, out);
}

// A buffer of width x height holding `source`'s pixels at the top-left
// (as many as both have) and the background elsewhere; false on failure.
bool copy_of(const DrawableImpl& source, int width, int height, DrawableImpl& copy) {
  if (!make_dib(copy, width, height)) return false;
  const int rows = std::min(source.height, height);
  const int cols = std::min(source.width, width);
  for (int r = 0; r < rows; ++r) {
    uint32_t* row = copy.bits + static_cast<ptrdiff_t>(r) * width;
    read_row(source, r, 0, cols, row);
    std::fill(row + cols, row + width, source.background);
  }
  std::fill(copy.bits + static_cast<ptrdiff_t>(rows) * width, copy.bits + static_cast<ptrdiff_t>(height) * width,
            source.background);
  return true;
}

// Where the run of row[x]'s value that starts at x ends, at most `width`.
int run_end(const uint32_t* row, int x, int width) {
  const uint32_t pixel = row[x];
  int end = x + 1;
#if defined(__SSE2__)
  // Eight pixels a step: a frame is mostly long runs of its background.
  const __m128i want = _mm_set1_epi32(static_cast<int>(pixel));
  for (; end + 8 <= width; end += 8) {
    const __m128i low = _mm_cmpeq_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + end)), want);
    const __m128i high = _mm_cmpeq_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + end + 4)), want);
    const int same = _mm_movemask_ps(_mm_castsi128_ps(low)) | (_mm_movemask_ps(_mm_castsi128_ps(high)) << 4);
    if (same != 0xff) return end + __builtin_ctz(static_cast<unsigned>(~same));
  }
#endif
  while (end < width && row[end] == pixel) ++end;
  return end;
}

// Packs width x height pixels of `from` into runs; false (and `out`
// unfinished) once they would take more than `limit` words.
bool pack(const PixelsToRead& from, int width, int height, size_t limit, PackedPixels& out) {
  out.row_first.reserve(static_cast<size_t>(height) + 1);
  for (int y = 0; y < height; ++y) {
    out.row_first.push_back(static_cast<uint32_t>(out.runs.size() / 2));
    const uint32_t* row = from.bits + static_cast<ptrdiff_t>(y) * from.stride;
    for (int x = 0; x < width;) {
      const uint32_t pixel = row[x];
      const int end = run_end(row, x, width);
      if (out.runs.size() + 2 > limit) return false;
      out.runs.push_back(static_cast<uint32_t>(end - x));
      out.runs.push_back(pixel);
      x = end;
    }
  }
  out.row_first.push_back(static_cast<uint32_t>(out.runs.size() / 2));
  out.runs.shrink_to_fit();
  return true;
}

// A window that shares a buffer about to be drawn into keeps what it shows:
// as runs while they take at most an eighth of a buffer, else as a buffer.
void keep_shown_pixels(DrawableImpl& window) {
  auto packed = std::make_unique<PackedPixels>();
  const size_t limit = static_cast<size_t>(window.width) * static_cast<size_t>(window.height) / 8;
  const int width = window.kept_width, height = window.kept_height;
  if (pack(view_of(window), width, height, limit, *packed)) {
    release_buffer(window, DrawableImpl::Held::kPacked);
    window.packed = std::move(packed);
    window.kept_width = width;
    window.kept_height = height;
    return;
  }
  packed.reset();
  DrawableImpl own;
  if (copy_of(window, window.width, window.height, own)) {
    take_buffer(window, own);
  } else {
    release_to_fill(window, window.background);  // nothing better to be had
  }
}

}  // namespace

SharedPixels::~SharedPixels() { delete_dib(mem_dc, dib); }

void free_dib(DrawableImpl& record) {
  // A shared buffer goes with the last record that holds it.
  if (record.shared) {
    record.shared.reset();
  } else {
    delete_dib(record.mem_dc, record.dib);
  }
  record.packed.reset();
  record.mem_dc = nullptr;
  record.dib = nullptr;
  record.bits = nullptr;
  record.width = 0;
  record.height = 0;
}

void fill_dib(DrawableImpl& record, uint32_t pixel) {
  if (!record.bits) return;
  std::fill_n(record.bits, static_cast<ptrdiff_t>(record.width) * record.height, pixel);
}

void resize_dib(DrawableImpl& record, int width, int height) {
  if (width <= 0 || height <= 0 || (width == record.width && height == record.height)) return;
  record.presented = false;
  if (record.held == DrawableImpl::Held::kFill && record.fill == record.background) {
    // New pixels take the background: still one colour.
    if (!pixel_bytes_fit(static_cast<uint64_t>(width), static_cast<uint64_t>(height))) return;
    record.width = width;
    record.height = height;
    return;
  }
  if (record.held == DrawableImpl::Held::kShared || record.held == DrawableImpl::Held::kPacked) {
    // The kept pixels stay where they are; what the window loses it loses for good.
    if (!pixel_bytes_fit(static_cast<uint64_t>(width), static_cast<uint64_t>(height))) return;
    record.kept_width = std::min(record.kept_width, width);
    record.kept_height = std::min(record.kept_height, height);
    record.width = width;
    record.height = height;
    return;
  }
  // One copy straight from wherever the pixels are.
  DrawableImpl resized;
  if (copy_of(record, width, height, resized)) take_buffer(record, resized);
}

bool hold_pixels(DrawableImpl& record) {
  record.presented = false;  // about to be drawn into
  if (record.held == DrawableImpl::Held::kBuffer) {
    if (record.shared) {
      // A pixmap about to be drawn into: the windows that share its buffer
      // keep what they show, and the buffer is the pixmap's alone again.
      for (auto& other : g_drawables) {
        if (other.get() != &record && other->held == DrawableImpl::Held::kShared && other->shared == record.shared) {
          keep_shown_pixels(*other);
        }
      }
      record.shared->mem_dc = nullptr;
      record.shared->dib = nullptr;
      record.shared.reset();
    }
    return true;
  }
  DrawableImpl own;
  if (!copy_of(record, record.width, record.height, own)) return false;
  take_buffer(record, own);
  return true;
}

bool pixels_to_read(DrawableImpl& record, PixelsToRead& out) {
  // Shared pixels serve as rows only while they cover the whole window.
  const bool whole = record.held != DrawableImpl::Held::kShared ||
                     (record.kept_width == record.width && record.kept_height == record.height);
  out = whole ? view_of(record) : PixelsToRead{nullptr, nullptr, 0};
  if (!out.bits && record.held != DrawableImpl::Held::kBuffer && hold_pixels(record)) out = view_of(record);
  return out.bits != nullptr;
}

bool has_pixels(const DrawableImpl& record) { return record.held != DrawableImpl::Held::kBuffer || record.bits; }

void read_pixels(const DrawableImpl& record, long long x, long long y, unsigned width, unsigned height, uint32_t* out) {
  const Span cols = clip_span(x, width, record.width);
  const Span rows = clip_span(y, height, record.height);
  const size_t row_length = width;
  const bool any = cols.end > cols.begin && rows.end > rows.begin;
  // Each pixel written once: 0 outside the record, its pixels inside.
  const size_t first = any ? static_cast<size_t>(rows.begin - y) : height;
  const size_t last = any ? static_cast<size_t>(rows.end - y) : height;
  std::fill_n(out, row_length * first, 0u);
  for (size_t r = first; r < last; ++r) {
    uint32_t* row = out + r * row_length;
    const size_t left = static_cast<size_t>(cols.begin - x), inside = static_cast<size_t>(cols.end - cols.begin);
    std::fill_n(row, left, 0u);
    read_row(record, static_cast<int>(y + static_cast<long long>(r)), static_cast<int>(cols.begin),
             static_cast<int>(inside), row + left);
    std::fill(row + left + inside, row + row_length, 0u);
  }
  std::fill(out + row_length * last, out + row_length * height, 0u);
}

void release_to_fill(DrawableImpl& record, uint32_t pixel) {
  release_buffer(record, DrawableImpl::Held::kFill);
  record.fill = pixel;
  record.presented = false;
}

void release_to_shared(DrawableImpl& window, DrawableImpl& source) {
  HDC dc = GetDC(window.hwnd);
  BitBlt(dc, 0, 0, window.width, window.height, source.mem_dc, 0, 0, SRCCOPY);
  ReleaseDC(window.hwnd, dc);
  if (!source.shared) {
    source.shared = std::make_shared<SharedPixels>();
    source.shared->mem_dc = source.mem_dc;
    source.shared->dib = source.dib;
    source.shared->bits = source.bits;
    source.shared->width = source.width;
    source.shared->height = source.height;
  }
  release_buffer(window, DrawableImpl::Held::kShared);
  window.presented = true;
  window.shared = source.shared;
  window.kept_width = window.width;
  window.kept_height = window.height;
}

bool clear_area(DrawableImpl& record, long long x0, long long y0, long long x1, long long y1) {
  const bool whole = x0 <= 0 && y0 <= 0 && x1 >= record.width && y1 >= record.height;
  if (record.is_window && whole) {
    release_to_fill(record, record.background);
    return true;
  }
  if (record.held == DrawableImpl::Held::kFill && record.fill == record.background) return true;
  if (!hold_pixels(record) || !record.bits) return false;
  const long long left = std::max(x0, 0LL), right = std::min(x1, static_cast<long long>(record.width));
  const long long top = std::max(y0, 0LL), bottom = std::min(y1, static_cast<long long>(record.height));
  for (long long r = top; r < bottom && left < right; ++r) {
    std::fill(record.bits + r * record.width + left, record.bits + r * record.width + right, record.background);
  }
  return true;
}

void blit_buffer(HDC dc, const DrawableImpl& record) {
  switch (record.held) {
    case DrawableImpl::Held::kBuffer:
      if (record.mem_dc) BitBlt(dc, 0, 0, record.width, record.height, record.mem_dc, 0, 0, SRCCOPY);
      break;
    case DrawableImpl::Held::kShared: {
      BitBlt(dc, 0, 0, record.kept_width, record.kept_height, record.shared->mem_dc, 0, 0, SRCCOPY);
      HBRUSH brush = CreateSolidBrush(to_colorref(record.background));
      const RECT right = {record.kept_width, 0, record.width, record.height};
      const RECT below = {0, record.kept_height, record.kept_width, record.height};
      FillRect(dc, &right, brush);
      FillRect(dc, &below, brush);
      DeleteObject(brush);
      break;
    }
    case DrawableImpl::Held::kFill: {
      const RECT all = {0, 0, record.width, record.height};
      HBRUSH brush = CreateSolidBrush(to_colorref(record.fill));
      FillRect(dc, &all, brush);
      DeleteObject(brush);
      break;
    }
    case DrawableImpl::Held::kPacked: {
      // Unpacked a band at a time, so that a repaint makes no whole buffer.
      const int band = std::max(1, std::min(record.height, (1 << 20) / std::max(1, record.width)));
      DrawableImpl scratch;
      if (!make_dib(scratch, record.width, band)) break;
      for (int y = 0; y < record.height; y += band) {
        const int rows = std::min(band, record.height - y);
        for (int r = 0; r < rows; ++r) {
          read_row(record, y + r, 0, record.width, scratch.bits + static_cast<ptrdiff_t>(r) * record.width);
        }
        BitBlt(dc, 0, y, record.width, rows, scratch.mem_dc, 0, 0, SRCCOPY);
      }
      free_dib(scratch);
      break;
    }
  }
}

void present(DrawableImpl& record) {
  // Shared pixels went onto the window when they were copied, and packed
  // ones are those; a repaint (WM_PAINT) shows them again.
  if (record.presented || record.held == DrawableImpl::Held::kShared || record.held == DrawableImpl::Held::kPacked) {
    return;
  }
  HDC dc = GetDC(record.hwnd);
  blit_buffer(dc, record);
  ReleaseDC(record.hwnd, dc);
  record.presented = true;
}
