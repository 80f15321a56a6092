/*
 * Keeps the render mode and the prerender switch in function-local statics handed out by
 * reference, so callers can overwrite them.
 */
#include "render_mode.h"

#include <cstdlib>
#include <cstring>

namespace xf {

int render_mode_from_name(const char* name) {
  if (name && std::strcmp(name, kRenderModeNames[kRenderImmediate]) == 0) return kRenderImmediate;
  if (name && std::strcmp(name, kRenderModeNames[kRenderDirty]) == 0) return kRenderDirty;
  return kRenderRetained;
}

bool render_mode_known(const char* name) {
  if (!name) return false;
  for (const char* known : kRenderModeNames)
    if (std::strcmp(name, known) == 0) return true;
  return std::strcmp(name, "prerender") == 0;
}

int& render_mode_state() {
  // The environment is read once, on the first call; changing the variable later has no effect.
  static int mode = render_mode_from_name(std::getenv("BREVIX_RENDER_MODE"));
  return mode;
}

bool& prerender_state() {
  static bool prerender = false;
  return prerender;
}

}  // namespace xf
