// Captures one window through the Xlib subset and writes it as a PNG.
#pragma once

#include <string>

#include "bx_xlib.h"

// `width` and `height` are used only when the window's attributes cannot be
// read. Retries while the capture is still entirely black (a window that
// has not been painted yet). Returns true when the file was written.
bool bx_screenshot_window(Display* display, Window window, int width, int height,
                          const std::string& path, std::string& err);

// Splits a ZPixmap image into RGB bytes, top row first; true when any byte is
// not zero.
bool bx_image_to_rgb(XImage* image, int width, int height, unsigned char* rgb);
