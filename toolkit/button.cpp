/*
 * Places, draws and handles input for a push button. A press inside arms it and a release inside
 * then activates it, while an activation key does so directly once it has focus. Both routes end
 * in activate. The event methods change state and report whether they took the event but draw
 * nothing, so the caller has to call draw afterwards.
 */
#include "button.h"

#include "int_math.h"
#include "style_text.h"
#include "surfaces.h"
#include "text_fit.h"
#include "widget_shape.h"
#include "widget_style.h"

#include <utility>

namespace {

constexpr int kDefaultFrameInset = 1;  // the default frame, inside the button's edge
constexpr int kFocusRingInset = 3;     // the focus ring, inside the default frame

}  // namespace

namespace xf {

int caption_x(int x0, int x1, int p, int tw) {
  const int w = x1 - x0;
  // With x0 0, x1 100 and p 10, a caption 40 wide starts at (100 - 40) / 2 = 30. One 85 wide would
  // start at 7, inside the inset, so it starts at 10.
  const int centred = (w - tw < 0 || (w - tw) / 2 < p) ? x0 + p : x0 + (w - tw) / 2;
  const int right = x1 - p - tw;
  return (right >= x0 + p && right < centred) ? right : centred;
}

bool activation_key(KeySym keysym) { return keysym == XK_Return || keysym == XK_space; }

}  // namespace xf

GtkButton::GtkButton(Display* display_, int screen_, Window window_, GC gc_, SStyle_Manager* styles_, int x, int y,
                     int width, int height)
    : display(display_),
      screen(screen_),
      window(window_),
      gc(gc_),
      styles(styles_),
      x0(x),
      y0(y),
      x1(x + width),
      y1(y + height) {}

bool GtkButton::contains(int x, int y) const { return xf::in_widget_shape(x0, y0, x1, y1, x, y); }

bool GtkButton::on_button_press(int x, int y, int button) {
  if (!visible || !contains(x, y) || !sensitive || button != Button1) return false;
  has_focus = true;
  pressed = true;
  return true;
}

bool GtkButton::on_button_release(int x, int y, int button) {
  if (!pressed || button != Button1) return false;
  pressed = false;
  // A release outside disarms without activating, yet counts as taken because the button must be
  // redrawn unpressed.
  if (!visible || !contains(x, y)) return true;
  activate();
  return true;
}

bool GtkButton::on_key_press(KeySym keysym) {
  if (!has_focus || !sensitive || !xf::activation_key(keysym)) return false;
  activate();
  return true;
}

void GtkButton::activate() {
  // The response is stored before on_click runs, so the callback can already read it.
  if (response_id != 0) {
    responded = true;
    response = response_id;
  }
  if (on_click) on_click();
}

void GtkButton::draw() {
  if (!visible) return;
  const int w = x1 - x0, h = y1 - y0;
  SStyle style = xf::resolve_style(styles, style_name);
  // The style is a local copy, so dimming and the pressed swap last for this draw only.
  if (!sensitive) xf::dim_style(style, xf::colour_target(styles, display, screen), insensitive_fg);
  if (pressed) {
    std::swap(style.bg_pixel, style.bg_active_pixel);
    style.bg = style.bg_active;
  }
  xf::draw_polished_control(display, window, gc, style, x0, y0, x1, y1);

  // An outline in the border colour, inset on every side; a button smaller
  // than twice the inset draws it collapsed rather than wrapped.
  auto inset_outline = [&](int inset) {
    XSetForeground(display, gc, style.border_pixel);
    XDrawRectangle(display, window, gc, x0 + inset, y0 + inset, xf::size_or_zero(w - 2L * inset),
                   xf::size_or_zero(h - 2L * inset));
  };
  if (has_default) inset_outline(kDefaultFrameInset);

  if (style.font && !text.empty()) {
    const int p = xf::text_inset(style);
    const std::string caption = xf::fit_text(style, text, w - 2 * p);
    if (!caption.empty()) {
      const int tw = xf::style_text_width(style, caption);
      const int x = xf::caption_x(x0, x1, p, tw);
      // The baseline that centres the font's height: with h 30, ascent 11 and descent 3 it is y0 +
      // 19, leaving 8 pixels above and below.
      const int y = y0 + xf::floor_div(h + style.font->ascent - style.font->descent, 2);
      xf::draw_style_text(display, window, gc, style, x, y, caption);
    }
  }

  if (has_focus) inset_outline(kFocusRingInset);
  XFlush(display);
}
