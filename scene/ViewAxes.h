#pragma once
// The standard views of a model whose up direction is one of the six axis
// directions: looking along an axis, and the isometric start view, each
// with the up axis pointing up the screen.  Without an up axis (-1) they are
// the viewer's own: the views along the axes keep +Z up, the start view +Y.
#include <string>

namespace viewaxes {

// Axis directions in this order: +X, +Y, +Z, -X, -Y, -Z.
enum Direction { PlusX = 0, PlusY, PlusZ, MinusX, MinusY, MinusZ };

// "+X", "x", "-z" ... (case-insensitive, the sign optional); false and out
// unchanged for anything else.
bool Parse(const std::string& text, int& out);
// "+X" .. "-Z"; "+Z" for a value out of range.
const char* Name(int direction);

// The rotation (x, y, z, w) of a view looking along `direction` (into the
// screen) with `up` up the screen (-1: +Z).  Looking along the up axis
// itself, the view turns over the top: down it, the axis that stands in for
// +Y of a +Z-up model is up the screen; up it, its opposite.
void LookAlong(int direction, int up, float q[4]);
// The start view: looking down the body diagonal, up up the screen (-1:
// the viewer's own start view, +Y up).
void Isometric(int up, float q[4]);
// The direction to look along to see a flat box face on: along its thin
// axis (an extent under a twentieth of the largest), towards the negative
// side; -1 when the box is not flat or has no size.
int FlatViewDirection(const float bounds[6]);

}  // namespace viewaxes
