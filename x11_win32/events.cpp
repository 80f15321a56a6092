// Window messages of the layer's windows.
#include "internal.h"

LRESULT CALLBACK wnd_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  const XID id = static_cast<XID>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  DrawableImpl* record = find_drawable(id);
  switch (message) {
    case WM_DESTROY:
      return 0;
    case WM_SIZE: {
      const int w = LOWORD(lparam);
      const int h = HIWORD(lparam);
      if (record && w && h) resize_dib(*record, w, h);
      return 0;
    }
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      if (record && record->mem_dc) {
        BitBlt(dc, 0, 0, record->width, record->height, record->mem_dc, 0, 0, SRCCOPY);
      }
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_CLOSE:
      return 0;
    default:
      return DefWindowProcW(hwnd, message, wparam, lparam);
  }
}
