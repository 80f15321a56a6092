// Where a button or a list view takes pointer input.
#pragma once

namespace xf {

// The input shape of a button or a list view: the rectangle, edges included,
// with its corners rounded while the shaded look is on. The corner radius
// follows the design alone; the font's height does not enter.
bool in_widget_shape(int x0, int y0, int x1, int y1, int x, int y);

}  // namespace xf
