/*
 * Keeps one view's camera (pivot, pan, uniform scale, default scale and rotation quaternion) and
 * loads it into a renderer through apply. ModifyValues changes the camera step by step for
 * rotating, panning, setting the pivot, travelling and zooming; limitFactor and clampScale keep
 * every new scale inside the zoom limits and the absolute limits. fitToBounds sets the pivot and
 * scale from a box, first by plain extent and then by projecting the box's corners. save writes a
 * NEW_VIEW block of "key = values" lines, and restore reads such lines back one key at a time.
 * Static helpers keep an undo ring of Transform copies indexed by start, cursor and end, and a
 * linked list of named saved cameras reached through the viewer.
 */
#include "scene/Transform.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/LowLevelFile.h"
#include "platform/MessageSink.h"
#include "render/Graphics.h"
#include "render/MatrixStack.h"
#include "scene/ViewerOwner.h"
#include "scene/vkoViewport.h"

namespace {

constexpr double kPi = 3.141592653589793;

// A line's key names a field when it starts with the name and the name is
// followed by a blank, a control character, "=", DEL, a byte above 127 or
// the end of the key.
bool keyMatches(const char* key, const char* name) {
    // Example: the key "scale = 2" matches "scale", but "scalex" does not, because 'x' follows the
    // name; "defscale" never matches "scale", since the comparison starts at the key's first
    // character.
    size_t n = std::strlen(name);
    if (std::strncmp(key, name, n) != 0) return false;
    unsigned char c = static_cast<unsigned char>(key[n]);
    return c == '\0' || c <= ' ' || c == '=' || c >= 127;
}

// Exactly `count` finite numbers separated by blanks (a trailing ";" is
// tolerated); anything else fails.
bool parseNumbers(const char* value, int count, float* out) {
    if (!value) return false;
    const char* p = value;
    // tmp holds up to 8 values; the callers here ask for at most 4.
    float tmp[8];
    int n = 0;
    for (;;) {
        while (*p == ' ' || *p == '\t' || *p == ',') ++p;
        // Commas are skipped like blanks, so "1, 2 3;" with count 3 gives 1, 2 and 3.
        if (*p == '\0' || *p == ';' || *p == '\r' || *p == '\n') break;
        char* endp = nullptr;
        float v = std::strtof(p, &endp);
        // Text that is not a number, inf or nan, or a value beyond count fails here. out is
        // written only after every check passes, so on failure it is left untouched.
        if (endp == p || !std::isfinite(v) || n >= count) return false;
        tmp[n++] = v;
        p = endp;
    }
    while (*p == ';' || *p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') ++p;
    if (*p != '\0' || n != count) return false;
    std::copy(tmp, tmp + n, out);
    return true;
}

float clampScale(double s) {
    if (s > Transform::kAbsoluteMaxScale) return Transform::kAbsoluteMaxScale;
    if (s < Transform::kAbsoluteMinScale) return Transform::kAbsoluteMinScale;
    return static_cast<float>(s);
}

// Repeats partial writes until all the text is out; a write that returns 0 or below makes the
// whole save fail.
bool writeAll(int fd, const std::string& text) {
    const char* p = text.data();
    size_t left = text.size();
    while (left > 0) {
        ssize_t n = platform::FileWrite(fd, p, left);
        if (n <= 0) return false;
        p += n;
        left -= static_cast<size_t>(n);
    }
    return true;
}

// Example: ("pan", {0.5, 2}, 2) gives "\tpan = 0.5 2\n"; %g keeps six significant digits.
std::string floatsLine(const char* key, const float* v, int count) {
    std::string line = std::string("\t") + key + " =";
    char buf[48];
    for (int i = 0; i < count; ++i) {
        std::snprintf(buf, sizeof buf, " %g", v[i]);
        line += buf;
    }
    return line + "\n";
}

}  // namespace

// A null name becomes empty.
Transform::Transform(ViewerOwner* owner_, const char* name_) : name(name_ ? name_ : ""), owner(owner_) { reset(); }

Transform::Transform(const Transform& other) { copy(other); }

Transform& Transform::operator=(const Transform& other) {
    if (this != &other) copy(other);
    return *this;
}

// The default view is the identity turned by -90 degrees about X.
void Transform::reset() {
    pivot[0] = pivot[1] = pivot[2] = 0.0f;
    scale = 1.0f;
    defscale = 1.0f;
    pan[0] = pan[1] = 0.0f;
    rotation.setIdentity();
    rotation.rotateWorld(-90.0f, Quaternion::AxisX);
    appliedMask = -1;
    cached[0] = cached[1] = nullptr;
}

// The cached pointers are cleared rather than taken from the source.
void Transform::copy(const Transform& from) {
    name = from.name;
    owner = from.owner;
    std::copy(from.pan, from.pan + 2, pan);
    std::copy(from.pivot, from.pivot + 3, pivot);
    rotation = from.rotation;
    scale = from.scale;
    defscale = from.defscale;
    appliedMask = from.appliedMask;
    cached[0] = cached[1] = nullptr;
}

// The mask is recorded even without a renderer. MaskTranslation controls both the pan and the
// minus-pivot translation.
void Transform::apply(Graphics* renderer, int mask) {
    appliedMask = mask;
    if (!renderer) return;
    renderer->loadIdentity();
    if (mask & MaskScale) renderer->scale(scale, scale, scale);
    if (mask & MaskTranslation) renderer->translate(pan[0], pan[1], 0.0f);
    if (mask & MaskRotation) {
        float m[16];
        rotation.toMatrix(m);
        renderer->multMatrix(m);
    }
    if (mask & MaskTranslation) renderer->translate(-pivot[0], -pivot[1], -pivot[2]);
}

// Without an owner, zoom counts as limited.
bool Transform::zoomLimited() const { return owner ? owner->ZoomLimited() : true; }

bool Transform::currentViewportIsPerspective() const {
    return owner && owner->CurrentViewport() && !owner->CurrentViewport()->isOrthographic;
}

// The factor that takes the scale to scale * factor, cut back so the new
// scale stays inside the zoom limits (when on) and the absolute limits.
float Transform::limitFactor(double factor) const {
    // Example: defscale 1, scale 2, factor 1e6 gives s = 2e6, cut to maxScale 50000, so the factor
    // returned is 25000. Zooming out, scale 1 with factor 0.01 is raised to minScale 0.05. In this
    // else-if chain, a value cut to a zoom limit skips the absolute check, which is why clampScale
    // follows.
    const bool limited = zoomLimited();
    const double maxScale = 100000.0 * defscale / 2.0;
    const double minScale = defscale / 20.0;
    double s = double(scale) * factor;
    if (limited && s > maxScale)
        s = maxScale;
    else if (s > kAbsoluteMaxScale)
        s = kAbsoluteMaxScale;
    else if (limited && s < minScale)
        s = minScale;
    else if (s < kAbsoluteMinScale)
        s = kAbsoluteMinScale;
    // Limits computed from an extreme defscale can themselves leave the
    // single-precision range.
    s = clampScale(s);
    return static_cast<float>(s / scale);
}

void Transform::ModifyValues(int type, float a, float b, float c, float d) {
    // An unknown type warns and changes nothing; a non-finite argument on the next line is dropped
    // silently.
    if (type < ChangeRotate || type > ChangeZoom) {
        platform::ShowMessage(platform::MessageIcon::Error, "WARNING in Transform::ModifyValues: Illegal type\n");
        return;
    }
    if (!std::isfinite(a) || !std::isfinite(b) || !std::isfinite(c) || !std::isfinite(d)) return;
    switch (type) {
    // a, b and c are degrees about X, Y and Z, applied in that order.
    case ChangeRotate:
        rotateWorld(a, Quaternion::AxisX);
        rotateWorld(b, Quaternion::AxisY);
        rotateWorld(c, Quaternion::AxisZ);
        break;
    case ChangePan:
        // Dividing by scale keeps a step the same on screen at any zoom: at scale 4, a = 0.1 adds
        // 0.05.
        pan[0] += 2.0f * a / scale;
        pan[1] += 2.0f * b / scale;
        break;
    case ChangePivot:
        // A new pivot resets the pan.
        pan[0] = pan[1] = 0.0f;
        pivot[0] = a;
        pivot[1] = b;
        pivot[2] = c;
        break;
    case ChangeTravel:
        if (a != 0.0f || b != 0.0f) {
            pan[0] -= a / scale;
            pan[1] -= b / scale;
            if (currentViewportIsPerspective()) {
                // In perspective the view also turns: b = 5 gives atan(-1), that is -45 degrees
                // about X.
                if (b != 0.0f) rotateWorld(float(std::atan(-b / 5.0) * 180.0 / kPi), Quaternion::AxisX);
                if (a != 0.0f) rotateWorld(float(std::atan(a / 5.0) * 180.0 / kPi), Quaternion::AxisY);
            }
        }
        // d is applied as a zoom factor even when a and b are both 0.
        scale = clampScale(double(scale) * limitFactor(d));
        break;
    case ChangeZoom: {
        float f = limitFactor(d);
        // The pan uses the scale from before the zoom, so it must come before the scale update.
        // Example: f = 2, a = 0.5, scale 1 gives pan[0] += 2 * 0.5 * (0.5 - 1) = -0.5.
        pan[0] += 2.0f * a * (1.0f / f - 1.0f) / scale;
        pan[1] += 2.0f * b * (1.0f / f - 1.0f) / scale;
        scale = clampScale(double(scale) * f);
        break;
    }
    }
}

// Plain fit: bounds x 0..4, y -1..1, z 0..2 give pivot (2, 0, 1), largest extent 4 and scale 0.25.
void Transform::fitToBounds(Graphics* renderer, bool orthographic, const float bounds[6]) {
    float largest = 0.0f;
    for (int axis = 0; axis < 3; ++axis) {
        pivot[axis] = (bounds[2 * axis] + bounds[2 * axis + 1]) / 2.0f;
        largest = std::max(largest, bounds[2 * axis + 1] - bounds[2 * axis]);
    }
    // A point (all extents 0) or unusable bounds fit at scale 1.
    if (!(largest > 0.0f) || !std::isfinite(largest)) largest = 1.0f;
    // Bounds at FLT_MAX on every side (GraphicData's empty form) give extent 0, so scale becomes
    // 1, and a pivot of infinity, which is reset to 0 here.
    for (float& p : pivot)
        if (!std::isfinite(p)) p = 0.0f;
    scale = defscale = clampScale(1.0 / largest);
    pan[0] = pan[1] = 0.0f;

    if (!renderer) return;
    int W = 0, H = 0;
    renderer->getWindowSize(&W, &H);
    float fl, fb, fw, fh;
    renderer->getViewport(&fl, &fb, &fw, &fh);
    // Without a usable window, viewport or pixel rectangle, the plain fit stays.
    if (W <= 0 || H <= 0 || fw <= 0.0f || fh <= 0.0f) return;
    int rect[4];
    renderer->pixelRectangle(fl, fb, fw, fh, rect);
    const double left = rect[0], bottom = rect[1], vw = rect[2], vh = rect[3];
    if (vw <= 0 || vh <= 0) return;

    // The corners are projected with the plain fit fully applied, and the pivot's window depth m
    // becomes the reference.
    apply(renderer, MaskAll);
    float win[3];
    if (!renderer->projectFloat(pivot, win)) return;  // a renderer that cannot project keeps the plain fit
    const double m = win[2];
    double dx = 0.0, dy = 0.0, zmax = -HUGE_VAL;
    // Bits 0, 1 and 2 of corner pick the maximum x, y and z. dx and dy collect the largest pixel
    // offset from the viewport centre, and zmax the largest window depth.
    for (int corner = 0; corner < 8; ++corner) {
        const float p[3] = {bounds[(corner & 1) ? 1 : 0], bounds[(corner & 2) ? 3 : 2], bounds[(corner & 4) ? 5 : 4]};
        renderer->projectFloat(p, win);
        dx = std::max(dx, std::fabs(win[0] - vw / 2.0 - left));
        dy = std::max(dy, std::fabs(win[1] - vh / 2.0 - bottom));
        zmax = std::max(zmax, double(win[2]));
    }

    double rx, ry;
    if (orthographic) {
        // Example: vw 800 with dx 600 gives rx 1.5, so the box spans 1.5 times the viewport's
        // width.
        rx = 2.0 * dx / vw;
        ry = 2.0 * dy / vh;
    } else {
        // The corner farthest from the centre, seen through the eye: the
        // ratio of its distance to where it may lie on the viewport edge.
        auto ratio = [&](double d, double size) {
            double o = (m - 1.0) / (size / 2.0);
            double t = (zmax - m) / d;
            double X = (m - 1.0) / (o - t);
            double Z = (o * m - t) / (o - t);
            return std::sqrt(d * d + (zmax - m) * (zmax - m)) / std::sqrt(X * X + (Z - m) * (Z - m));
        };
        rx = ratio(dx, vw);
        ry = ratio(dy, vh);
    }
    // A non-finite ratio counts as 0, and the larger ratio of the two axes decides.
    double r = std::max(std::isfinite(rx) ? rx : 0.0, std::isfinite(ry) ? ry : 0.0);
    if (!(r > 0.0)) return;  // degenerate projection: keep the plain fit
    // Dividing by 1.1 leaves a margin: r 1.5 at scale 0.25 gives about 0.1515. defscale follows,
    // so the zoom limits are measured from the new fit.
    scale = defscale = clampScale(scale / r / 1.1);
}

void Transform::dump(FILE* file, int indent) const {
    const int in = indent + 4;
    const float* q = rotation.value();
    std::fprintf(file, "%*cTransform:\n", indent, ' ');
    std::fprintf(file, "%*c%s: %s\n", in, ' ', "name", name.c_str());
    std::fprintf(file, "%*c%s: %g %g %g\n", in, ' ', "pivot point", pivot[0], pivot[1], pivot[2]);
    std::fprintf(file, "%*c%s: %g\n", in, ' ', "scale", scale);
    std::fprintf(file, "%*c%s: %g\n", in, ' ', "defscale", defscale);
    std::fprintf(file, "%*c%s: %g %g\n", in, ' ', "pan", pan[0], pan[1]);
    std::fprintf(file, "%*c%s: %g %g %g %g\n", in, ' ', "rotation quaternion", q[0], q[1], q[2], q[3]);
}

// restore reads back every key written here; the rotation is stored as a quaternion.
bool Transform::save(int fileHandle) const {
    // The name ends at the first control character (a line break would
    // split the block) and is kept short enough for a 263-character line.
    std::string safeName;
    for (char ch : name) {
        if (static_cast<unsigned char>(ch) < ' ') break;
        safeName += ch;
    }
    if (safeName.size() > 240) safeName.resize(240);
    std::string text = "#\nNEW_VIEW {\n";
    text += "\tname = " + safeName + "\n";
    text += floatsLine("pivot point", pivot, 3);
    text += floatsLine("scale", &scale, 1);
    text += floatsLine("defscale", &defscale, 1);
    text += floatsLine("pan", pan, 2);
    text += floatsLine("rotation quaternion", rotation.value(), 4);
    text += "}\n";
    return writeAll(fileHandle, text);
}

// Takes one key and value per call. It is false only for a null key or a malformed value of a
// numeric key; unknown keys give true.
bool Transform::restore(const char* key, const char* value) {
    if (!key) return false;
    float v[4];
    if (keyMatches(key, "name")) {
        std::string text = value ? value : "";
        // Example: "front; " becomes "front".
        while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == ';' ||
                                 text.back() == '\r' || text.back() == '\n'))
            text.pop_back();
        name = text;
        return true;
    }
    if (keyMatches(key, "pivot point")) {
        if (!parseNumbers(value, 3, v)) return false;
        std::copy(v, v + 3, pivot);
        return true;
    }
    if (keyMatches(key, "scale")) {
        if (!parseNumbers(value, 1, v)) return false;
        // A scale of 0 or below cannot be drawn or divided by; like defscale
        // it falls back to 1.
        scale = v[0] > 0.0f ? clampScale(v[0]) : 1.0f;
        return true;
    }
    if (keyMatches(key, "defscale")) {
        if (!parseNumbers(value, 1, v)) return false;
        defscale = v[0] > 0.0f ? clampScale(v[0]) : 1.0f;
        return true;
    }
    if (keyMatches(key, "pan")) {
        if (!parseNumbers(value, 2, v)) return false;
        pan[0] = v[0];
        pan[1] = v[1];
        return true;
    }
    // The older Euler form rebuilds the rotation from the identity, without the default -90 degree
    // turn about X.
    if (keyMatches(key, "rotation xyz")) {
        if (!parseNumbers(value, 3, v)) return false;
        rotation.setIdentity();
        rotation.rotateWorld(v[0], Quaternion::AxisX);
        rotation.rotateWorld(v[1], Quaternion::AxisY);
        rotation.rotateWorld(v[2], Quaternion::AxisZ);
        return true;
    }
    if (keyMatches(key, "rotation quaternion")) {
        if (!parseNumbers(value, 4, v)) return false;
        rotation.set(v[0], v[1], v[2], v[3]);
        return true;
    }
    return true;  // unknown keys are ignored
}

// Shows the rotation as an axis and a negated angle, converted by 180 / pi, in a line that can be
// pasted as a KRV_BACKGROUND_ROTATE setting.
void Transform::reportBackdropSetting() {
    float m[16];
    rotation.toMatrix(m);
    double md[16];
    for (int i = 0; i < 16; ++i) md[i] = m[i];
    float x, y, z, angle;
    MatrixStack::toAxisAngle(md, &x, &y, &z, &angle);
    char text[256];
    std::snprintf(text, sizeof text, "\nKRV_BACKGROUND_ROTATE=\"%g %g %g %g\"\n\n", x, y, z,
                  -angle * 180.0 / kPi);
    platform::ShowMessage(platform::MessageIcon::Warning, text);
}

// ---- undo ring ----------------------------------------------------------------

void Transform::UndoPush(Transform* const slots[], int& start, int& cursor, int& end, const Transform& current) {
    // Writes at cursor. When cursor was at end, end moves on, and when end catches start the
    // oldest entry is dropped. From an empty ring (all 0), a push fills slot 0 and sets cursor and
    // end to 1.
    slots[cursor]->copy(current);
    if (cursor == end) end = (end + 1) % kUndoSlots;
    if (end == start) start = (start + 1) % kUndoSlots;
    cursor = (cursor + 1) % kUndoSlots;
}

bool Transform::Undo(Transform* const slots[], int& start, int& cursor, int& end, Transform& current) {
    // Nothing is older than start.
    if (cursor == start) return false;
    // At the newest position, the current view is pushed first so that Redo can come back to it;
    // the cursor then steps back over it. Example: one entry in slot 0 (start 0, cursor = end =
    // 1): Undo pushes into slot 1 (end 2), then lands on slot 0.
    if (cursor == end) {
        UndoPush(slots, start, cursor, end, current);
        cursor = (cursor + kUndoSlots - 1) % kUndoSlots;
    }
    cursor = (cursor + kUndoSlots - 1) % kUndoSlots;
    current.copy(*slots[cursor]);
    return true;
}

bool Transform::Redo(Transform* const slots[], int& start, int& cursor, int& end, Transform& current) {
    // At the newest entry there is nothing to redo; without this check the
    // cursor would step past the end into an empty or stale slot.
    int next = (cursor + 1) % kUndoSlots;
    // Continuing that example, Redo moves to slot 1; a second Redo finds next == end 2 and returns
    // false.
    if (cursor == end || next == end) return false;
    cursor = next;
    current.copy(*slots[cursor]);
    return true;
}

// ---- saved cameras ----------------------------------------------------------------

SavedCamera* SavedCamera::Find(ViewerOwner* viewer, const char* name) {
    // Gives the first camera whose name matches exactly; null for no viewer or no name.
    if (!viewer || !name) return nullptr;
    const SavedCameraList list = viewer->SavedCameras();
    for (SavedCamera* c = list.head; c; c = c->next)
        if (c->view.name == name) return c;
    return nullptr;
}

void SavedCamera::Add(ViewerOwner* viewer, SavedCamera* camera) {
    if (!viewer || !camera) return;
    const SavedCameraList list = viewer->SavedCameras();
    // A camera of the same name is replaced where it stands, so a camera
    // file keeps its order; a new name goes to the end.
    SavedCamera* prev = nullptr;
    // Adding a camera already in the list changes nothing. A same-named camera is deleted and
    // replaced in place, and count stays the same.
    for (SavedCamera* c = list.head; c; prev = c, c = c->next) {
        if (c == camera) return;  // already listed
        if (c->view.name == camera->view.name) {
            camera->next = c->next;
            (prev ? prev->next : list.head) = camera;
            if (list.tail == c) list.tail = camera;
            delete c;
            return;
        }
    }
    camera->next = nullptr;
    if (list.tail)
        list.tail->next = camera;
    else
        list.head = camera;
    list.tail = camera;
    // count grows only when a new name is appended.
    ++list.count;
}

void SavedCamera::FreeAll(ViewerOwner* viewer) {
    if (!viewer) return;
    const SavedCameraList list = viewer->SavedCameras();
    // Deletes every camera, then empties the list and zeroes its count.
    for (SavedCamera* c = list.head; c;) {
        SavedCamera* next = c->next;
        delete c;
        c = next;
    }
    list.head = nullptr;
    list.tail = nullptr;
    list.count = 0;
}
