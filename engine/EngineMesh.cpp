/*
 * Turns an engine mesh into link-stream tokens. ColourBy fills per-vertex colour values and a
 * colour map; WriteGeometry writes the geometry tokens in a fixed order; SendObject wraps that
 * geometry in a NEW_GRAPHIC command, a load section and a parameter section of display settings.
 * ColourBy must run before WriteGeometry for its values to be sent. Each writer returns false at
 * the first failed write, leaving what was already written on the stream. The label is written as
 * one item whose blocks each carry a countdown of the blocks still to come.
 */
#include "engine/EngineMesh.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "link/LinkStream.h"

namespace engine {

// Both vectors are cleared first, so an unknown mode returns false and "none" returns true, in
// both cases with no colour values left.
bool ColourBy(const std::string& mode, Mesh& mesh) {
    mesh.values.clear();
    mesh.colourMap.clear();
    if (mode == "none") return true;
    if (mode != "height" && mode != "distance") return false;
    const int n = mesh.numVertices();
    if (n <= 0) return true;  // nothing to colour
    // The bounds are needed only for the centre used by the distance mode.
    float lo[3] = {FLT_MAX, FLT_MAX, FLT_MAX}, hi[3] = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
    for (int i = 0; i < n; ++i)
        for (int a = 0; a < 3; ++a) {
            lo[a] = std::min(lo[a], mesh.xyz[3 * i + a]);
            hi[a] = std::max(hi[a], mesh.xyz[3 * i + a]);
        }
    for (int i = 0; i < n; ++i) {
        const float* p = &mesh.xyz[3 * i];
        if (mode == "height") {
            mesh.values.push_back(p[2]);
        } else {
            float d = 0;
            // This is the distance from the centre of the bounding box; for bounds 0..2 on every
            // axis, a vertex at (2,2,2) is √3 ≈ 1.73 from (1,1,1).
            for (int a = 0; a < 3; ++a) d += std::pow(p[a] - 0.5f * (lo[a] + hi[a]), 2.0f);
            mesh.values.push_back(std::sqrt(d));
        }
    }
    const auto [minIt, maxIt] = std::minmax_element(mesh.values.begin(), mesh.values.end());
    // Values are rescaled to 0..1, e.g. heights 2..6 turn 3 into 0.25. When all values are equal
    // (range 0), each becomes 0 instead of being divided by zero.
    const float low = *minIt, range = *maxIt - *minIt;
    for (float& v : mesh.values) v = range > 0 ? (v - low) / range : 0.0f;
    // Five entries of value, red, green and blue, at values 0, 0.25, 0.5, 0.75 and 1.
    mesh.colourMap = {0.0f, 0.0f, 0.0f, 1.0f, 0.25f, 0.0f, 1.0f, 1.0f, 0.5f, 0.0f, 1.0f, 0.0f,
                      0.75f, 1.0f, 1.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f};
    return true;
}

bool WriteGeometry(LinkStream& out, const Mesh& mesh) {
    using Tok = LinkStream::Tok;
    const int n = mesh.numVertices();
    // counted writes a token, the value count and then the values. An empty vector writes nothing
    // and counts as success.
    auto counted = [&out](int token, const std::vector<float>& values) {
        const int count = int(values.size());
        return values.empty() || (out.WriteToken(token) && out.WriteIntDataBlock(&count, 1, 1) &&
                                  out.WriteIntDataBlock(values.data(), count, 0));
    };
    // single writes one colour value for all items and is skipped when the value is negative, as
    // with the −1 default.
    auto single = [&out](int token, float value) {
        return value < 0 || (out.WriteToken(token) && out.WriteIntDataBlock(&value, 1, 0));
    };
    if (!mesh.colourMap.empty()) {
        const int entries = int(mesh.colourMap.size() / 4);
        if (!out.WriteToken(Tok::COLOR_MAP) || !out.WriteIntDataBlock(&entries, 1, 1) ||
            !out.WriteIntDataBlock(mesh.colourMap.data(), 4 * entries, 0))
            return false;
    }
    // Vertices are written only when there are any.
    if (n > 0 && (!out.WriteToken(Tok::VERTICES) || !out.WriteIntDataBlock(&n, 1, 1) ||
                  !out.WriteIntDataBlock(mesh.xyz.data(), 3 * n, 0)))
        return false;
    if (!counted(Tok::VERTEX_COLORS, mesh.values)) return false;
    if (!mesh.lines.empty()) {
        // Two indices per segment.
        const int m = int(mesh.lines.size() / 2);
        if (!out.WriteToken(Tok::LINES) || !out.WriteIntDataBlock(&m, 1, 1) ||
            !out.WriteIntDataBlock(mesh.lines.data(), 2 * m, 0) || !single(Tok::LINE_COLOR, mesh.lineColour) ||
            !counted(Tok::LINE_COLORS, mesh.lineValues))
            return false;
    }
    if (mesh.numFaces > 0) {
        const int e = int(mesh.faceEntries.size());
        // The face count carries 2, for the entry count and the entries that follow it.
        if (!out.WriteToken(Tok::FACES) || !out.WriteIntDataBlock(&mesh.numFaces, 1, 2) ||
            !out.WriteIntDataBlock(&e, 1, 1) || !out.WriteIntDataBlock(mesh.faceEntries.data(), e, 0) ||
            !single(Tok::FACE_COLOR, mesh.faceColour) || !counted(Tok::FACE_COLORS, mesh.faceValues))
            return false;
    }
    if (mesh.hasLabel) {
        // Blocks: position, half size, two options, the points (count,
        // coordinates, values), no segments (a count of 0), the faces (count,
        // entry count, entries, value count, values), the texts (count, font,
        // size, positions, alignments, sizes, angles, then length and bytes
        // per text); each block carries how many of the item's blocks follow.
        const Mesh::Label& l = mesh.label;
        const int points = int(l.pointValues.size()), texts = int(l.texts.size());
        const int entries = int(l.faceEntries.size());
        const bool values = !l.faceValues.empty();
        // remaining starts at the total block count. Eight blocks are always written (position,
        // half size, two options, point count, segment count, face count, text count), plus 2 for
        // points, 3 or 4 for faces, and 6 + 2 per text; e.g. 10 points, 5 faces with values and 2
        // texts give 8 + 2 + 4 + 10 = 24.
        int remaining = 8 + (points > 0 ? 2 : 0) + (l.numFaces > 0 ? 3 + (values ? 1 : 0) : 0) +
                        (texts > 0 ? 6 + 2 * texts : 0);
        // block pre-decrements, so each block carries how many blocks follow it and the last one
        // carries 0.
        auto block = [&](const void* data, int count) { return out.WriteIntDataBlock(data, count, --remaining); };
        // The stream carries half of the label's size.
        const float half = l.size / 2;
        // valueCount is the face count when face values exist, and 0 otherwise, with no value
        // block.
        const int zero = 0, valueCount = values ? l.numFaces : 0;
        bool ok = out.WriteToken(Tok::LABEL) && block(l.position, 2) && block(&half, 1) && block(&zero, 1) &&
                  block(&zero, 1) && block(&points, 1);
        if (ok && points > 0) ok = block(l.points.data(), 2 * points) && block(l.pointValues.data(), points);
        ok = ok && block(&zero, 1) && block(&l.numFaces, 1);
        if (ok && l.numFaces > 0) {
            ok = block(&entries, 1) && block(l.faceEntries.data(), entries) && block(&valueCount, 1);
            if (ok && values) ok = block(l.faceValues.data(), l.numFaces);
        }
        ok = ok && block(&texts, 1);
        if (ok && texts > 0) {
            ok = block(&l.font, 1) && block(&l.textSize, 1) && block(l.textPositions.data(), 2 * texts) &&
                 block(l.textAlignments.data(), texts) && block(l.textSizes.data(), texts) &&
                 block(l.textAngles.data(), texts);
            for (const std::string& t : l.texts) {
                // Each text counts as two blocks, its length and its bytes. WriteString receives
                // remaining before those two are taken off.
                ok = ok && out.WriteString(t.c_str(), remaining);
                remaining -= 2;
            }
        }
        if (!ok) return false;
    }
    return true;
}

bool SendObject(LinkStream& out, const Mesh& mesh) {
    using Tok = LinkStream::Tok;
    // DRAW_FACES and DRAW_LINES follow whether the mesh has faces or segments. Lighting, smoothing
    // and overlay are always sent, while visibility 0 is sent only for hidden meshes and left out
    // otherwise.
    return out.SendStringCommand(LinkStream::Cmd::NEW_GRAPHIC, mesh.name.c_str()) && out.BeginLoadGraphic() &&
           WriteGeometry(out, mesh) && out.EndLoadGraphic() && out.BeginParameters() &&
           out.WriteIntToken(Tok::DRAW_FACES, mesh.numFaces > 0 ? 1 : 0, false) &&
           out.WriteIntToken(Tok::DRAW_LINES, mesh.lines.empty() ? 0 : 1, false) &&
           out.WriteIntToken(Tok::LIGHTING, mesh.lit ? 1 : 0, false) &&
           out.WriteIntToken(Tok::DRAW_SMOOTH, mesh.smooth ? 1 : 0, false) &&
           out.WriteIntToken(Tok::DRAW_OVERLAY, mesh.overlay ? 1 : 0, false) &&
           (!mesh.hidden || out.WriteIntToken(Tok::OBJECT_VISIBILITY, 0, false)) && out.EndParameters();
}

}  // namespace engine
