// Fonts chosen from XLFD-style names, text measuring and text drawing.
#include "font_name.h"
#include "internal.h"

namespace {

// Width of `text` in `font`, measured on a scratch DC.
int measure(HFONT font, const std::wstring& text) {
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, font);
  SIZE size = {0, 0};
  GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
  // The font must leave the DC before the DC goes; GDI will not properly delete a font that is
  // still selected, and delete_font comes later.
  SelectObject(dc, old);
  DeleteDC(dc);
  return size.cx;
}

// Ends both halves of a record: the GDI font and the XFontStruct the program was given. The nulls
// make a second call harmless.
void delete_font(FontImpl& font) {
  if (font.hfont) DeleteObject(font.hfont);
  delete font.info;
  font.hfont = nullptr;
  font.info = nullptr;
}

// Draws the first `length` bytes of `string` with its baseline at y.
int draw_text(Drawable d, GC gc, int x, int y, const char* string, int length) {
  if (!string || length < 0) return 0;
  // The copy adds the terminator that `string` need not have; a zero byte within `length` ends the
  // text early.
  const std::wstring text = widen(std::string(string, static_cast<size_t>(length)).c_str());
  return with_gc(d, gc, false, [&](HDC dc, const _XGC&, const Applied&, const DrawableImpl&) {
    // GDI would otherwise take y as the top of the text.
    SetTextAlign(dc, TA_BASELINE);
    SetBkMode(dc, TRANSPARENT);  // whatever the GC's line style
    TextOutW(dc, x, y, text.c_str(), static_cast<int>(text.size()));
  });
}

}  // namespace

void release_all_fonts() {
  for (auto& entry : g_fonts) delete_font(entry.second);
  g_fonts.clear();
}

extern "C" {

// An unknown name still yields a font; null comes back only when CreateFontW fails.
// "-misc-fixed-bold-r-normal--15-" gives bold Consolas with a height of -15.
XFontStruct* XLoadQueryFont(Display*, const char* name) {
  Lock lock(g_mu);
  const BxFontRequest req = bx_font_request(name);
  // Negative asks GDI for the character height; a positive value would mean the cell height,
  // internal leading included.
  const int height = -req.pixel_size;
  const bool mono = req.mono;
  const wchar_t* face = mono ? L"Consolas" : L"Tahoma";
  const DWORD pitch = mono ? (FIXED_PITCH | FF_MODERN) : (VARIABLE_PITCH | FF_SWISS);
  const int weight = req.bold ? FW_BOLD : FW_NORMAL;
  const bool italic = req.italic;

  HFONT font = CreateFontW(height, 0, 0, 0, weight, italic, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                           CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, pitch, face);
  if (!font) return nullptr;

  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, font);
  TEXTMETRICW metrics = {};
  GetTextMetricsW(dc, &metrics);
  SIZE m = {0, 0};
  GetTextExtentPoint32W(dc, L"M", 1, &m);
  SelectObject(dc, old);
  DeleteDC(dc);

  auto* info = new XFontStruct{};
  // This id is what a GC stores as its font; apply_gc looks it up in g_fonts.
  info->fid = g_next_font++;
  info->min_char_or_byte2 = 32;
  info->max_char_or_byte2 = 255;
  // In the monospaced face "M" is as wide as any other character, so it serves as both bounds.
  info->min_bounds.width = mono ? m.cx : metrics.tmAveCharWidth;
  info->max_bounds.width = mono ? m.cx : metrics.tmMaxCharWidth;
  info->min_bounds.ascent = info->max_bounds.ascent = info->ascent = metrics.tmAscent;
  info->min_bounds.descent = info->max_bounds.descent = info->descent = metrics.tmDescent;
  // The table owns the handle and the struct; the caller's pointer lasts until XFreeFont or
  // release_all_fonts.
  g_fonts[info->fid] = FontImpl{font, info};
  return info;
}

// The struct itself is deleted here, so its fid is read first. A GC still naming that fid then
// draws in the DC's own font.
int XFreeFont(Display*, XFontStruct* font_struct) {
  if (!font_struct) return 0;
  Lock lock(g_mu);
  auto it = g_fonts.find(font_struct->fid);
  if (it != g_fonts.end()) {
    delete_font(it->second);
    g_fonts.erase(it);
  }
  return 1;
}

int XTextWidth(XFontStruct* font_struct, const char* string, int count) {
  if (!font_struct || !string || count <= 0) return 0;
  Lock lock(g_mu);
  auto it = g_fonts.find(font_struct->fid);
  // Without a live font the widest character stands for each byte: 5 bytes at 7 pixels give 35.
  if (it == g_fonts.end() || !it->second.hfont) return count * font_struct->max_bounds.width;
  return measure(it->second.hfont, widen(std::string(string, static_cast<size_t>(count)).c_str()));
}

int XDrawString(Display*, Drawable d, GC gc, int x, int y, const char* string, int length) {
  return draw_text(d, gc, x, y, string, length);
}

int XDrawImageString(Display*, Drawable d, GC gc, int x, int y, const char* string, int length) {
  return draw_text(d, gc, x, y, string, length);
}

}  // extern "C"
