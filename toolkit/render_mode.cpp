#include "render_mode.h"

#include <cstdlib>
#include <cstring>

namespace xf {

int render_mode_from_env_value(const char* value) {
  if (value && std::strcmp(value, "immediate") == 0) return kRenderImmediate;
  if (value && std::strcmp(value, "dirty") == 0) return kRenderDirty;
  return kRenderRetained;
}

int& render_mode_state() {
  static int mode = render_mode_from_env_value(std::getenv("BREVIX_RENDER_MODE"));
  return mode;
}

bool& prerender_state() {
  static bool prerender = false;
  return prerender;
}

}  // namespace xf
