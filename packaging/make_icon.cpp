// Draws the application icon with the toolkit's own card renderer: a shaded
// panel holding a list header and three CPU bars, in the nord theme's
// colours. Writes one square RGBA image as a PNG (zlib at level 9, filter 0
// on every row); scripts/make-icon runs it for each committed size.
#include "cards.h"
#include "checksum.h"
#include "design.h"
#include "surfaces.h"
#include "themes.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <zlib.h>

namespace {

constexpr const char* kIconTheme = "nord";
constexpr double kReference = 256.0;  // layout below is in pixels of a 256 icon

struct Canvas {
  int size = 0;
  std::vector<std::uint32_t> argb;  // straight alpha, like the card images
};

int scaled(double v, double scale) { return std::max(1, static_cast<int>(std::lround(v * scale))); }

// Porter-Duff "over" for straight-alpha 0xAARRGGBB words.
std::uint32_t over(std::uint32_t src, std::uint32_t dst) {
  const double as = (src >> 24) / 255.0;
  const double ad = (dst >> 24) / 255.0;
  const double ao = as + ad * (1.0 - as);
  if (ao <= 0.0) return 0;
  std::uint32_t out = static_cast<std::uint32_t>(std::lround(ao * 255.0)) << 24;
  for (int shift = 0; shift <= 16; shift += 8) {
    const double cs = (src >> shift) & 0xFF;
    const double cd = (dst >> shift) & 0xFF;
    const long c = std::lround((cs * as + cd * ad * (1.0 - as)) / ao);
    out |= static_cast<std::uint32_t>(std::clamp(c, 0L, 255L)) << shift;
  }
  return out;
}

// Renders `spec` and composes it with its card (not its margin) at (x, y).
void place_card(Canvas& canvas, const CardSpec& spec, int x, int y) {
  int w = 0;
  int h = 0;
  const std::vector<std::uint32_t> card = xf::render_card_rgba(spec, w, h);
  const int pad = xf::card_pad(spec);
  for (int row = 0; row < h; ++row) {
    const int cy = y - pad + row;
    if (cy < 0 || cy >= canvas.size) continue;
    for (int col = 0; col < w; ++col) {
      const int cx = x - pad + col;
      if (cx < 0 || cx >= canvas.size) continue;
      std::uint32_t& dst = canvas.argb[static_cast<std::size_t>(cy * canvas.size + cx)];
      dst = over(card[static_cast<std::size_t>(row * w + col)], dst);
    }
  }
}

// A flat card of `colour` with the toolkit's top-to-bottom shading.
CardSpec shaded(int w, int h, int radius, Srgb colour, Srgb border, int border_width) {
  CardSpec spec;
  spec.width = w;
  spec.height = h;
  spec.radius = std::min(radius, std::min(w, h) / 2);
  spec.border_width = border_width;
  spec.top = xf::surface_top(colour);
  spec.bottom = xf::surface_bottom(colour);
  spec.border = border;
  return spec;
}

// Where the icon's parts go, in pixels of the icon drawn.
struct Layout {
  int margin, shadow_room, radius, border;  // the panel
  int pill_border;                          // the header's and the bars' edges
  int inset, top;                           // its content: sides, then from the panel's top
  int header_h, header_gap;                 // the list header pill (none when 0)
  int bar_h, gap;                           // the three bars
  int shadow_dy, shadow_blur;
};

// The layout of a 256 icon scaled to `size`: whole pixels from 32 up.
Layout scaled_layout(int size, const xf::Design& design) {
  const double s = size / kReference;
  return Layout{scaled(14, s),
                scaled(design.shadow_offset + 6, s),
                scaled(std::min(design.radius, xf::kRadiusCap) * 2.5, s),
                scaled(3, s),
                scaled(2, s),
                scaled(34, s),
                scaled(30, s),
                scaled(26, s),
                scaled(24, s),
                scaled(30, s),
                scaled(18, s),
                scaled(design.shadow_offset, s),
                scaled(design.shadow_blur * 0.75, s)};
}

// Below 32 pixels the scaled lengths round past the panel: each size has
// its own, a pixel grid where the bars stay apart and inside the panel (no
// header at 16).
Layout layout_for(int size, const xf::Design& design) {
  if (size < 20) return Layout{1, 1, 2, 1, 1, 2, 3, 0, 0, 2, 1, 1, 1};
  if (size < 32) return Layout{1, 2, 3, 1, 1, 3, 3, 2, 2, 3, 1, 1, 1};
  return scaled_layout(size, design);
}

Canvas draw_icon(int size, const BxTheme& theme) {
  const xf::Design& design = xf::design_ref();
  const Layout at = layout_for(size, design);
  Canvas canvas;
  canvas.size = size;
  canvas.argb.assign(static_cast<std::size_t>(size * size), 0);

  // The panel leaves room below for its shadow, as the window's cards do.
  const int panel = size - 2 * at.margin;
  CardSpec body =
      shaded(panel, panel - at.shadow_room, at.radius, bx_srgb(theme.surface), bx_srgb(theme.border), at.border);
  body.shadow_dy = at.shadow_dy;
  body.shadow_blur = at.shadow_blur;
  body.shadow_alpha = design.shadow_strength;
  place_card(canvas, body, at.margin, at.margin);

  // List header pill, then one bar per ranked thread, longest first.
  const int inner = panel - 2 * at.inset;
  int y = at.margin + at.top;
  if (at.header_h > 0) {
    place_card(
        canvas,
        shaded(inner, at.header_h, at.header_h / 2, bx_srgb(theme.border), bx_srgb(theme.selection), at.pill_border),
        at.margin + at.inset, y);
    y += at.header_h + at.header_gap;
  }
  const BxRgb bars[] = {theme.accent, theme.green, theme.yellow};
  const double lengths[] = {1.0, 0.68, 0.40};
  for (int i = 0; i < 3; ++i) {
    const int w = std::max(at.bar_h, static_cast<int>(std::lround(inner * lengths[i])));
    const Srgb c = bx_srgb(bars[i]);
    const Srgb edge{c.r * 3 / 4, c.g * 3 / 4, c.b * 3 / 4};
    place_card(canvas, shaded(w, at.bar_h, at.bar_h / 2, c, edge, at.pill_border), at.margin + at.inset, y);
    y += at.bar_h + at.gap;
  }
  return canvas;
}

void put_be32(std::vector<unsigned char>& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<unsigned char>(v >> shift));
}

// One chunk: length, type, body, and the CRC of type and body.
void put_chunk(std::vector<unsigned char>& out, const char* type, const std::vector<unsigned char>& body) {
  put_be32(out, static_cast<std::uint32_t>(body.size()));
  const std::size_t from = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), body.begin(), body.end());
  put_be32(out, bx_crc32(out.data() + from, out.size() - from));
}

bool write_png(const std::string& path, const Canvas& canvas, std::string& err) {
  const auto size = static_cast<std::uint32_t>(canvas.size);
  std::vector<unsigned char> raw;
  raw.reserve(canvas.argb.size() * 4 + size);
  for (std::size_t i = 0; i < canvas.argb.size(); ++i) {
    if (i % size == 0) raw.push_back(0);  // filter: none
    const std::uint32_t p = canvas.argb[i];
    raw.insert(raw.end(), {static_cast<unsigned char>(p >> 16), static_cast<unsigned char>(p >> 8),
                           static_cast<unsigned char>(p), static_cast<unsigned char>(p >> 24)});
  }
  uLongf packed_size = compressBound(static_cast<uLong>(raw.size()));
  std::vector<unsigned char> packed(packed_size);
  if (compress2(packed.data(), &packed_size, raw.data(), static_cast<uLong>(raw.size()), 9) != Z_OK) {
    err = "cannot compress " + path;
    return false;
  }
  packed.resize(packed_size);

  std::vector<unsigned char> header;
  put_be32(header, size);
  put_be32(header, size);
  header.insert(header.end(), {8, 6, 0, 0, 0});  // 8-bit RGBA, deflate, no filter choice, no interlace
  std::vector<unsigned char> file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  put_chunk(file, "IHDR", header);
  put_chunk(file, "IDAT", packed);
  put_chunk(file, "IEND", {});

  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    err = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  const bool ok = std::fwrite(file.data(), 1, file.size(), f) == file.size();
  if (std::fclose(f) != 0 || !ok) {
    err = "cannot write " + path;
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s SIZE OUT.png\n", argv[0]);
    return 2;
  }
  const int size = std::atoi(argv[1]);
  if (size < 16 || size > 1024) {
    std::fprintf(stderr, "error: icon size must be 16..1024\n");
    return 2;
  }
  const BxTheme* theme = bx_theme_find(kIconTheme);
  if (!theme) return 1;
  bx_apply_design(theme);
  std::string err;
  if (!write_png(argv[2], draw_icon(size, *theme), err)) {
    std::fprintf(stderr, "error: %s\n", err.c_str());
    return 1;
  }
  return 0;
}
