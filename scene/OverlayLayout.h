#pragma once
// Where a viewport's screen-fixed items go, in pixels from its bottom left:
// the ruler (the middle third, near the bottom), the logo (bottom right)
// and the axis triad (right, above the logo when the logo is shown).  The
// three never overlap: the logo is left out of a viewport too narrow to
// hold it beside the ruler or too low to hold it under the triad.
#include <algorithm>

struct OverlayRect {
    float x = 0, y = 0, w = 0, h = 0;
    bool empty() const { return w <= 0 || h <= 0; }
    bool overlaps(const OverlayRect& o) const {
        return !empty() && !o.empty() && x < o.x + o.w && o.x < x + w && y < o.y + o.h && o.y < y + h;
    }
};

struct OverlayLayout {
    bool logoShown = false;
    OverlayRect logo, triad, ruler;

    // A W x H pixel viewport; the logo image of logoW x logoH pixels (0: no
    // logo) anchored at 0.99 W, 0.01 H; ruler: whether it is drawn.
    static OverlayLayout compute(float W, float H, float logoW, float logoH, bool ruler) {
        OverlayLayout l;
        // The ruler's bar and its labels: the middle third, up to 70 pixels.
        if (ruler) l.ruler = {W / 3.0f, 0.0f, W / 3.0f, std::min(H, 70.0f)};
        const float m = std::min(W, H), side = 0.2f * m;
        l.logo = {0.99f * W - logoW, 0.01f * H, logoW, logoH};
        const float gap = 4.0f;
        l.logoShown = logoW > 0 && logoH > 0 && l.logo.x >= 0 &&
                      (!ruler || l.logo.x >= l.ruler.x + l.ruler.w + gap) &&
                      l.logo.y + logoH + gap + side <= H;
        if (!l.logoShown) l.logo = {};
        const float lift = l.logoShown ? l.logo.y + logoH + gap : 0.0f;
        l.triad = {W - side - 10.0f, lift, side, side};
        return l;
    }
};
