/*
 * Checks that an Xlib layer over GDI turns font names into GDI fonts, reports their metrics,
 * measures and draws text with them, and releases them. A loaded font's HFONT sits in g_fonts
 * under the struct's fid, and the helpers look it up there, so they work only between load and
 * free. Widths and pixels are compared with direct GDI calls on the same HFONT, which keeps the
 * expectations independent of the fonts installed. The table and the id counter outlive a single
 * test, so ids are compared with one another and not with fixed numbers.
 */
#include "helpers.h"

namespace {

// Reads the request stored in the HFONT, which stays as it was made even when GDI substitutes
// another face. The at() lookup throws for a fid that is no longer in the table.
LOGFONTW requested(const XFontStruct* f) {
  LOGFONTW lf = {};
  GetObjectW(g_fonts.at(f->fid).hfont, sizeof(lf), &lf);
  return lf;
}

// What GDI delivered for the font.
TEXTMETRICW delivered(const XFontStruct* f) {
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, g_fonts.at(f->fid).hfont);
  TEXTMETRICW tm = {};
  GetTextMetricsW(dc, &tm);
  // The old object goes back first, because a font should not stay selected in a DC that is being
  // deleted.
  SelectObject(dc, old);
  DeleteDC(dc);
  return tm;
}

// The expected width of the text, in pixels of a screen-compatible memory DC. The text is UTF-16
// here, while XTextWidth takes UTF-8 bytes.
int gdi_width(const XFontStruct* f, const wchar_t* text) {
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, g_fonts.at(f->fid).hfont);
  SIZE size = {};
  GetTextExtentPoint32W(dc, text, static_cast<int>(wcslen(text)), &size);
  SelectObject(dc, old);
  DeleteDC(dc);
  return size.cx;
}

// Text in black on a white 60 x 30 pixmap; the pixels as a copy.
std::vector<uint32_t> render(Display* d, XFontStruct* f, const char* text, int length) {
  const Pixmap p = XCreatePixmap(d, 1, 60, 30, 32);
  GC gc = XCreateGC(d, p, 0, nullptr);
  XSetForeground(d, gc, 0xffffff);
  XFillRectangle(d, p, gc, 0, 0, 60, 30);
  XSetForeground(d, gc, 0);
  if (f) XSetFont(d, gc, f->fid);
  EXPECT_EQ(XDrawString(d, p, gc, 4, 20, text, length), 1);
  const DrawableImpl* r = find_drawable(p);
  // Copied before XFreePixmap, since the bits belong to the pixmap.
  std::vector<uint32_t> out(r->bits, r->bits + 60 * 30);
  XFreeGC(d, gc);
  XFreePixmap(d, p);
  return out;
}

}  // namespace

TEST(Fonts, FaceWeightItalicAndHeightFromTheName) {
  struct Case {
    const char* name;
    bool mono;
    int pixels;
    bool bold;
    bool italic;
  };
  // In names with hyphens the size follows the seventh hyphen. "-------24" has exactly seven and
  // gives 24, while "--------24" has an eighth where the number should start and falls back to 13,
  // as do 0, "*" and a name with too few hyphens. Slant comes from an "i" field or from the words
  // italic and oblique in any case; an "o" field stays upright.
  const Case cases[] = {
      {nullptr, true, 13, false, false},
      {"fixed", true, 13, false, false},
      {"-misc-fixed-medium-r-normal--13-*", true, 13, false, false},
      {"-misc-fixed-bold-r-normal--20-*", true, 20, true, false},
      {"helvetica", false, 13, false, false},
      {"-adobe-helvetica-medium-o-normal--12-*", false, 12, false, false},
      {"-adobe-helvetica-medium-i-normal--14-*", false, 14, false, true},
      {"Sans Oblique", false, 13, false, true},
      {"ITALIC serif", false, 13, false, true},
      {"-b&h-lucida-DemiBold-r-normal--18-*", false, 18, true, false},
      {"Courier", true, 13, false, false},
      {"DejaVu Sans MONO", true, 13, false, false},
      {"-a-b-c-d-e-f-0-", false, 13, false, false},
      {"-a-b-c-d-e-f-*-", false, 13, false, false},
      {"-a-b-c-d-e-f", false, 13, false, false},
      {"--------24", false, 13, false, false},
      {"-------24", false, 24, false, false},
  };
  Display* d = XOpenDisplay(nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name ? c.name : "(null)");
    XFontStruct* f = XLoadQueryFont(d, c.name);
    ASSERT_NE(f, nullptr);
    const LOGFONTW lf = requested(f);
    EXPECT_EQ(std::wstring(lf.lfFaceName), c.mono ? L"Consolas" : L"Tahoma");
    // 0x31 is FIXED_PITCH with FF_MODERN, 0x22 is VARIABLE_PITCH with FF_SWISS.
    EXPECT_EQ(lf.lfPitchAndFamily, c.mono ? 0x31 : 0x22);
    // A negative height asks GDI for the character height without internal leading. That is why
    // the delivered height is compared below after subtracting tmInternalLeading.
    EXPECT_EQ(lf.lfHeight, -c.pixels);
    EXPECT_EQ(lf.lfWeight, c.bold ? FW_BOLD : FW_NORMAL);
    EXPECT_EQ(lf.lfItalic != 0, c.italic);
    EXPECT_EQ(lf.lfQuality, CLEARTYPE_QUALITY);
    EXPECT_EQ(lf.lfCharSet, DEFAULT_CHARSET);

    // GDI may substitute the face; the substitute keeps pitch, weight,
    // slant and (within rounding) the character height.
    const TEXTMETRICW tm = delivered(f);
    EXPECT_EQ((tm.tmPitchAndFamily & TMPF_FIXED_PITCH) == 0, c.mono);  // the bit means variable
    EXPECT_EQ(tm.tmWeight, c.bold ? FW_BOLD : FW_NORMAL);
    EXPECT_EQ(tm.tmItalic != 0, c.italic);
    EXPECT_NEAR(tm.tmHeight - tm.tmInternalLeading, c.pixels, 1);

    EXPECT_EQ(f->ascent, tm.tmAscent);
    EXPECT_EQ(f->descent, tm.tmDescent);
    EXPECT_EQ(f->min_bounds.ascent, tm.tmAscent);
    EXPECT_EQ(f->max_bounds.descent, tm.tmDescent);
    EXPECT_EQ(f->min_char_or_byte2, 32u);
    EXPECT_EQ(f->max_char_or_byte2, 255u);
    EXPECT_EQ(f->per_char, nullptr);
    EXPECT_EQ(f->n_properties, 0);
    // A fixed-pitch font reports the width of "M" as both bounds. For a proportional one the lower
    // bound is the average width, so single glyphs can be narrower than min_bounds.width.
    if (c.mono) {
      EXPECT_EQ(f->min_bounds.width, gdi_width(f, L"M"));
      EXPECT_EQ(f->max_bounds.width, gdi_width(f, L"M"));
    } else {
      EXPECT_EQ(f->min_bounds.width, tm.tmAveCharWidth);
      EXPECT_EQ(f->max_bounds.width, tm.tmMaxCharWidth);
    }
    EXPECT_EQ(XFreeFont(d, f), 1);
  }
}

TEST(Fonts, EveryLoadIsANewFont) {
  Display* d = XOpenDisplay(nullptr);
  XFontStruct* a = XLoadQueryFont(d, "fixed");
  XFontStruct* b = XLoadQueryFont(d, "fixed");
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  // Kept aside because b cannot be read once it is freed, and the id is needed after that.
  const Font b_id = b->fid;
  EXPECT_EQ(b_id, a->fid + 1);
  EXPECT_EQ(XFreeFont(d, a), 1);
  EXPECT_EQ(g_fonts.count(b_id), 1u);
  // Freeing a must leave b usable although both came from the same name.
  EXPECT_EQ(XTextWidth(b, "MM", 2), 2 * b->max_bounds.width);
  EXPECT_EQ(XFreeFont(d, b), 1);
  EXPECT_EQ(g_fonts.count(b_id), 0u);
  EXPECT_EQ(XFreeFont(d, nullptr), 0);
  // Ids are not reused after freeing.
  XFontStruct* c = XLoadQueryFont(d, "fixed");
  EXPECT_EQ(c->fid, b_id + 1);
  XFreeFont(d, c);
}

TEST(Fonts, TextWidth) {
  Display* d = XOpenDisplay(nullptr);
  XFontStruct* f = XLoadQueryFont(d, "helvetica");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(XTextWidth(f, "Hello", 5), gdi_width(f, L"Hello"));
  EXPECT_EQ(XTextWidth(f, "Hello", 2), gdi_width(f, L"He"));
  // The length counts bytes, not characters: these five bytes decode to four characters.
  EXPECT_EQ(XTextWidth(f, "caf\xc3\xa9", 5), gdi_width(f, L"caf\u00e9"));
  // A NUL ends the text even when the length reaches past it.
  EXPECT_EQ(XTextWidth(f, "ab\0cd", 5), gdi_width(f, L"ab"));
  EXPECT_EQ(XTextWidth(f, "Hello", 0), 0);
  EXPECT_EQ(XTextWidth(f, "Hello", -3), 0);
  EXPECT_EQ(XTextWidth(f, nullptr, 3), 0);
  EXPECT_EQ(XTextWidth(nullptr, "Hello", 3), 0);

  // A font no longer in the table falls back to count x max width.
  XFontStruct copy = *f;
  // The copy has to be taken before this call, which releases f. Its fid then names no entry in
  // g_fonts, which is what the fallback needs.
  ASSERT_EQ(XFreeFont(d, f), 1);
  EXPECT_EQ(XTextWidth(&copy, "Hello", 5), 5 * copy.max_bounds.width);
  EXPECT_EQ(XFreeFont(d, &copy), 1);  // nothing left to release
}

TEST(Fonts, DrawStringIsUtf8UpToTheLengthOrANul) {
  Display* d = XOpenDisplay(nullptr);
  XFontStruct* f = XLoadQueryFont(d, "-misc-fixed-medium-r-normal--20-*");
  ASSERT_NE(f, nullptr);

  // The reference: the same text through GDI directly.
  auto reference = [&](const wchar_t* text) {
    const Pixmap p = XCreatePixmap(d, 1, 60, 30, 32);
    DrawableImpl* r = find_drawable(p);
    std::fill_n(r->bits, 60 * 30, 0xffffffu);
    HGDIOBJ old = SelectObject(r->mem_dc, g_fonts.at(f->fid).hfont);
    // XDrawString places y on the baseline, whereas a DC by default takes it as the top of the
    // text. Without this the reference would sit lower than the text under test.
    SetTextAlign(r->mem_dc, TA_BASELINE);
    SetBkMode(r->mem_dc, TRANSPARENT);
    SetTextColor(r->mem_dc, 0);
    TextOutW(r->mem_dc, 4, 20, text, static_cast<int>(wcslen(text)));
    SelectObject(r->mem_dc, old);
    std::vector<uint32_t> out(r->bits, r->bits + 60 * 30);
    XFreePixmap(d, p);
    return out;
  };
  const std::vector<uint32_t> blank(60 * 30, 0xffffffu);

  const auto accented = render(d, f, "\xc3\xa9", 2);
  EXPECT_NE(accented, blank);
  EXPECT_EQ(accented, reference(L"\u00e9"));
  // Two characters here would mean the UTF-8 bytes were drawn one by one as Latin-1.
  EXPECT_NE(accented, reference(L"\u00c3\u00a9"));

  EXPECT_EQ(render(d, f, "ab\0cd", 5), reference(L"ab"));
  EXPECT_EQ(render(d, f, "abcd", 3), reference(L"abc"));
  EXPECT_EQ(render(d, f, "abcd", 0), blank);

  // XDrawImageString fills no background either.
  const Pixmap p = XCreatePixmap(d, 1, 60, 30, 32);
  GC gc = XCreateGC(d, p, 0, nullptr);
  XSetFont(d, gc, f->fid);
  XSetForeground(d, gc, 0xffffff);
  XSetBackground(d, gc, 0x00ff0000);
  EXPECT_EQ(XDrawImageString(d, p, gc, 4, 20, "ab", 2), 1);
  // Lists the pixels that differ from the background colour. All 1800 do, so none was filled with
  // it.
  EXPECT_EQ(changed_pixels(p, 0xff0000).size(), 60u * 30u);
  XFreeGC(d, gc);
  XFreePixmap(d, p);
  XFreeFont(d, f);
}

// A negative length is refused instead of being read as a huge copy.
TEST(Fonts, DrawStringFailures) {
  Display* d = XOpenDisplay(nullptr);
  const Pixmap p = XCreatePixmap(d, 1, 10, 10, 32);
  EXPECT_EQ(XDrawString(d, p, nullptr, 0, 8, "abc", -1), 0);
  EXPECT_EQ(XDrawImageString(d, p, nullptr, 0, 8, "abc", -5), 0);
  EXPECT_EQ(XDrawString(d, p, nullptr, 0, 8, nullptr, 3), 0);
  EXPECT_EQ(XDrawString(d, 999, nullptr, 0, 8, "abc", 3), 0);
  // None of the four refused calls may have touched the pixmap.
  EXPECT_EQ(changed_pixels(p, 0), PixelSet{});
  XFreePixmap(d, p);
  // The id of a freed pixmap is refused just like one that never existed.
  EXPECT_EQ(XDrawString(d, p, nullptr, 0, 8, "abc", 3), 0);
  // A GC without a known font still draws, in the DC's default font.
  const Pixmap q = XCreatePixmap(d, 1, 30, 20, 32);
  GC gc = XCreateGC(d, q, 0, nullptr);
  XSetForeground(d, gc, 0xffffff);
  XSetFont(d, gc, 4242);
  EXPECT_EQ(XDrawString(d, q, gc, 2, 15, "W", 1), 1);
  EXPECT_FALSE(changed_pixels(q, 0).empty());
  XFreeGC(d, gc);
  XFreePixmap(d, q);
}

// Closing the display deletes every font it holds; ids go on counting.
TEST(Fonts, CloseDisplayDeletesEveryFont) {
  Display* d = fresh_display();
  XFontStruct* fixed = XLoadQueryFont(d, "fixed");
  XFontStruct* tahoma = XLoadQueryFont(d, "helvetica");
  ASSERT_NE(fixed, nullptr);
  ASSERT_NE(tahoma, nullptr);
  const Font last = tahoma->fid;
  // Copied out now, because closing the display empties g_fonts while the handles are still needed
  // to ask GDI about them.
  const HFONT handles[] = {g_fonts.at(fixed->fid).hfont, g_fonts.at(tahoma->fid).hfont};
  for (HFONT h : handles) ASSERT_EQ(GetObjectType(h), static_cast<DWORD>(OBJ_FONT));

  XCloseDisplay(d);
  EXPECT_TRUE(g_fonts.empty());
  // GetObjectType returns 0 for a handle that is no longer valid, so this proves the GDI objects
  // are gone and not merely their table entries.
  for (HFONT h : handles) EXPECT_EQ(GetObjectType(h), 0u);
  d = XOpenDisplay(nullptr);
  XFontStruct* again = XLoadQueryFont(d, "fixed");
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->fid, last + 1);
  XFreeFont(d, again);
}
