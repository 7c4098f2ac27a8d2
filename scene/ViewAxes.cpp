#include "scene/ViewAxes.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "scene/Quaternion.h"

namespace viewaxes {

namespace {

void Vector(int direction, double v[3]) {
    v[0] = v[1] = v[2] = 0.0;
    v[direction % 3] = direction < 3 ? 1.0 : -1.0;
}

// The turn that takes the up axis to +Z, as a quaternion.
void UpTurn(int up, float q[4]) {
    switch (up) {
        case PlusX: Quaternion::AxisRotation(-90.0f, Quaternion::AxisY, q); break;
        case MinusX: Quaternion::AxisRotation(90.0f, Quaternion::AxisY, q); break;
        case PlusY: Quaternion::AxisRotation(90.0f, Quaternion::AxisX, q); break;
        case MinusY: Quaternion::AxisRotation(-90.0f, Quaternion::AxisX, q); break;
        case MinusZ: Quaternion::AxisRotation(180.0f, Quaternion::AxisX, q); break;
        default: q[0] = q[1] = q[2] = 0.0f, q[3] = 1.0f; break;
    }
}

// The rotation whose matrix has the rows r (screen x, y, z in world terms).
void FromRows(const double r[3][3], float q[4]) {
    const double trace = r[0][0] + r[1][1] + r[2][2];
    double x, y, z, w;
    if (trace > 0.0) {
        const double s = 2.0 * std::sqrt(trace + 1.0);
        w = s / 4.0;
        x = (r[2][1] - r[1][2]) / s;
        y = (r[0][2] - r[2][0]) / s;
        z = (r[1][0] - r[0][1]) / s;
    } else if (r[0][0] > r[1][1] && r[0][0] > r[2][2]) {
        const double s = 2.0 * std::sqrt(1.0 + r[0][0] - r[1][1] - r[2][2]);
        w = (r[2][1] - r[1][2]) / s;
        x = s / 4.0;
        y = (r[0][1] + r[1][0]) / s;
        z = (r[0][2] + r[2][0]) / s;
    } else if (r[1][1] > r[2][2]) {
        const double s = 2.0 * std::sqrt(1.0 + r[1][1] - r[0][0] - r[2][2]);
        w = (r[0][2] - r[2][0]) / s;
        x = (r[0][1] + r[1][0]) / s;
        y = s / 4.0;
        z = (r[1][2] + r[2][1]) / s;
    } else {
        const double s = 2.0 * std::sqrt(1.0 + r[2][2] - r[0][0] - r[1][1]);
        w = (r[1][0] - r[0][1]) / s;
        x = (r[0][2] + r[2][0]) / s;
        y = (r[1][2] + r[2][1]) / s;
        z = s / 4.0;
    }
    q[0] = float(x), q[1] = float(y), q[2] = float(z), q[3] = float(w);
}

// Looking along an axis direction of a +Z-up model.
void LookAlongZUp(int direction, float q[4]) {
    double d[3], up[3] = {0.0, 0.0, 1.0};
    Vector(direction, d);
    // Along the up axis the view turns over the top: looking down (-Z) +Y
    // is up the screen, looking up (+Z) -Y is.
    if (direction % 3 == 2) up[1] = direction == PlusZ ? -1.0 : 1.0, up[2] = 0.0;
    const double r[3][3] = {
        {up[1] * -d[2] - up[2] * -d[1], up[2] * -d[0] - up[0] * -d[2], up[0] * -d[1] - up[1] * -d[0]},
        {up[0], up[1], up[2]},
        {-d[0], -d[1], -d[2]},
    };
    FromRows(r, q);
}

}  // namespace

bool Parse(const std::string& text, int& out) {
    std::string t = text;
    int sign = 0;
    if (!t.empty() && (t[0] == '+' || t[0] == '-')) {
        sign = t[0] == '-' ? 3 : 0;
        t.erase(0, 1);
    }
    if (t.size() != 1) return false;
    const char c = char(std::tolower(static_cast<unsigned char>(t[0])));
    if (c < 'x' || c > 'z') return false;
    out = (c - 'x') + sign;
    return true;
}

const char* Name(int direction) {
    static const char* const names[6] = {"+X", "+Y", "+Z", "-X", "-Y", "-Z"};
    return direction >= 0 && direction < 6 ? names[direction] : "+Z";
}

void LookAlong(int direction, int up, float q[4]) {
    if (up < 0 || up > 5) up = PlusZ;  // the keys' own convention
    float turn[4];
    UpTurn(up, turn);
    // The direction as it lies once the up axis is +Z.
    double d[3];
    Vector(direction < 0 || direction > 5 ? MinusY : direction, d);
    Quaternion t;
    t.set(turn[0], turn[1], turn[2], turn[3]);
    float m[16];
    t.toMatrix(m);
    int turned = PlusX;
    for (int row = 0; row < 3; ++row) {
        const double v = m[row] * d[0] + m[4 + row] * d[1] + m[8 + row] * d[2];
        if (std::fabs(v) > 0.5) turned = row + (v < 0.0 ? 3 : 0);
    }
    float view[4];
    LookAlongZUp(turned, view);
    Quaternion::Multiply(view, turn, q);
}

void Isometric(int up, float q[4]) {
    // The viewer's own start view: the reset view (+Z up, looking along +Y)
    // turned as the "r" key turns it, which leaves +Y up the screen.
    Quaternion iso;
    iso.rotateWorld(-90.0f, Quaternion::AxisX);
    iso.rotateWorld(135.0f, Quaternion::AxisX);
    iso.rotateWorld(-35.26439f, Quaternion::AxisY);
    iso.rotateWorld(-30.0f, Quaternion::AxisZ);
    if (up < 0 || up > 5) {
        std::copy(iso.value(), iso.value() + 4, q);
        return;
    }
    // The up axis turned to +Z, then +Z to +Y.
    float toZ[4], zToY[4], turn[4];
    UpTurn(up, toZ);
    Quaternion::AxisRotation(-90.0f, Quaternion::AxisX, zToY);
    Quaternion::Multiply(zToY, toZ, turn);
    Quaternion::Multiply(iso.value(), turn, q);
}

int FlatViewDirection(const float bounds[6]) {
    float extent[3], largest = 0.0f;
    for (int a = 0; a < 3; ++a) {
        extent[a] = bounds[2 * a + 1] - bounds[2 * a];
        if (!std::isfinite(extent[a]) || extent[a] < 0.0f) return -1;
        largest = std::max(largest, extent[a]);
    }
    if (!(largest > 0.0f)) return -1;
    int thin = -1;
    for (int a = 0; a < 3; ++a)
        if (extent[a] < largest / 20.0f && (thin < 0 || extent[a] < extent[thin])) thin = a;
    return thin < 0 ? -1 : thin + 3;
}

}  // namespace viewaxes
