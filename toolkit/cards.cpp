#include "cards.h"
#include "design.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <functional>

// Images handed to the window system are 32-bit words in LSBFirst order.
static_assert(std::endian::native == std::endian::little, "card images assume a little-endian host");

namespace {

constexpr std::size_t kCardCacheMax = 1024;

std::uint32_t channel(int v) { return static_cast<std::uint32_t>(v) & 0xFFu; }

std::uint32_t pack(int r, int g, int b) { return (channel(r) << 16) | (channel(g) << 8) | channel(b); }

// Channels stay far inside int, however they are mixed.
int round_channel(double v) { return static_cast<int>(std::lround(v)); }

using Rgb = Srgb;

// a + (b - a) * t, channel by channel, rounded.
Rgb mix_towards(const Srgb& a, const Srgb& b, double t) {
  return {round_channel(a.r + (b.r - a.r) * t), round_channel(a.g + (b.g - a.g) * t),
          round_channel(a.b + (b.b - a.b) * t)};
}

double clamp01(double v) { return std::clamp(v, 0.0, 1.0); }

// Everything a renderer needs for one pixel outside the interior.
struct Geometry {
  const CardSpec& spec;
  double hw, hh;

  explicit Geometry(const CardSpec& s) : spec(s), hw(s.width / 2.0), hh(s.height / 2.0) {}

  // How far a column (qx) or a row (qy) lies beyond the straight part of the
  // edge; the distance depends on the pixel only through these two.
  double qx(double x) const { return std::fabs(x + 0.5 - hw) - (hw - spec.radius); }
  double qy(double y) const { return std::fabs(y + 0.5 - hh) - (hh - spec.radius); }

  // Signed distance to the rounded rectangle, negative inside.
  double distance(double x, double y) const {
    const double r = spec.radius;
    const double qx = this->qx(x), qy = this->qy(y);
    const double mx = std::max(qx, 0.0), my = std::max(qy, 0.0);
    return std::sqrt(mx * mx + my * my) + std::min(std::max(qx, qy), 0.0) - r;
  }

  double shadow(double x, double y) const {
    if (!(spec.shadow_alpha > 0)) return 0.0;
    const double ds = distance(x, y - spec.shadow_dy);
    const double u = 0.5 - ds / std::max(spec.shadow_blur, 1);
    const double smooth = u <= 0 ? 0.0 : u >= 1 ? 1.0 : u * u * (3 - 2 * u);
    return spec.shadow_alpha * smooth;
  }

  bool interior(int x, int y) const {
    const int r = spec.radius, bw = spec.border_width;
    return r < x && x < spec.width - r - 1 && bw < x && x < spec.width - bw - 1 && bw < y && y < spec.height - bw - 1;
  }

  Rgb edge_colour(Rgb row, double dist) const {
    const int bw = spec.border_width;
    if (bw <= 0 || !(dist > -bw)) return row;
    return mix_towards(row, spec.border, clamp01((dist + bw) / bw));
  }

  // A pixel outside the interior, from the formulas.
  template <typename Outside>
  std::uint32_t edge_pixel(Rgb row, int x, int y, Outside outside) const {
    const double dist = distance(x, y);
    return outside(edge_colour(row, dist), shadow(x, y), clamp01(0.5 - dist));
  }
};

// Row colours of the image, rows of the margin included.
std::vector<Rgb> row_colours(const CardSpec& spec, int pad, int rows) {
  std::vector<Rgb> out(static_cast<std::size_t>(rows));
  for (int j = 0; j < rows; ++j) {
    const double t = spec.height < 2 ? 0.0 : clamp01(double(j - pad) / (spec.height - 1));
    out[static_cast<std::size_t>(j)] = mix_towards(spec.top, spec.bottom, t);
  }
  return out;
}

struct Image {
  std::vector<std::uint32_t> words;
  int width = 0;
  int pad = 0;
  std::vector<Rgb> rows;

  std::uint32_t* line(int j) { return words.data() + static_cast<std::ptrdiff_t>(j) * width; }
  Rgb row(int j) const { return rows[static_cast<std::size_t>(j)]; }
};

Image blank_image(const CardSpec& spec, int& width, int& height) {
  Image image;
  image.pad = xf::card_pad(spec);
  width = spec.width + 2 * image.pad;
  height = spec.height + 2 * image.pad;
  image.width = width;
  image.words.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0u);
  image.rows = row_colours(spec, image.pad, height);
  return image;
}

// The general renderer: every pixel tested and computed on its own. Interior
// pixels take `inside(row)`, the others `outside(edge colour, shadow,
// coverage)`.
template <typename Inside, typename Outside>
std::vector<std::uint32_t> render_each_pixel(const CardSpec& spec, int& width, int& height, Inside inside,
                                             Outside outside) {
  Image image = blank_image(spec, width, height);
  const Geometry g(spec);
  for (int j = 0; j < height; ++j) {
    const int y = j - image.pad;
    std::uint32_t* line = image.line(j);
    const Rgb row = image.row(j);
    for (int i = 0; i < width; ++i) {
      const int x = i - image.pad;
      line[i] = g.interior(x, y) ? inside(row) : g.edge_pixel(row, x, y, outside);
    }
  }
  return std::move(image.words);
}

// The first column at or after `from` whose qx is at most `limit`: the start
// of the run of columns where the distances do not depend on x (qx <= limit
// is |x + 0.5 - hw| <= limit + hw - radius, a run centred on the card).
int first_flat_column(const Geometry& g, double limit, int from) {
  const double reach = limit + g.hw - g.spec.radius;
  if (reach < 0) return INT_MAX;
  int x = std::max(from, static_cast<int>(std::ceil(g.hw - 0.5 - reach)));
  while (x > from && g.qx(x - 1) <= limit) --x;
  while (x < g.spec.width && g.qx(x) > limit) ++x;
  return x < g.spec.width ? x : INT_MAX;
}

// The same pixels, a row at a time. A pixel depends on its column only
// through qx, which is the same for column x and its mirror width - 1 - x,
// so each row's right edge is the mirror of its left. Where qx or qy lies
// within the straight part of the edge, the formulas give one value along a
// whole run, so each run is computed once:
// - the interior span of a row takes the row colour;
// - on the other rows, the columns with qx <= min(0, qy, shadow qy) all see
//   the same distances;
// - a row whose qy and shadow qy are at most min(0, qx of every column
//   outside the interior span) sees the same distances as the row above when
//   that one did too, so it repeats it whenever the row colour does.
template <typename Inside, typename Outside>
std::vector<std::uint32_t> render_by_rows(const CardSpec& spec, int& width, int& height, Inside inside,
                                          Outside outside) {
  Image image = blank_image(spec, width, height);
  const int pad = image.pad;
  const Geometry g(spec);
  const bool shadowed = spec.shadow_alpha > 0;
  const int r = spec.radius, bw = spec.border_width;
  const int first = -pad;  // the image's first card column
  // Interior columns [in_lo, width - in_lo), on the rows that have any.
  const int in_lo = std::max(r, bw) + 1;
  const bool has_interior = in_lo < spec.width - in_lo;
  double edge_qx = 0.0;
  for (int x = first; x < in_lo; ++x) edge_qx = std::min(edge_qx, g.qx(x));

  bool above_repeats = false;
  for (int j = 0; j < height; ++j) {
    const int y = j - pad;
    std::uint32_t* line = image.line(j);
    const Rgb row = image.row(j);
    const bool interior_row = has_interior && bw < y && y < spec.height - bw - 1;
    const double qy = g.qy(y), shadow_qy = shadowed ? g.qy(y - spec.shadow_dy) : 0.0;
    const bool repeats = interior_row && qy <= edge_qx && (!shadowed || shadow_qy <= edge_qx);
    if (repeats && above_repeats && row == image.row(j - 1)) {
      std::copy(line - width, line, line);
      continue;
    }
    above_repeats = repeats;

    // Columns [first, left_end) one by one, mirrored on the right; the run
    // between takes one word.
    int left_end = 0;
    std::uint32_t run = 0;
    if (interior_row) {
      left_end = in_lo;
      run = inside(row);
    } else {
      left_end = std::min(first_flat_column(g, std::min({0.0, qy, shadow_qy}), first), spec.width / 2);
      if (left_end < spec.width - left_end) run = g.edge_pixel(row, left_end, y, outside);
    }
    auto at = [&](int x) { return line + (x + pad); };
    for (int x = first; x < left_end; ++x) *at(x) = g.edge_pixel(row, x, y, outside);
    std::fill(at(left_end), at(spec.width - left_end), run);
    std::reverse_copy(at(first), at(left_end), at(spec.width - left_end));
  }
  return std::move(image.words);
}

std::uint32_t rgba_inside(Rgb row) { return 0xFF000000u | pack(row.r, row.g, row.b); }

std::uint32_t rgba_outside(Rgb edge, double s, double c) {
  if (c <= 0) return s <= 0 ? 0u : static_cast<std::uint32_t>(std::lround(255 * s)) << 24;
  const double a = s * (1 - c) + c;
  if (a <= 0) return 0u;
  return (static_cast<std::uint32_t>(std::lround(255 * a)) << 24) |
         pack(round_channel(edge.r * c / a), round_channel(edge.g * c / a), round_channel(edge.b * c / a));
}

std::uint32_t opaque_inside(Rgb row) { return pack(row.r, row.g, row.b); }

// The card over its backdrop, darkened by the shadow.
struct OpaqueOutside {
  Srgb bd;
  std::uint32_t operator()(Rgb edge, double s, double c) const {
    const Rgb shaded{round_channel(bd.r - bd.r * s), round_channel(bd.g - bd.g * s), round_channel(bd.b - bd.b * s)};
    const Rgb shown = c <= 0 ? shaded : mix_towards(shaded, edge, c);
    return pack(shown.r, shown.g, shown.b);
  }
};

}  // namespace

bool operator==(const CardSpec& a, const CardSpec& b) {
  return a.width == b.width && a.height == b.height && a.radius == b.radius && a.border_width == b.border_width &&
         a.shadow_dy == b.shadow_dy && a.shadow_blur == b.shadow_blur && a.shadow_alpha == b.shadow_alpha &&
         a.top == b.top && a.bottom == b.bottom && a.border == b.border && a.backdrop == b.backdrop;
}

std::size_t CardKeyHash::operator()(const CardKey& k) const {
  std::uint64_t h = 14695981039346656037ull;
  auto mix = [&h](std::uint64_t v) { h = (h ^ v) * 1099511628211ull; };
  auto word = [](int v) { return static_cast<std::uint64_t>(static_cast<std::int64_t>(v)); };
  auto rgb = [](const Srgb& c) {
    return static_cast<std::uint64_t>((std::int64_t(c.r) << 16) | (std::int64_t(c.g) << 8) | std::int64_t(c.b));
  };
  for (int v : {k.width, k.height, k.radius, k.border_width, k.shadow_dy, k.shadow_blur}) mix(word(v));
  mix(static_cast<std::uint64_t>(std::hash<double>()(k.shadow_alpha)));
  for (const Srgb* c : {&k.top, &k.bottom, &k.border, &k.backdrop}) mix(rgb(*c));
  return static_cast<std::size_t>(h);
}

namespace xf {

CardCache& card_cache() {
  static CardCache cache;
  return cache;
}

int card_pad(const CardSpec& spec) {
  return spec.shadow_alpha > 0 ? std::abs(spec.shadow_dy) + spec.shadow_blur + 2 : 2;
}

std::vector<std::uint32_t> render_card_rgba(const CardSpec& spec, int& width, int& height) {
  return render_by_rows(spec, width, height, rgba_inside, rgba_outside);
}

std::vector<std::uint32_t> render_card(const CardSpec& spec, int& width, int& height) {
  return render_by_rows(spec, width, height, opaque_inside, OpaqueOutside{spec.backdrop});
}

std::vector<std::uint32_t> render_card_rgba_each_pixel(const CardSpec& spec, int& width, int& height) {
  return render_each_pixel(spec, width, height, rgba_inside, rgba_outside);
}

std::vector<std::uint32_t> render_card_each_pixel(const CardSpec& spec, int& width, int& height) {
  return render_each_pixel(spec, width, height, opaque_inside, OpaqueOutside{spec.backdrop});
}

CardSpec card_spec_for(int width, int height, int radius, Srgb top, Srgb bottom, Srgb border, double shadow,
                       const Srgb* backdrop) {
  const Design& design = design_ref();
  CardSpec spec;
  spec.width = width;
  spec.height = height;
  spec.radius = std::min(radius, std::min(width, height) / 2);
  spec.border_width = design.card_border;
  spec.shadow_dy = design.shadow_offset;
  spec.shadow_blur = design.shadow_blur;
  spec.shadow_alpha = shadow * design.shadow_strength;
  spec.top = top;
  spec.bottom = bottom;
  spec.border = border;
  spec.backdrop = backdrop ? *backdrop : design.card_bg;
  return spec;
}

const CachedCard& cached_card(const CardSpec& spec) {
  CardCache& cache = card_cache();
  auto it = cache.find(spec);
  if (it != cache.end()) return it->second;
  CachedCard card;
  card.argb = render_card_rgba(spec, card.width, card.height);
  card.pad = card_pad(spec);
  if (cache.size() > kCardCacheMax) cache.clear();
  return cache.emplace(spec, std::move(card)).first->second;
}

std::uint32_t blend_card_pixel(std::uint32_t card, std::uint32_t background) {
  const std::uint32_t a = card >> 24;
  if (a == 255) return card & 0xFFFFFFu;
  if (a == 0) return background & 0xFFFFFFu;
  auto mix = [a](std::uint32_t fg, std::uint32_t bg) { return (fg * a + bg * (255 - a)) / 255; };
  return (mix((card >> 16) & 0xFF, (background >> 16) & 0xFF) << 16) |
         (mix((card >> 8) & 0xFF, (background >> 8) & 0xFF) << 8) | mix(card & 0xFF, background & 0xFF);
}

namespace {

// Wraps 0x00RRGGBB words as a 32-bit LSBFirst image, puts it and hands the
// words back to the caller before the image is destroyed.
bool put_words(Display* display, Drawable drawable, GC gc, std::vector<std::uint32_t>& words, int width, int height,
               int x, int y) {
  const int screen = BXXDefaultScreen(display);
  XImage* image = XCreateImage(
      display, BXXDefaultVisual(display, screen), static_cast<unsigned>(BXXDefaultDepth(display, screen)), ZPixmap, 0,
      reinterpret_cast<char*>(words.data()), static_cast<unsigned>(width), static_cast<unsigned>(height), 32, 0);
  if (!image) return false;
  image->byte_order = LSBFirst;
  XPutImage(display, drawable, gc, image, 0, 0, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height));
  image->data = nullptr;
  XDestroyImage(image);
  return true;
}

std::uint32_t read_le32(const char* p) {
  const auto* b = reinterpret_cast<const unsigned char*>(p);
  return std::uint32_t(b[0]) | (std::uint32_t(b[1]) << 8) | (std::uint32_t(b[2]) << 16) | (std::uint32_t(b[3]) << 24);
}

}  // namespace

bool draw_card(Display* display, Drawable drawable, GC gc, int x0, int y0, int x1, int y1, int radius, Srgb top,
               Srgb bottom, Srgb border, double shadow, const Srgb* backdrop) {
  const int width = x1 - x0, height = y1 - y0;
  if (width <= 2 || height <= 2) return false;
  const int screen = BXXDefaultScreen(display);
  const Visual* visual = BXXDefaultVisual(display, screen);
  if (!visual || visual->c_class != TrueColor || BXXDefaultDepth(display, screen) < 24) return false;

  const CardSpec spec = card_spec_for(width, height, radius, top, bottom, border, shadow, backdrop);
  const CachedCard& card = cached_card(spec);

  Window root = 0;
  int gx = 0, gy = 0;
  unsigned int gw = 0, gh = 0, gborder = 0, gdepth = 0;
  if (!XGetGeometry(display, drawable, &root, &gx, &gy, &gw, &gh, &gborder, &gdepth)) return false;

  const int ox = x0 - card.pad, oy = y0 - card.pad;
  const int sx = std::max(ox, 0), sy = std::max(oy, 0);
  const int ex = static_cast<int>(std::min<long long>(ox + card.width, gw));
  const int ey = static_cast<int>(std::min<long long>(oy + card.height, gh));
  if (sx >= ex || sy >= ey) return true;
  const int cw = ex - sx, ch = ey - sy;

  XImage* shown =
      XGetImage(display, drawable, sx, sy, static_cast<unsigned>(cw), static_cast<unsigned>(ch), AllPlanes, ZPixmap);
  if (!shown) {
    // Nothing to compose over (a window not viewable yet): the opaque card.
    int w = 0, h = 0;
    std::vector<std::uint32_t> opaque = render_card(spec, w, h);
    return put_words(display, drawable, gc, opaque, w, h, ox, oy);
  }

  std::vector<std::uint32_t> out(static_cast<std::size_t>(cw) * static_cast<std::size_t>(ch));
  const bool direct = shown->bits_per_pixel == 32 && shown->byte_order == LSBFirst;
  for (int row = 0; row < ch; ++row) {
    const std::uint32_t* src = card.argb.data() + static_cast<std::ptrdiff_t>(row + sy - oy) * card.width + (sx - ox);
    const char* line = shown->data + static_cast<std::ptrdiff_t>(row) * shown->bytes_per_line;
    std::uint32_t* dst = out.data() + static_cast<std::ptrdiff_t>(row) * cw;
    for (int col = 0; col < cw; ++col) {
      const std::uint32_t word = src[col];
      const std::uint32_t a = word >> 24;
      if (a == 255) {
        dst[col] = word & 0xFFFFFFu;
        continue;
      }
      const std::uint32_t bg =
          direct ? read_le32(line + 4 * col) : static_cast<std::uint32_t>(XGetPixel(shown, col, row));
      dst[col] = blend_card_pixel(word, bg);
    }
  }
  XDestroyImage(shown);
  return put_words(display, drawable, gc, out, cw, ch, sx, sy);
}

}  // namespace xf
