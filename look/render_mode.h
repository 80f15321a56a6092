// How the application answers Expose: the process-wide render mode and the
// prerender switch. The command-line options may overwrite both after the
// environment default has been read.
#pragma once

namespace xf {

enum : int { kRenderImmediate = 0, kRenderDirty = 1, kRenderRetained = 2 };

// The modes' names, indexed by mode number.
inline constexpr const char* kRenderModeNames[] = {"immediate", "dirty", "retained"};

// True for a mode's name and for "prerender", the names --render-mode takes.
bool render_mode_known(const char* name);

// Mode number for a mode name (BREVIX_RENDER_MODE or --render-mode):
// "immediate" 0, "dirty" 1, anything else (null, "retained", "prerender",
// junk) 2.
int render_mode_from_name(const char* name);

// 0 immediate, 1 dirty, 2 retained; read from BREVIX_RENDER_MODE on first use.
int& render_mode_state();

// Prerender draws exactly as retained mode; nothing that draws consults it.
bool& prerender_state();

}  // namespace xf
