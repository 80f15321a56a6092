// Colours of the one true-colour visual, and atoms.
#include "internal.h"

#include <cstdlib>
#include <cstring>

namespace {

// Keys are matched exactly, so "Red" is not found.
const std::map<std::string, uint32_t>& named() {
  static const std::map<std::string, uint32_t> table = {
      {"black", 0x000000}, {"white", 0xffffff},  {"red", 0xff0000},    {"green", 0x00ff00},
      {"blue", 0x0000ff},  {"yellow", 0xffff00}, {"cyan", 0x00ffff},   {"magenta", 0xff00ff},
      {"gray", 0x808080},  {"grey", 0x808080},   {"orange", 0xffa500}, {"purple", 0x800080},
  };
  return table;
}

// The 8-bit components of a pixel widened to 16 bits.
void set_components(XColor& color, uint32_t pixel) {
  // Multiplying by 257 repeats the byte, so the full range is reached: 0xff becomes 0xffff and
  // 0x80 becomes 0x8080.
  color.red = static_cast<unsigned short>(((pixel >> 16) & 0xff) * 257);
  color.green = static_cast<unsigned short>(((pixel >> 8) & 0xff) * 257);
  color.blue = static_cast<unsigned short>((pixel & 0xff) * 257);
}

}  // namespace

extern "C" {

// Succeeds for any colour by keeping the high byte of each component: red 0x80ff gives 0x80 in the
// pixel. The components themselves are not rounded to what the pixel shows.
Status XAllocColor(Display*, Colormap, XColor* color) {
  if (!color) return 0;
  color->pixel = static_cast<unsigned long>((color->red >> 8) << 16 | (color->green >> 8) << 8 | (color->blue >> 8));
  return 1;
}

int XQueryColor(Display*, Colormap, XColor* color) {
  if (!color) return 0;
  set_components(*color, static_cast<uint32_t>(color->pixel));
  color->flags = DoRed | DoGreen | DoBlue;
  return 1;
}

int XQueryColors(Display* display, Colormap colormap, XColor* colors, int ncolors) {
  if (!colors || ncolors < 0) return 0;
  for (int i = 0; i < ncolors; ++i) XQueryColor(display, colormap, &colors[i]);
  return 1;
}

// Both results get the same colour, and either may be null. An unknown name sets them to black and
// returns 0, so only the status tells it from "black".
Status XAllocNamedColor(Display*, Colormap, const char* color_name, XColor* screen_def, XColor* exact_def) {
  const auto& table = named();
  auto it = table.find(color_name ? color_name : "");
  const bool found = it != table.end();
  for (XColor* def : {screen_def, exact_def}) {
    if (!def) continue;
    if (found) {
      def->pixel = it->second;
      set_components(*def, it->second);
    } else {
      def->pixel = 0;
      def->red = def->green = def->blue = 0;
    }
  }
  return found ? 1 : 0;
}

// Both maps are filled together under one lock, so a name and its atom can each be found from the
// other. The lock is recursive, which lets XChangeProperty call this while holding it.
Atom XInternAtom(Display*, const char* atom_name, Bool only_if_exists) {
  Lock lock(g_mu);
  if (!atom_name) return None;
  auto it = g_atoms.find(atom_name);
  if (it != g_atoms.end()) return it->second;
  if (only_if_exists) return None;
  const Atom atom = g_next_atom++;
  g_atoms.emplace(atom_name, atom);
  g_atom_names.emplace(atom, atom_name);
  return atom;
}

// The copy comes from malloc because XFree releases it with free; the caller owns it. An unknown
// atom gives null.
char* XGetAtomName(Display*, Atom atom) {
  Lock lock(g_mu);
  auto it = g_atom_names.find(atom);
  if (it == g_atom_names.end()) return nullptr;
  char* copy = static_cast<char*>(std::malloc(it->second.size() + 1));
  if (copy) std::memcpy(copy, it->second.c_str(), it->second.size() + 1);
  return copy;
}

// Only the first protocol is kept, and the answer is 1 even for an unknown window.
Status XSetWMProtocols(Display*, Window w, Atom* protocols, int count) {
  Lock lock(g_mu);
  DrawableImpl* record = find_drawable(w);
  if (record && protocols && count > 0) record->protocol_atom = protocols[0];
  return 1;
}

// Answers as Xlib does for a property that does not exist: Success, with type None and no data.
// Callers must check the type or `prop`, not just the status.
int XGetWindowProperty(Display*, Window, Atom, long, long, Bool, Atom, Atom* actual_type, int* actual_format,
                       unsigned long* nitems, unsigned long* bytes_after, unsigned char** prop) {
  if (actual_type) *actual_type = None;
  if (actual_format) *actual_format = 0;
  if (nitems) *nitems = 0;
  if (bytes_after) *bytes_after = 0;
  if (prop) *prop = nullptr;
  return Success;
}

}  // extern "C"
