#pragma once
// Screen layout shared by the renderers (OpenGL and software): the view
// window of a viewport, and where the ruler's bar, ticks and labels go in a
// viewport's -1..1 square.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <string>

#include "render/Graphics.h"
#include "render/StrokeFont.h"

// The view window of a w x h pixel viewport at depth 0: x0, x1, y0, y1 with
// the shorter side spanning -1..1.
inline void ViewWindow(int width, int height, double out[4]) {
    const double w = std::max(1, width), h = std::max(1, height);
    const double a = w / h;
    if (w > h) {
        out[0] = -a, out[1] = a, out[2] = -1, out[3] = 1;
    } else {
        out[0] = -1, out[1] = 1, out[2] = -1 / a, out[3] = 1 / a;
    }
}

struct RulerLayout {
    int subdivisions = 4;
    double length = 0.0;  // world units the bar stands for
    double halfExtent = 0.0;  // the bar spans -halfExtent..halfExtent
    double step = 0.0;        // one subdivision
    double barHeight = 0.0, y0 = 0.0, y1 = 0.0;
    double labelY = 0.0;
    double rowStep = 0.0;  // from one row of labels to the next above it
    float textHeight = 0.0f;

    // For a W x H window, viewport fractions vw x vh and the view scale;
    // false when there is nothing to draw.  pixelScale: window pixels per
    // pixel of the picture made (a picture drawn larger and scaled down for
    // its antialiasing keeps the sizes of the screen).
    bool compute(double W, double H, double vw, double vh, float viewScale, double pixelScale = 1.0) {
        if (W <= 0 || H <= 0 || vw <= 0 || vh <= 0 || !(viewScale > 0.0f) || !std::isfinite(viewScale)) return false;
        W_ = W, H_ = H, vw_ = vw, vh_ = vh;
        px_ = pixelScale > 0.0 ? pixelScale : 1.0;
        const double vpw = vw * W, vph = vh * H;
        const double k = vpw / vph > 1.0 ? vpw / vph : 1.0;
        int n = 4;
        const double px = pixelScale > 0.0 ? pixelScale : 1.0;
        while (n > 1 && (1.0 / 3.0) / n * vpw <= 67.0 * px) n /= 2;
        const double c = 2.0 * (1.0 / 3.0) * k / viewScale;
        const double lg = std::log10(c);
        int ip = int(lg);
        if (lg < 0) ip -= 1;
        const double p = std::pow(10.0, ip);
        subdivisions = n;
        length = std::floor(c / p) * p;
        halfExtent = length * viewScale / k / 2.0;
        step = 2.0 * halfExtent / n;
        barHeight = 2.0 * 10.0 * px / vph;
        y0 = -1.0 + 2.0 * 25.0 * px / vph;
        y1 = y0 + barHeight;
        // A text unit of 13 pixels: digits fill three quarters of it, about
        // 10 pixels, which read at any window size.  Its middle sits half a
        // unit and 4 pixels above the bar, so no label touches it.
        const double unitPixels = 13.0 * px;
        labelY = y1 + 2.0 * (4.0 * px + unitPixels / 2.0) / vph;
        rowStep = 2.0 * (unitPixels + 2.0 * px) / vph;
        float ay = 1.0f;
        if (W <= H) ay = float(H / W);
        if (!(vw > vh)) ay *= float(vh / vw);
        textHeight = float(unitPixels * ay / vph);
        return true;
    }

    // Label i: its text (value i * length / n * rulerScale) and its anchor
    // in viewport fractions; with staggered, odd ticks' labels stand a row
    // higher, so that long neighbours do not run into each other.
    void label(int i, float rulerScale, char* text, size_t size, float anchor[3], bool staggered = false) const {
        const double v = i * (length / subdivisions) * double(rulerScale);
        const double av = std::fabs(v);
        if (av >= 4000) std::snprintf(text, size, "%.2e", v);
        else if (av >= 40) std::snprintf(text, size, "%.2f", v);
        else if (av >= 0.04) std::snprintf(text, size, "%.3f", v);
        else std::snprintf(text, size, "%g", v);
        double y = labelY;
        if (staggered && (i % 2) == 1) y += rowStep;
        const double x = -halfExtent + i * step;
        anchor[0] = float((x + 1.0) / 2.0);
        anchor[1] = float((y + 1.0) / 2.0);
        anchor[2] = 0.0f;
    }

    // Anchor of the unit text after the last (centred) label, whose width
    // is `width` font units in a font of height maxY.
    void unitAnchor(float width, int maxY, const float lastAnchor[3], float out[3]) const {
        float ax = 1.0f;
        if (W_ > H_) ax = float(W_ / H_);
        if (vw_ > vh_) ax *= float(vw_ / vh_);
        const double half = 0.5 * width / maxY * 2.0 * textHeight / ax;
        const double right = halfExtent + half + 2.0 * 4.0 * px_ / (vw_ * W_);
        out[0] = float((right + 1.0) / 2.0);
        out[1] = lastAnchor[1];
        out[2] = 0.0f;
    }

    // The labels and the unit text ("(units)") in the renderer's ruler
    // font, in the grey level colourValue stands for.
    void drawLabels(Graphics& g, StrokeFont::GlyphSink* sink, float colourValue) const {
        const int font = g.fontCount > 1 ? 1 : 0;
        if (!g.fonts || g.fontCount <= 0 || !g.fonts[font] || !g.fonts[font]->isLoaded()) return;
        const StrokeFont& f = *g.fonts[font];
        char text[64];
        float ax = 1.0f;
        if (W_ > H_) ax = float(W_ / H_);
        if (vw_ > vh_) ax *= float(vw_ / vh_);
        const double unitX = 2.0 * textHeight / ax;  // one text unit across, in -1..1 terms
        auto across = [&](const char* t) {
            float width = 0;
            f.measure(t, &width, nullptr, nullptr, nullptr, nullptr);
            return double(width) / f.maxY() * unitX;
        };
        // Labels whose halves would come closer than a text unit to their
        // neighbours' go on two rows.
        bool staggered = false;
        double previousHalf = 0.0, lastHalf = 0.0;
        for (int i = 0; i <= subdivisions; ++i) {
            float anchor[3];
            label(i, g.rulerScale, text, sizeof(text), anchor);
            const double half = 0.5 * across(text);
            if (i > 0 && previousHalf + half + unitX > step) staggered = true;
            previousHalf = lastHalf = half;
        }
        // In a narrow viewport the last label and the units would run past
        // the right edge: the texts are made smaller, to half at most.
        RulerLayout sized = *this;
        const std::string units = "(" + g.rulerUnits + ")";
        const double gap = 2.0 * 4.0 * px_ / (vw_ * W_), room = 0.98 - halfExtent - gap;
        const double need = lastHalf + across(units.c_str());
        if (need > room && need > 0.0) sized.textHeight = float(textHeight * std::max(0.5, room / need));
        for (int i = 0; i <= subdivisions; ++i) {
            float anchor[3];
            label(i, g.rulerScale, text, sizeof(text), anchor, staggered);
            StrokeFont::drawText(g, text, anchor, 1, sized.textHeight, 0.0f, 0.0f, font, colourValue, true, sink);
            if (i < subdivisions) continue;
            float width = 0, after[3];
            f.measure(text, &width, nullptr, nullptr, nullptr, nullptr);
            sized.unitAnchor(width, f.maxY(), anchor, after);
            StrokeFont::drawText(g, units.c_str(), after, 0, sized.textHeight, 0.0f, 0.0f, font, colourValue, true,
                                 sink);
        }
    }

private:
    double W_ = 0, H_ = 0, vw_ = 0, vh_ = 0, px_ = 1.0;
};
