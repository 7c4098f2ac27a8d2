// The bundled sample scene: uniform flow past a sphere (incompressible,
// inviscid, potential flow).  The sphere is coloured by its pressure
// coefficient Cp = 1 - 9/4 sin^2(theta), theta measured from the oncoming
// flow direction; streamlines are traced in the analytic velocity field and
// coloured by speed; a title and a colour legend go on top.  The scene is
// written with the viewer's own scene writer.
//
//   makesample [output.kvf]        (default samples/sphere_flow.kvf)
#include <QApplication>
#include <QCommandLineParser>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/ProgramOptions.h"
#include "scene/GraphicData.h"
#include "scene/Transform.h"
#include "scene/vkoGraphicObj.h"
#include "scene/vkoViewport.h"
#include "viewer/ViewerExports.h"
#include "viewer/krvViewer.h"
#include "viewer/vkoViewer.h"

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kRadius = 1.0;  // sphere radius a
constexpr double kSpeed = 1.0;   // free-stream speed U along +x
// The Cp range on the sphere: 1 at the stagnation points (sin theta = 0) and -1.25 at the equator
// (sin theta = 1), the two ends of the colour scale.
constexpr float kCpMin = -1.25f, kCpMax = 1.0f;

struct Vec {
    double x, y, z;
};

// Velocity of the flow: the gradient of phi = U x (1 + a^3 / (2 r^3)).
Vec Velocity(const Vec& p) {
    // Expanding the gradient gives vx = U (k - m x), vy = -U m y, vz = -U m z, with k = 1 + a^3/(2
    // r^3) and m = 3 a^3 x / (2 r^5). At the stagnation point (-1, 0, 0), k = 1.5 and m = -1.5, so
    // vx = 1.5 - 1.5 = 0.
    const double r2 = p.x * p.x + p.y * p.y + p.z * p.z;
    const double r = std::sqrt(r2);
    const double a3 = kRadius * kRadius * kRadius;
    const double k = 1.0 + a3 / (2.0 * r2 * r);
    const double m = 3.0 * a3 * p.x / (2.0 * r2 * r2 * r);
    return {kSpeed * (k - m * p.x), -kSpeed * m * p.y, -kSpeed * m * p.z};
}

// Jet-like colour map over colour values offset .. offset + 1; with white,
// the value 0 is white (texts) and the colours start at offset 0.1.
std::unique_ptr<ColourMapRecord> ColourMap(bool withWhite) {
    // Each entry is four floats, a colour value followed by red, green and blue. numEntries counts
    // entries, so it is five without white and six with it.
    auto map = std::make_unique<ColourMapRecord>();
    const float offset = withWhite ? 0.1f : 0.0f;
    if (withWhite) map->entries.insert(map->entries.end(), {0.0f, 1.0f, 1.0f, 1.0f});
    const float stops[][4] = {{0.0f, 0.1f, 0.2f, 0.9f}, {0.25f, 0.0f, 0.75f, 1.0f}, {0.5f, 0.1f, 0.9f, 0.3f},
                              {0.75f, 1.0f, 0.85f, 0.0f}, {1.0f, 0.95f, 0.1f, 0.1f}};
    for (const auto& stop : stops) map->entries.insert(map->entries.end(), {stop[0] + offset, stop[1], stop[2], stop[3]});
    map->numEntries = int(map->entries.size() / 4);
    return map;
}

// Maps Cp linearly onto 0 .. 1. Cp -1.25 gives 0, and Cp 1 gives (1 + 1.25) / 2.25 = 1, so the
// sphere's values span the whole map without white.
float CpValue(double cp) { return float((cp - kCpMin) / (kCpMax - kCpMin)); }

void BuildSphere(vkoGraphicObj& object) {
    GraphicData& d = object.ensureData();
    const int rings = 36, segments = 72;
    // Builds 37 rings of 72 vertices from theta 0 to pi. The first and last rings are each 72
    // copies of one pole point, kept so that every ring has the same layout for the face indices.
    for (int i = 0; i <= rings; ++i) {
        const double theta = kPi * i / rings;  // 0 at the upstream stagnation point (-x)
        for (int j = 0; j < segments; ++j) {
            const double phi = 2.0 * kPi * j / segments;
            const double x = -kRadius * std::cos(theta);
            const double y = kRadius * std::sin(theta) * std::cos(phi);
            const double z = kRadius * std::sin(theta) * std::sin(phi);
            d.vertexCoords.insert(d.vertexCoords.end(), {float(x), float(y), float(z)});
            const double s = std::sin(theta);
            d.vertexColours.push_back(CpValue(1.0 - 2.25 * s * s));
        }
    }
    // vertexColours got one value per vertex in the same order, so its size matches this count.
    d.numVertices = (rings + 1) * segments;
    for (int i = 0; i < rings; ++i)
        for (int j = 0; j < segments; ++j) {
            // a and b are neighbours on ring i, and e and c are the same neighbours on ring i + 1.
            // The modulo wraps j + 1 to 0, so the last quad closes the ring.
            const int a = i * segments + j, b = i * segments + (j + 1) % segments;
            const int c = b + segments, e = a + segments;
            // On the first ring a and b are the same pole point, so the quad collapses to the
            // triangle a, c, e. On the last ring c and e coincide, and a, b, e remains.
            if (i == 0) {
                d.faceEntries.insert(d.faceEntries.end(), {3, a, c, e});
            } else if (i == rings - 1) {
                d.faceEntries.insert(d.faceEntries.end(), {3, a, b, e});
            } else {
                d.faceEntries.insert(d.faceEntries.end(), {4, a, b, c, e});
            }
            ++d.numFaces;
        }
    // Each face is stored as its vertex count followed by its indices. The two end rings give 144
    // triangles (4 entries each) and the 34 rings between give 2448 quads (5 each), so 576 + 12240
    // = 12816 entries.
    d.numFaceEntries = int(d.faceEntries.size());
    d.colourMap = ColourMap(false);
    d.computeBounds();
    object.faces = true;
    object.lines = false;
    object.lighting = true;
    object.smoothFaces = true;
}

void BuildStreamlines(vkoGraphicObj& object) {
    GraphicData& d = object.ensureData();
    // Streamlines start in the plane x = -4 and stop once past x = 4 or after 400 points. Along a
    // straight path, 8 / 0.04 gives about 200 steps.
    const double step = 0.04, start = -4.0, end = 4.0;
    const double radii[] = {0.2, 0.45, 0.7, 1.0, 1.35};
    const int angles = 10;
    for (double radius : radii)
        for (int k = 0; k < angles; ++k) {
            // Five radii and ten angles give 50 streamlines. The three outer radii are turned by
            // half an angle step, 18 degrees, so they fall between the inner ones.
            const double phi = 2.0 * kPi * (k + (radius > 0.5 ? 0.5 : 0.0)) / angles;
            Vec p{start, radius * std::cos(phi), radius * std::sin(phi)};
            // first keeps each streamline's first point from being joined to the last point of the
            // streamline before it.
            int first = d.numVertices;
            for (int n = 0; n < 400 && p.x <= end; ++n) {
                const Vec v = Velocity(p);
                const double speed = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
                d.vertexCoords.insert(d.vertexCoords.end(), {float(p.x), float(p.y), float(p.z)});
                // Speed is divided by 1.5 U, the speed at the sphere's equator (at x = 0, r = a, m
                // = 0 and k = 1.5), and clamped at 1. The free stream at 1 U gives 0.67.
                d.vertexColours.push_back(float(std::min(speed / (1.5 * kSpeed), 1.0)));
                if (d.numVertices > first) {
                    d.lineSegs.insert(d.lineSegs.end(), {d.numVertices - 1, d.numVertices});
                    ++d.numLineSegs;
                }
                ++d.numVertices;
                // Fourth-order Runge-Kutta along the unit direction: steps of
                // equal length whatever the local speed.
                auto dir = [](const Vec& q) {
                    const Vec w = Velocity(q);
                    const double s = std::sqrt(w.x * w.x + w.y * w.y + w.z * w.z);
                    // Where the speed is near zero there is no direction, so +x is taken instead
                    // and the step still moves downstream.
                    return s > 1e-12 ? Vec{w.x / s, w.y / s, w.z / s} : Vec{1, 0, 0};
                };
                const Vec k1 = dir(p);
                const Vec k2 = dir({p.x + step / 2 * k1.x, p.y + step / 2 * k1.y, p.z + step / 2 * k1.z});
                const Vec k3 = dir({p.x + step / 2 * k2.x, p.y + step / 2 * k2.y, p.z + step / 2 * k2.z});
                const Vec k4 = dir({p.x + step * k3.x, p.y + step * k3.y, p.z + step * k3.z});
                // Uses the usual weights 1, 2, 2, 1 over six. Each k has unit length, so every
                // step moves about 0.04 whatever the speed.
                p = {p.x + step / 6 * (k1.x + 2 * k2.x + 2 * k3.x + k4.x),
                     p.y + step / 6 * (k1.y + 2 * k2.y + 2 * k3.y + k4.y),
                     p.z + step / 6 * (k1.z + 2 * k2.z + 2 * k3.z + k4.z)};
            }
        }
    d.colourMap = ColourMap(false);
    d.computeBounds();
    object.lines = true;
    object.smoothLines = true;
    object.lineWidth = 2;
}

void BuildTitle(vkoGraphicObj& object) {
    GraphicData& d = object.ensureData();
    d.texts = std::make_unique<TextsRecord>();
    TextsRecord& t = *d.texts;
    // numTexts must agree with the one element that each per-text array below holds.
    t.numTexts = 1;
    t.strings = {"Potential flow around a sphere"};
    t.positions = {0.5f, 0.93f, 0.0f};
    t.heights = {0.045f};
    t.widths = {0.0f};
    t.angles = {0.0f};
    t.alignments = {1};
    t.font = 1;
    t.colour = 0.0f;  // white
    t.kind = 0;
    // The white map is needed because the text colour 0.0 above selects its first entry, which is
    // white.
    d.colourMap = ColourMap(true);
    object.overlay = true;
}

void BuildLegend(vkoGraphicObj& object) {
    GraphicData& d = object.ensureData();
    d.label = std::make_unique<LabelRecord>();
    LabelRecord& l = *d.label;
    // 16 bands need 17 rows of two points, the left one at x 0 and the right one at x barWidth,
    // stored as x, y pairs. That makes numPoints 34.
    const int bands = 16;
    const float barWidth = 0.12f;
    for (int i = 0; i <= bands; ++i) {
        const float y = float(i) / bands;
        l.points.insert(l.points.end(), {0.0f, y, barWidth, y});
        // Both points of row i carry 0.1 + i/16, so the bar runs from 0.1 (Cp -1.25) to 1.1 (Cp
        // 1). Through the map shifted by 0.1, these are the same colours the sphere gets.
        l.pointValues.insert(l.pointValues.end(), {0.1f + float(i) / bands, 0.1f + float(i) / bands});
    }
    l.numPoints = 2 * (bands + 1);
    for (int i = 0; i < bands; ++i) {
        const int a = 2 * i;
        // Band i joins left-bottom a, right-bottom a + 1, right-top a + 3 and left-top a + 2. Its
        // value is taken at the band's middle, so band 0 gets 0.1 + 0.5/16 = 0.13125.
        l.faceEntries.insert(l.faceEntries.end(), {4, a, a + 1, a + 3, a + 2});
        l.faceValues.push_back(0.1f + (i + 0.5f) / bands);
    }
    l.numFaces = bands;
    l.numFaceEntries = int(l.faceEntries.size());
    const int ticks = 5;
    // Places five ticks at bar heights 0, 0.25, 0.5, 0.75 and 1, each labelled with its Cp: height
    // 0 gives "-1.25" and height 1 gives "1.00".
    for (int i = 0; i < ticks; ++i) {
        const float f = float(i) / (ticks - 1);
        char text[32];
        std::snprintf(text, sizeof text, "%.2f", kCpMin + f * (kCpMax - kCpMin));
        l.textStrings.push_back(text);
        l.textPositions.insert(l.textPositions.end(), {barWidth + 0.05f, f - 0.015f});
        l.textAlignments.push_back(0);
        l.textSizes.push_back(0.035f);
        l.textAngles.push_back(0.0f);
    }
    l.textStrings.push_back("Cp");
    // Above the bar: the text's descenders reach half its size below the anchor.
    l.textPositions.insert(l.textPositions.end(), {0.0f, 1.1f});
    l.textAlignments.push_back(0);
    l.textSizes.push_back(0.045f);
    l.textAngles.push_back(0.0f);
    // Five tick labels and the heading make 6 texts. Every text array above holds one value per
    // text, in the same order.
    l.numTexts = int(l.textStrings.size());
    l.textSize = 0.035f;
    l.textFont = 1;
    l.textColour = 0.0f;  // white
    l.position[0] = 0.86f;
    l.position[1] = 0.25f;
    l.size = 0.4f;
    d.colourMap = ColourMap(true);
    object.overlay = true;
}

}  // namespace

int main(int argc, char** argv) {
    static const char usage[] = "usage: makesample [output.kvf]   (default samples/sphere_flow.kvf)\n";
    std::string output = "samples/sphere_flow.kvf";
    QCommandLineParser parser;
    parser.addPositionalArgument("output", "");
    const int early = platform::ParseProgramOptions(parser, platform::ArgumentList(argc, argv), "makesample", usage);
    if (early >= 0) return early;
    const QStringList files = parser.positionalArguments();
    if (files.size() > 1) {
        std::fprintf(stderr, "makesample: one output file only\n%s", usage);
        return 2;
    }
    if (!files.isEmpty()) output = files.first().toStdString();
    // The overwrite flag 0 keeps a platform the user has already set.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);

    // A stand-alone viewer with no window; the "-n" in its argument string also asks for no
    // window.
    vkoViewer* viewer = CreateViewer(nullptr, true, true, "makesample -n");
    if (!viewer) return 1;
    // box owns the widget and deletes it when main returns.
    std::unique_ptr<krvViewer> box(viewer->Widget());

    // Each Build call fills the object that the NewGraphic call just before it made current, so
    // each pair must stay together and in this order.
    viewer->NewGraphic("Sphere (Cp)");
    BuildSphere(*viewer->currentGraphic);
    viewer->NewGraphic("Streamlines");
    BuildStreamlines(*viewer->currentGraphic);
    viewer->NewGraphic("Title");
    BuildTitle(*viewer->currentGraphic);
    viewer->NewGraphic("Legend");
    BuildLegend(*viewer->currentGraphic);

    const float top[3] = {0.16f, 0.2f, 0.32f}, bottom[3] = {0.02f, 0.02f, 0.05f};
    viewer->SetBackground(BG_TOP_BOTTOM, top, bottom);
    // Only the first viewport gets the ruler turned off and the start view below.
    vkoViewport* viewport = viewer->viewports[0];
    viewport->isRulerVisibleFlag = 0;
    // Looking at the sphere from the side, a little from above and behind
    // the upstream side, with the whole tracing box in view.
    Transform& view = *viewport->view;
    // The reset comes first, so the two rotations start from the default view rather than add to
    // an earlier one.
    view.reset();
    view.ModifyValues(Transform::ChangeRotate, 0.0f, 25.0f, 0.0f, 0.0f);
    view.ModifyValues(Transform::ChangeRotate, 20.0f, 0.0f, 0.0f, 0.0f);
    // The current scale and defscale get the same value.
    view.scale = view.defscale = 0.42f;

    // Exit code 1 when the scene cannot be written; the message names the file.
    if (!viewer->WriteScene(output.c_str())) {
        std::fprintf(stderr, "makesample: cannot write %s\n", output.c_str());
        return 1;
    }
    std::printf("makesample: wrote %s\n", output.c_str());
    return 0;
}
