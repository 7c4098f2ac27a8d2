// The OpenGL renderer: selection hits, colour-identifier picking under a
// rectangle or polygon mask, depth picking, the rubber band, screen grabs
// and coverage.
#include <GL/gl.h>
#include <GL/glu.h>

#include <algorithm>
#include <cmath>

#include "render/GraphicsOGL.h"
#include "scene/GraphicData.h"
#include "scene/vkoGraphicObj.h"
#include "scene/vkoViewport.h"

namespace {
constexpr float kNearDepth = 0.0015f, kFarDepth = 0.9985f;
}

// ---- selection hits ----------------------------------------------------------------

void GraphicsOGL::collectSelectionHits(int hitCount) {
    // Old hits are cleared first, so a buffer that ends early still leaves only hits from this
    // pass.
    clearPickHits();
    // An overflowing buffer reports -1: the records that fit are still whole.
    const size_t size = selectionBuffer_.size();
    // One selection record: its name count, its minimum depth, and where its names start in the
    // buffer.
    struct Hit {
        unsigned names, zmin;
        size_t at;
    };
    std::vector<Hit> hits;
    size_t at = 0;
    // A negative count means the buffer overflowed. The walk then goes on until the buffer ends,
    // an all-zero record appears, or kMaxPickHits records have been taken. Each record is a name
    // count, zmin, zmax, then the names, so the next one starts 3 + names words on.
    for (int h = 0; (hitCount < 0 || h < hitCount) && int(hits.size()) < kMaxPickHits; ++h) {
        if (at + 3 > size) break;
        const unsigned names = selectionBuffer_[at];
        // A record whose names would run past the end is cut short, so it is dropped rather than
        // read out of range.
        if (at + 3 + names > size) break;
        hits.push_back(Hit{names, selectionBuffer_[at + 1], at + 3});
        at += 3 + names;
        // After a zero-name record, at - 2 and at - 1 are its zmin and zmax. All three being zero
        // marks the unwritten tail of an overflowed buffer.
        if (hitCount < 0 && names == 0 && selectionBuffer_[at - 2] == 0 && selectionBuffer_[at - 1] == 0) break;
    }
    bool anyMulti = false;
    for (const Hit& h : hits) anyMulti = anyMulti || h.names > 1;
    for (const Hit& h : hits) {
        // Zero-name records are always dropped. If any record carries two or more names,
        // single-name records are dropped too: with counts {1, 2, 0}, only the two-name record
        // becomes a hit.
        if (h.names == 0 || (anyMulti && h.names == 1)) continue;
        PickRecord r;
        // zmin is scaled over the full 32-bit range, so dividing by 2^32 gives [0, 1): 2147483648
        // becomes 0.5.
        r.depth = float(double(h.zmin) / 4294967296.0);
        r.objectId = int(selectionBuffer_[h.at]);
        r.count = 1;
        // The first name is the object id and the second, if there is one, the element; otherwise
        // the element is -1.
        r.element = h.names > 1 ? int(selectionBuffer_[h.at + 1]) : -1;
        addPickHit(r);
    }
}

// ---- colour identifiers ------------------------------------------------------------------

void GraphicsOGL::readIdentifiers(const std::vector<unsigned char>& mask, const int rect[4], bool onlyInside) {
    // rect: the GL viewport (x, y, w, h); mask: one byte per pixel of it.
    const int w = rect[2], h = rect[3];
    // Three bytes per pixel, with no row padding; that relies on the pack alignment of 1 set
    // below. For w = 5, a row is 15 bytes, where an alignment of 4 would pad it to 16 and overrun
    // the vector.
    std::vector<unsigned char> rgb(size_t(w) * size_t(h) * 3u);
    bindTarget();
    glReadBuffer(colourBuffer(!doubleBuffered));
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(rect[0], rect[1], w, h, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
    PickIdSet& set = pickIds;
    set.reset();
    // Red, green and blue pack into a 24-bit id: (1, 2, 3) gives 0x010203 = 66051.
    auto idAt = [&](size_t i) { return (int(rgb[3 * i]) << 16) | (int(rgb[3 * i + 1]) << 8) | int(rgb[3 * i + 2]); };
    const size_t n = size_t(w) * size_t(h);
    for (size_t i = 0; i < n; ++i) {
        if (!mask[i]) continue;
        const int id = idAt(i);
        // Id 0 is treated as empty, and ids already present are not added twice.
        if (id == 0 || set.present[size_t(id)]) continue;
        set.add(id);
    }
    // With onlyInside, any id that also shows on an unmasked pixel is removed, so only items seen
    // solely inside the mask remain.
    if (onlyInside)
        for (size_t i = 0; i < n; ++i) {
            if (mask[i]) continue;
            const int id = idAt(i);
            // Checking present before clearing keeps count from dropping twice for an id seen on
            // many outside pixels.
            if (id != 0 && set.present[size_t(id)]) {
                set.present[size_t(id)] = 0;
                --set.count;
            }
        }
    clearPickHits();
    // Without a converter the hit list stays empty, though the id set is still filled.
    if (pickConverter) pickConverter(set, pickHits);
}

void GraphicsOGL::pickRectangle(int x0, int y0, int x1, int y1, bool onlyInside) {
    if (!glReady() || windowWidth <= 0 || windowHeight <= 0) return;
    // Corners may come in either order; they are sorted so that l <= r and b <= t below.
    if (x0 > x1) std::swap(x0, x1);
    if (y0 > y1) std::swap(y0, y1);
    GLint vp[4];
    glGetIntegerv(GL_VIEWPORT, vp);
    if (vp[2] <= 0 || vp[3] <= 0) return;
    // The rectangle within the GL viewport and the window.
    const int l = std::max({x0, int(vp[0]), 0}), r = std::min({x1, vp[0] + vp[2] - 1, windowWidth - 1});
    const int b = std::max({y0, int(vp[1]), 0}), t = std::min({y1, vp[1] + vp[3] - 1, windowHeight - 1});
    // A rectangle wholly outside clears both the id set and the hits, so no earlier pick result
    // survives.
    if (l > r || b > t) {
        pickIds.reset();
        clearPickHits();
        return;
    }
    if (!onlyInside) {
        // Only the pixels under the rectangle matter.
        const int rect[4] = {l, b, r - l + 1, t - b + 1};
        // An all-ones mask over just the clipped rectangle, since nothing outside it can exclude
        // an item.
        readIdentifiers(std::vector<unsigned char>(size_t(rect[2]) * size_t(rect[3]), 1), rect, false);
        return;
    }
    // What shows outside the rectangle rules items out: read the whole viewport.
    std::vector<unsigned char> mask(size_t(vp[2]) * size_t(vp[3]), 0);
    // Mask rows are counted from the viewport origin. Pixel (l, y) sits at (y - vp[1]) * vp[2] +
    // (l - vp[0]), and each row marks r - l + 1 bytes.
    for (int y = b; y <= t; ++y)
        std::fill_n(mask.begin() + std::ptrdiff_t(size_t(y - vp[1]) * size_t(vp[2]) + size_t(l - vp[0])), r - l + 1,
                    static_cast<unsigned char>(1));
    const int rect[4] = {vp[0], vp[1], vp[2], vp[3]};
    readIdentifiers(mask, rect, true);
}

void GraphicsOGL::pickPolygon(int count, const int* points, bool onlyInside) {
    if (!glReady() || count < 3 || !points) return;
    GLint vp[4];
    glGetIntegerv(GL_VIEWPORT, vp);
    if (vp[2] <= 0 || vp[3] <= 0) return;
    // Without the inside rule only the polygon's bounding box is read.
    int rect[4] = {vp[0], vp[1], vp[2], vp[3]};
    if (!onlyInside) {
        // points holds count (x, y) pairs. Their bounding box, clipped to the viewport, becomes
        // the area read.
        int x0 = points[0], x1 = points[0], y0 = points[1], y1 = points[1];
        for (int i = 1; i < count; ++i) {
            x0 = std::min(x0, points[2 * i]), x1 = std::max(x1, points[2 * i]);
            y0 = std::min(y0, points[2 * i + 1]), y1 = std::max(y1, points[2 * i + 1]);
        }
        x0 = std::max(x0, int(vp[0])), x1 = std::min(x1, vp[0] + vp[2] - 1);
        y0 = std::max(y0, int(vp[1])), y1 = std::min(y1, vp[1] + vp[3] - 1);
        if (x0 > x1 || y0 > y1) {
            pickIds.reset();
            clearPickHits();
            return;
        }
        rect[0] = x0, rect[1] = y0, rect[2] = x1 - x0 + 1, rect[3] = y1 - y0 + 1;
    }
    // Pixel centres inside the polygon (even-odd rule) form the mask.
    std::vector<unsigned char> mask(size_t(rect[2]) * size_t(rect[3]), 0);
    std::vector<double> crossings;
    for (int row = 0; row < rect[3]; ++row) {
        // Each row is sampled at its pixel centre, half a pixel above its bottom edge.
        const double y = rect[1] + row + 0.5;
        crossings.clear();
        for (int i = 0; i < count; ++i) {
            const int j = (i + 1) % count;
            const double ax = points[2 * i], ay = points[2 * i + 1], bx = points[2 * j], by = points[2 * j + 1];
            // An edge counts only when its ends lie on opposite sides of the row. A vertex exactly
            // on the row is then counted once, and horizontal edges never, which also keeps by -
            // ay from being zero below.
            if ((ay <= y) == (by <= y)) continue;
            crossings.push_back(ax + (y - ay) * (bx - ax) / (by - ay));
        }
        std::sort(crossings.begin(), crossings.end());
        // Sorted crossings pair into inside spans. For a square with crossings 2 and 6, centres
        // 2.5 to 5.5 are inside, so absolute columns 2 to 5 are set.
        for (size_t k = 0; k + 1 < crossings.size(); k += 2)
            for (int col = 0; col < rect[2]; ++col) {
                const double x = rect[0] + col + 0.5;
                if (x >= crossings[k] && x < crossings[k + 1]) mask[size_t(row) * size_t(rect[2]) + size_t(col)] = 1;
            }
    }
    // With onlyInside the rectangle is the whole viewport, so pixels outside the polygon can rule
    // items out.
    readIdentifiers(mask, rect, onlyInside);
}

int GraphicsOGL::facePickBase(int objectId, bool primitive) const {
    // Searches the list for faces (index 0) or primitive faces (index 1). Zero means the object
    // has no base there.
    for (const auto& p : facePickBases_[primitive ? 1 : 0])
        if (p.first == objectId) return p.second;
    return 0;
}

void GraphicsOGL::RecordsFromPickIds(const vkoViewport& viewport, const GraphicsOGL& renderer, int method,
                                     const PickIdSet& ids, std::vector<PickRecord>& out) {
    out.clear();
    // Objects are walked from last to first. The walk stops once there are as many records as ids
    // in the set.
    for (auto it = viewport.objects.rbegin(); it != viewport.objects.rend(); ++it) {
        if (int(out.size()) >= ids.count) break;
        const vkoGraphicObj* o = *it;
        // Null objects and objects whose name starts with a tab are skipped.
        if (!o || (!o->objectname.empty() && o->objectname[0] == '\t')) continue;
        // Method 4 matches one id per object. Methods 1 and 2 match one id per face, and other
        // methods yield nothing.
        if (method == 4) {
            if (o->pickBase > 0 && ids.has(o->pickBase)) out.push_back(PickRecord{1.0f, o->objectid, -1, -1});
            continue;
        }
        if (method != 1 && method != 2) continue;
        if (!o->data) continue;
        const int faceBase = renderer.facePickBase(o->objectid, false);
        // Face k carries the id base + k: with a base of 100, id 103 gives face 3.
        if (faceBase > 0)
            for (int k = 0; k < o->data->numFaces && int(out.size()) < ids.count; ++k)
                if (ids.has(faceBase + k)) out.push_back(PickRecord{1.0f, o->objectid, -1, k});
        const int primBase = renderer.facePickBase(o->objectid, true);
        if (primBase > 0)
            for (int k = 0; k < o->data->primitive.shape.numFaces && int(out.size()) < ids.count; ++k)
                if (ids.has(primBase + k)) out.push_back(PickRecord{1.0f, o->objectid, -1, k});
    }
}

// ---- depth ------------------------------------------------------------------------------------

bool GraphicsOGL::pickDepthPoint(float out[3]) {
    if (!glReady()) return false;
    // pickRect holds two corners in any order; they are sorted and clamped to the window when it
    // has a size.
    int x0 = std::min(pickRect[0], pickRect[2]), x1 = std::max(pickRect[0], pickRect[2]);
    int y0 = std::min(pickRect[1], pickRect[3]), y1 = std::max(pickRect[1], pickRect[3]);
    if (windowWidth > 0 && windowHeight > 0) {
        x0 = std::clamp(x0, 0, windowWidth - 1), x1 = std::clamp(x1, 0, windowWidth - 1);
        y0 = std::clamp(y0, 0, windowHeight - 1), y1 = std::clamp(y1, 0, windowHeight - 1);
    }
    const int w = x1 - x0 + 1, h = y1 - y0 + 1;
    // Prefilled with 1.0, so any pixel not written reads as empty.
    std::vector<float> depth(size_t(w) * size_t(h), 1.0f);
    bindTarget();
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x0, y0, w, h, GL_DEPTH_COMPONENT, GL_FLOAT, depth.data());
    float best = 1.0f;
    for (float d : depth)
        if (d > kNearDepth && d < best) best = d;
    // No depth strictly between the bounds means nothing was under the rectangle.
    if (!(best < kFarDepth)) return false;
    // The rectangle's centre is unprojected at the nearest depth found in it.
    const double win[3] = {0.5 * (x0 + x1), 0.5 * (y0 + y1), best};
    return unprojectToFloat(win, out);
}

bool GraphicsOGL::findDepthNear(int x0, int y0, int x1, int y1, int* x, int* y, float* depth) {
    if (!glReady()) return false;
    if (x0 > x1) std::swap(x0, x1);
    if (y0 > y1) std::swap(y0, y1);
    if (windowWidth > 0 && windowHeight > 0) {
        x0 = std::clamp(x0, 0, windowWidth - 1), x1 = std::clamp(x1, 0, windowWidth - 1);
        y0 = std::clamp(y0, 0, windowHeight - 1), y1 = std::clamp(y1, 0, windowHeight - 1);
    }
    bindTarget();
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // The rings grow from the box centre, so the nearest hit is the one found closest to it.
    const int cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
    float best = 1.0f;
    std::vector<float> line;
    // Reads one strip and keeps the smallest depth above kNearDepth across all strips read so far.
    auto scan = [&](int ax, int ay, int w, int h) {
        if (w <= 0 || h <= 0) return;
        line.assign(size_t(w) * size_t(h), 1.0f);
        glReadPixels(ax, ay, w, h, GL_DEPTH_COMPONENT, GL_FLOAT, line.data());
        for (float d : line)
            if (d > kNearDepth && d < best) best = d;
    };
    // Square rings around the centre, one pixel wider each step.
    for (int r = 0;; ++r) {
        // The ring is clipped to the box. With cx = 10, r = 2 and a box from 0 to 20, it spans
        // columns 8 to 12.
        const int l = std::max(x0, cx - r), rr = std::min(x1, cx + r);
        const int b = std::max(y0, cy - r), t = std::min(y1, cy + r);
        if (r == 0) {
            scan(cx, cy, 1, 1);
        } else {
            // A side is read only while it still lies inside the box; once it passes the box edge,
            // that side is already covered.
            if (cy - r >= y0) scan(l, b, rr - l + 1, 1);
            if (cy + r <= y1) scan(l, t, rr - l + 1, 1);
            if (cx - r >= x0) scan(l, b, 1, t - b + 1);
            if (cx + r <= x1) scan(rr, b, 1, t - b + 1);
        }
        // Clipping makes the ring equal the box once r reaches the farthest edge, so the loop
        // always ends.
        const bool covers = l == x0 && rr == x1 && b == y0 && t == y1;
        if (best < kFarDepth || covers) {
            // On success the outputs are the ring's clipped left column and top row, with the best
            // depth.
            if (!(best < kFarDepth)) return false;
            *x = l;
            *y = t;
            *depth = best;
            return true;
        }
    }
}

bool GraphicsOGL::pickOnSegment(const float a[3], const float b[3], float out[3]) {
    if (!glReady()) return false;
    float wa[3], wb[3];
    // Both ends are projected to window coordinates before the pick centre is compared with them.
    if (!projectFloat(a, wa) || !projectFloat(b, wb)) return false;
    const double cx = 0.5 * (pickRect[0] + pickRect[2]), cy = 0.5 * (pickRect[1] + pickRect[3]);
    // A segment that projects to a single point returns that end unprojected.
    if (wa[0] == wb[0] && wa[1] == wb[1]) return unprojectFloat(wa, out);
    double fx, fy;
    // Vertical and horizontal screen segments take the foot of the perpendicular directly;
    // otherwise t projects the centre onto the line and may lie outside [0, 1].
    if (wa[0] == wb[0]) {
        fx = wa[0], fy = cy;
    } else if (wa[1] == wb[1]) {
        fx = cx, fy = wa[1];
    } else {
        const double dx = double(wb[0]) - wa[0], dy = double(wb[1]) - wa[1];
        const double t = ((cx - wa[0]) * dx + (cy - wa[1]) * dy) / (dx * dx + dy * dy);
        fx = wa[0] + t * dx, fy = wa[1] + t * dy;
    }
    const double d = std::hypot(double(wb[0]) - wa[0], double(wb[1]) - wa[1]);
    const double da = std::hypot(fx - wa[0], fy - wa[1]), db = std::hypot(fx - wb[0], fy - wb[1]);
    double z;
    // Depth is taken by screen distance along the segment and clamped to an end once the foot
    // passes it. With d = 10 and da = 4, z = za + 0.4 (zb - za).
    if (da >= d) z = wb[2];
    else if (db >= d) z = wa[2];
    else z = wa[2] + da * (double(wb[2]) - wa[2]) / d;
    const double win[3] = {fx, fy, z};
    return unprojectToFloat(win, out);
}

// ---- rubber band -------------------------------------------------------------------------------

void GraphicsOGL::rubberBand(int phase, int x, int y) {
    // Phase 1 starts a band at the point and draws nothing; phase 2 ends it; any other phase moves
    // its free corner.
    if (phase == 1) {
        rubberAnchor_[0] = x, rubberAnchor_[1] = y;
        rubberLast_[0] = x, rubberLast_[1] = y;
        rubberActive_ = true;
        rubberCovered_ = false;
        rubberValid_ = false;
        rubberSaved_.clear();
        return;
    }
    if (phase == 2) {
        // The band ends: the pixels under it are put back at once, so that
        // nothing of it stays where no frame follows.
        rubberActive_ = false;
        rubberCovered_ = false;
        // Saved pixels go back only if a band is on screen.
        if (rubberValid_ && bandPixels(false)) presentBand();
        rubberValid_ = false;
        rubberSaved_.clear();
        return;
    }
    rubberLast_[0] = x, rubberLast_[1] = y;
    // Restores the old band and draws the new one in the same call.
    if (bandPixels(true)) presentBand();
}

void GraphicsOGL::presentBand() {
    // The framebuffer object reaches the screen only when the window
    // composes it; the window does so without drawing the scene again.
    if (swapBuffers) swapBuffers();
}

bool GraphicsOGL::bandPixels(bool draw) {
    // Returns false only when there is no usable context or window; otherwise it always returns
    // true.
    if (!glReady() || windowWidth <= 0 || windowHeight <= 0) return false;
    bindTarget();
    // A pixel-exact orthographic projection makes raster positions equal window pixels. Depth
    // test, blending, lighting and texturing are off so that pixels are written as given.
    glPushAttrib(GL_ENABLE_BIT | GL_VIEWPORT_BIT | GL_COLOR_BUFFER_BIT | GL_PIXEL_MODE_BIT);
    glViewport(0, 0, windowWidth, windowHeight);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(0, windowWidth, 0, windowHeight, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glDrawBuffer(colourBuffer(true));
    glReadBuffer(colourBuffer(true));
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // Edge strips of a rectangle: bottom and top rows, left and right columns.
    auto strips = [](const int r[4], int s[4][4]) {
        const int x0 = r[0], y0 = r[1], w = r[2], h = r[3];
        // Bottom row, top row, left column, right column. Saved data follows this order, so
        // restore must read it the same way.
        const int sv[4][4] = {{x0, y0, w, 1}, {x0, y0 + h - 1, w, 1}, {x0, y0, 1, h}, {x0 + w - 1, y0, 1, h}};
        std::copy(&sv[0][0], &sv[0][0] + 16, &s[0][0]);
    };
    auto put = [&](const int s[4], const unsigned char* px) {
        glRasterPos2i(s[0], s[1]);
        glDrawPixels(s[2], s[3], GL_RGB, GL_UNSIGNED_BYTE, px);
    };
    // Saved pixels go back strip by strip with the same offsets used to read them. For a 4 by 3
    // band that is 4 + 4 + 3 + 3 = 14 pixels, 42 bytes.
    if (rubberValid_) {
        int s[4][4];
        strips(rubberRect_, s);
        size_t at = 0;
        for (auto& strip : s) {
            put(strip, rubberSaved_.data() + at);
            at += size_t(strip[2]) * size_t(strip[3]) * 3u;
        }
        rubberValid_ = false;
    }
    if (draw) {
        const int x = rubberLast_[0], y = rubberLast_[1];
        // Anchor and free corner are sorted and clamped to the window, so the band never reads
        // outside it.
        int x0 = std::clamp(std::min(rubberAnchor_[0], x), 0, windowWidth - 1);
        int x1 = std::clamp(std::max(rubberAnchor_[0], x), 0, windowWidth - 1);
        int y0 = std::clamp(std::min(rubberAnchor_[1], y), 0, windowHeight - 1);
        int y1 = std::clamp(std::max(rubberAnchor_[1], y), 0, windowHeight - 1);
        rubberRect_[0] = x0, rubberRect_[1] = y0, rubberRect_[2] = x1 - x0 + 1, rubberRect_[3] = y1 - y0 + 1;
        int s[4][4];
        strips(rubberRect_, s);
        // The strips share the corners: all four are read before any is
        // drawn, so that every saved pixel is the frame's own.
        rubberSaved_.clear();
        for (auto& strip : s) {
            const size_t at = rubberSaved_.size();
            rubberSaved_.resize(at + size_t(strip[2]) * size_t(strip[3]) * 3u);
            glReadPixels(strip[0], strip[1], strip[2], strip[3], GL_RGB, GL_UNSIGNED_BYTE, rubberSaved_.data() + at);
        }
        std::vector<unsigned char> inverted(rubberSaved_.size());
        // The band shows as inverted colour: (10, 200, 30) is drawn as (245, 55, 225).
        for (size_t i = 0; i < inverted.size(); ++i) inverted[i] = static_cast<unsigned char>(~rubberSaved_[i]);
        size_t at = 0;
        for (auto& strip : s) {
            put(strip, inverted.data() + at);
            at += size_t(strip[2]) * size_t(strip[3]) * 3u;
        }
        rubberValid_ = true;
    }
    glFlush();
    // Modelview is current here and is popped first; projection, pushed before it, follows.
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopAttrib();
    // The draw buffer is set back for normal drawing after the band has been drawn to the other.
    glDrawBuffer(colourBuffer(!doubleBuffered));
    invalidateCaches();
    return true;
}

void GraphicsOGL::coverBand() {
    // A frame is about to draw over the band: its saved pixels would be
    // stale, so they go back first and the band follows the frame.
    if (!rubberValid_) return;
    bandPixels(false);
    // The band is to be redrawn after the frame only if it is still active.
    rubberCovered_ = rubberActive_;
}

void GraphicsOGL::uncoverBand() {
    // Pairs with coverBand: after the frame, the band is drawn again over the new pixels.
    if (!rubberCovered_ || !rubberActive_) return;
    rubberCovered_ = false;
    bandPixels(true);
}

// ---- read-back ------------------------------------------------------------------------------

std::vector<unsigned char> GraphicsOGL::grabImage(int* width, int* height, std::vector<unsigned char>&& reuse) {
    *width = 0, *height = 0;
    // On failure the result is empty and both sizes are 0.
    if (!glReady() || windowWidth <= 0 || windowHeight <= 0) return {};
    const int w = windowWidth, h = windowHeight;
    const size_t row = size_t(w) * 3u;
    // A caller's buffer is reused to avoid a new allocation for each grab.
    std::vector<unsigned char> out = std::move(reuse);
    out.resize(row * size_t(h));  // every byte is read back below
    bindTarget();
    // After a swap the frame is in the front buffer; a framebuffer object
    // has just the one.
    glReadBuffer(colourBuffer(true));
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, out.data());
    // The normal read buffer is restored after the grab.
    glReadBuffer(colourBuffer(!doubleBuffered));
    // The rows arrive bottom row first: turned over in place, so that a
    // large picture is not held twice.
    for (int y = 0, z = h - 1; y < z; ++y, --z)
        std::swap_ranges(out.data() + size_t(y) * row, out.data() + size_t(y + 1) * row, out.data() + size_t(z) * row);
    *width = w, *height = h;
    // Rows are tightly packed, w * 3 bytes each, top row first: for h = 4, rows 0 and 3 swap, then
    // 1 and 2.
    return out;
}

float GraphicsOGL::coverage(float pixelScale) {
    if (!glReady() || windowWidth <= 0 || windowHeight <= 0 || !(pixelScale > 0.0f)) return 0.0f;
    const int w = windowWidth, h = windowHeight;
    // Depth is read one row at a time, so only a single row is held.
    std::vector<float> row(static_cast<size_t>(w), 0.0f);
    bindTarget();
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    long long count = 0;
    for (int y = 0; y < h; ++y) {
        glReadPixels(0, y, w, 1, GL_DEPTH_COMPONENT, GL_FLOAT, row.data());
        for (float d : row)
            if (d > kNearDepth && d < kFarDepth) ++count;
    }
    const double aspect = double(w) / double(h);
    // The view spans 2 * aspect by 2 when wide, or 2 by 2 / aspect when tall.
    const double area = aspect >= 1.0 ? (2.0 * aspect) * 2.0 : 2.0 * (2.0 / aspect);
    // The covered fraction scales the view area and is divided by pixelScale squared. For 800 by
    // 400 the area is 8; 80000 covered pixels of 320000 give 0.25 * 8 = 2, and with pixelScale 2
    // the result is 0.5.
    return float(double(count) / (double(w) * h) * area / (double(pixelScale) * pixelScale));
}
