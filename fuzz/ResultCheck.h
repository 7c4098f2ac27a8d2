#pragma once
// Checks shared by the result-reader harnesses: whatever a reader accepts
// must be a grid whose cells and fields fit its points, whose surface
// indexes only its own vertices, and whose objects build.
#include <cstdlib>

#include "tools/enginemesh/ResultScene.h"

inline void ResultCheck(bool ok) {
    if (!ok) std::abort();
}

inline void CheckResultGrids(const std::vector<engine::Grid>& grids) {
    std::vector<engine::Surface> surfaces;
    for (const engine::Grid& g : grids) {
        std::string why;
        ResultCheck(engine::CheckGrid(g, why));
        engine::Surface s = engine::BoundaryOf(g);
        const int n = s.numVertices();
        size_t pos = 0;
        for (int f = 0; f < s.numFaces; ++f) {
            ResultCheck(pos < s.faceEntries.size());
            const int k = s.faceEntries[pos];
            ResultCheck(k >= 3 && pos + 1 + size_t(k) <= s.faceEntries.size());
            for (int i = 1; i <= k; ++i) ResultCheck(s.faceEntries[pos + size_t(i)] >= 0 && s.faceEntries[pos + size_t(i)] < n);
            pos += size_t(k) + 1;
        }
        ResultCheck(pos == s.faceEntries.size());
        for (int v : s.lines) ResultCheck(v >= 0 && v < n);
        for (const engine::Field& f : s.pointFields) ResultCheck(f.tuples() == size_t(n));
        for (const engine::Field& f : s.cellFields) ResultCheck(f.tuples() == size_t(s.numFaces + s.numLines()));
        surfaces.push_back(std::move(s));
    }
    std::vector<engine::Mesh> objects;
    std::string why;
    ResultCheck(engine::BuildResultObjects(surfaces, {}, objects, why));
    for (const engine::Mesh& m : objects) {
        for (float v : m.values) ResultCheck(v >= 0 && v <= 1.1f);
        ResultCheck(m.faceValues.empty() || m.faceValues.size() == size_t(m.numFaces));
    }
}
