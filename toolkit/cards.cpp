#include "cards.h"
#include "design.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <functional>

// Images handed to the window system are 32-bit words in LSBFirst order.
static_assert(std::endian::native == std::endian::little, "card images assume a little-endian host");

namespace {

constexpr std::size_t kCardCacheMax = 1024;

std::uint32_t channel(long v) { return static_cast<std::uint32_t>(v) & 0xFFu; }

std::uint32_t pack(long r, long g, long b) { return (channel(r) << 16) | (channel(g) << 8) | channel(b); }

struct Rgb {
  long r, g, b;
};

double clamp01(double v) { return std::clamp(v, 0.0, 1.0); }

// Everything a renderer needs for one pixel outside the interior.
struct Geometry {
  const CardSpec& spec;
  double hw, hh;

  explicit Geometry(const CardSpec& s) : spec(s), hw(s.width / 2.0), hh(s.height / 2.0) {}

  // Signed distance to the rounded rectangle, negative inside.
  double distance(double x, double y) const {
    const double r = spec.radius;
    const double qx = std::fabs(x + 0.5 - hw) - (hw - r);
    const double qy = std::fabs(y + 0.5 - hh) - (hh - r);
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
    return r < x && x < spec.width - r - 1 && bw < x && x < spec.width - bw - 1 && bw < y &&
           y < spec.height - bw - 1;
  }

  Rgb edge_colour(Rgb row, double dist) const {
    const int bw = spec.border_width;
    if (bw <= 0 || !(dist > -bw)) return row;
    const double f = clamp01((dist + bw) / bw);
    const Srgb& e = spec.border;
    return {std::lround(row.r + (e.r - row.r) * f), std::lround(row.g + (e.g - row.g) * f),
            std::lround(row.b + (e.b - row.b) * f)};
  }
};

// Row colours of the image, rows of the margin included.
std::vector<Rgb> row_colours(const CardSpec& spec, int pad, int rows) {
  std::vector<Rgb> out(static_cast<std::size_t>(rows));
  for (int j = 0; j < rows; ++j) {
    const double t = spec.height < 2 ? 0.0 : clamp01(double(j - pad) / (spec.height - 1));
    const Srgb &a = spec.top, &b = spec.bottom;
    out[j] = {std::lround(a.r + (b.r - a.r) * t), std::lround(a.g + (b.g - a.g) * t),
              std::lround(a.b + (b.b - a.b) * t)};
  }
  return out;
}

// Walks every pixel of the image: interior pixels take `inside(row)`, the
// others `outside(row, shadow, coverage, dist)`.
template <typename Inside, typename Outside>
std::vector<std::uint32_t> render(const CardSpec& spec, int& width, int& height, Inside inside, Outside outside) {
  const int pad = xf::card_pad(spec);
  width = spec.width + 2 * pad;
  height = spec.height + 2 * pad;
  std::vector<std::uint32_t> out(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0u);
  const Geometry g(spec);
  const std::vector<Rgb> rows = row_colours(spec, pad, height);
  for (int j = 0; j < height; ++j) {
    const int y = j - pad;
    std::uint32_t* line = out.data() + static_cast<std::size_t>(j) * width;
    for (int i = 0; i < width; ++i) {
      const int x = i - pad;
      if (g.interior(x, y)) {
        line[i] = inside(rows[j]);
        continue;
      }
      const double dist = g.distance(x, y);
      const double c = clamp01(0.5 - dist);
      line[i] = outside(g.edge_colour(rows[j], dist), g.shadow(x, y), c);
    }
  }
  return out;
}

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
  return render(
      spec, width, height, [](Rgb row) { return 0xFF000000u | pack(row.r, row.g, row.b); },
      [](Rgb edge, double s, double c) -> std::uint32_t {
        if (c <= 0) return s <= 0 ? 0u : static_cast<std::uint32_t>(std::lround(255 * s)) << 24;
        const double a = s * (1 - c) + c;
        if (a <= 0) return 0u;
        return (static_cast<std::uint32_t>(std::lround(255 * a)) << 24) |
               pack(std::lround(edge.r * c / a), std::lround(edge.g * c / a), std::lround(edge.b * c / a));
      });
}

std::vector<std::uint32_t> render_card(const CardSpec& spec, int& width, int& height) {
  const Srgb bd = spec.backdrop;
  return render(
      spec, width, height, [](Rgb row) { return pack(row.r, row.g, row.b); },
      [bd](Rgb edge, double s, double c) -> std::uint32_t {
        const Rgb shaded{std::lround(bd.r - bd.r * s), std::lround(bd.g - bd.g * s), std::lround(bd.b - bd.b * s)};
        if (c <= 0) return pack(shaded.r, shaded.g, shaded.b);
        return pack(std::lround(shaded.r + (edge.r - shaded.r) * c), std::lround(shaded.g + (edge.g - shaded.g) * c),
                    std::lround(shaded.b + (edge.b - shaded.b) * c));
      });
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
  XImage* image = XCreateImage(display, BXXDefaultVisual(display, screen), BXXDefaultDepth(display, screen),
                               ZPixmap, 0, reinterpret_cast<char*>(words.data()), static_cast<unsigned>(width),
                               static_cast<unsigned>(height), 32, 0);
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

  XImage* shown = XGetImage(display, drawable, sx, sy, static_cast<unsigned>(cw), static_cast<unsigned>(ch),
                            AllPlanes, ZPixmap);
  if (!shown) {
    // Nothing to compose over (a window not viewable yet): the opaque card.
    int w = 0, h = 0;
    std::vector<std::uint32_t> opaque = render_card(spec, w, h);
    return put_words(display, drawable, gc, opaque, w, h, ox, oy);
  }

  std::vector<std::uint32_t> out(static_cast<std::size_t>(cw) * static_cast<std::size_t>(ch));
  const bool direct = shown->bits_per_pixel == 32 && shown->byte_order == LSBFirst;
  for (int row = 0; row < ch; ++row) {
    const std::uint32_t* src = card.argb.data() + static_cast<std::size_t>(row + sy - oy) * card.width + (sx - ox);
    const char* line = shown->data + static_cast<std::ptrdiff_t>(row) * shown->bytes_per_line;
    std::uint32_t* dst = out.data() + static_cast<std::size_t>(row) * cw;
    for (int col = 0; col < cw; ++col) {
      const std::uint32_t word = src[col];
      const std::uint32_t a = word >> 24;
      if (a == 255) {
        dst[col] = word & 0xFFFFFFu;
        continue;
      }
      const std::uint32_t bg = direct ? read_le32(line + 4 * col) : static_cast<std::uint32_t>(XGetPixel(shown, col, row));
      dst[col] = blend_card_pixel(word, bg);
    }
  }
  XDestroyImage(shown);
  return put_words(display, drawable, gc, out, cw, ch, sx, sy);
}

}  // namespace xf
