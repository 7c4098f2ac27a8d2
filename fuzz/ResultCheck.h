/*
 * ResultCheck aborts on any failed condition, so the fuzzer records the input that caused it.
 * CheckResultSurfaces first walks each surface's packed face list, its line indices and the
 * lengths of its point and cell fields. It then builds objects from the same surfaces twice, with
 * options.cellsOnPoints off and then on. Each built object's values must lie between 0 and 1.1,
 * with at most one per vertex and one per face.
 */
#pragma once
// Checks shared by the result harnesses: whatever a parser accepts must
// be surfaces whose faces and lines index only their own vertices, whose
// fields fit them, and whose objects build.
#include <cstdlib>

#include "engine/ResultScene.h"

inline void ResultCheck(bool ok) {
    if (!ok) std::abort();
}

inline void CheckResultSurfaces(const std::vector<engine::Surface>& surfaces) {
    for (const engine::Surface& s : surfaces) {
        const int n = s.numVertices();
        size_t pos = 0;
        for (int f = 0; f < s.numFaces; ++f) {
            ResultCheck(pos < s.faceEntries.size());
            const int k = s.faceEntries[pos];
            // Each face is its corner count k followed by k vertex indices, and k must be at least
            // 3. For example, a triangle then a quad, {3,0,1,2, 4,2,3,4,5}, moves pos from 0 to 4
            // to 9.
            ResultCheck(k >= 3 && pos + 1 + size_t(k) <= s.faceEntries.size());
            for (int i = 1; i <= k; ++i) ResultCheck(s.faceEntries[pos + size_t(i)] >= 0 && s.faceEntries[pos + size_t(i)] < n);
            pos += size_t(k) + 1;
        }
        // Entries left over after numFaces faces would mean the count and the list disagree, so
        // they fail too.
        ResultCheck(pos == s.faceEntries.size());
        for (int v : s.lines) ResultCheck(v >= 0 && v < n);
        for (const engine::Field& f : s.pointFields) ResultCheck(f.tuples() == size_t(n));
        // Cell fields hold one tuple per face and then one per line, so their length is numFaces
        // plus numLines().
        for (const engine::Field& f : s.cellFields) ResultCheck(f.tuples() == size_t(s.numFaces + s.numLines()));
    }
    for (bool points : {false, true}) {
        engine::ResultOptions options;
        options.cellsOnPoints = points;
        std::vector<engine::Mesh> objects;
        std::string why;
        ResultCheck(engine::BuildResultObjects(surfaces, options, objects, why));
        for (const engine::Mesh& m : objects) {
            for (float v : m.values) ResultCheck(v >= 0 && v <= 1.1f);
            ResultCheck(m.values.empty() || m.values.size() == size_t(m.numVertices()));
            ResultCheck(m.faceValues.empty() || m.faceValues.size() == size_t(m.numFaces));
        }
    }
}
