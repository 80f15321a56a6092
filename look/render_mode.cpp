#include "render_mode.h"

#include <cstdlib>
#include <cstring>

namespace xf {

int render_mode_from_name(const char* name) {
  if (name && std::strcmp(name, "immediate") == 0) return kRenderImmediate;
  if (name && std::strcmp(name, "dirty") == 0) return kRenderDirty;
  return kRenderRetained;
}

int& render_mode_state() {
  static int mode = render_mode_from_name(std::getenv("BREVIX_RENDER_MODE"));
  return mode;
}

bool& prerender_state() {
  static bool prerender = false;
  return prerender;
}

}  // namespace xf
