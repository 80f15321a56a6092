// A push button with a one-line caption: arms on a press of button 1 inside
// its shape, activates on the release inside it or from the keyboard.
#pragma once

#include "bx_xlib.h"
#include "styles.h"
#include "widget_style.h"

#include <functional>
#include <string>

namespace xf {
// Left edge of a caption tw pixels wide in a button from x0 to x1 with inset p.
int caption_x(int x0, int x1, int p, int tw);
// Keys that activate a focused button: Return and space.
bool activation_key(KeySym keysym);
}  // namespace xf

class GtkButton {
 public:
  Display* display;
  int screen;
  Window window;
  GC gc;
  SStyle_Manager* styles;  // not owned
  int x0, y0;
  int x1, y1;
  std::string class_name = "GtkButton";
  std::string text = "Button";
  std::string style_name;  // empty: the current style
  bool visible = true;
  bool sensitive = true;
  bool has_focus = false;  // set when armed, never cleared here
  bool pressed = false;    // button 1 went down inside and is still down
  bool has_default = false;
  int response_id = 0;  // 0: activation reports no response
  Srgb insensitive_fg = xf::kInsensitiveFg;
  std::function<void()> on_click;
  bool responded = false;
  int response = 0;

  GtkButton(Display* display, int screen, Window window, GC gc, SStyle_Manager* styles, int x, int y, int width,
            int height);

  // Inside the input shape: the rectangle, corners rounded in the shaded look.
  bool contains(int x, int y) const;
  // True when the button took the event; the caller then redraws.
  bool on_button_press(int x, int y, int button);
  bool on_button_release(int x, int y, int button);
  // Return or space while focused and sensitive activates; true when it did.
  bool on_key_press(KeySym keysym);
  void activate();
  void draw();
};
