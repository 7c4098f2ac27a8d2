#include "engine/PieceMerge.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>

namespace engine {

namespace {

// A point's coordinates as exact bits; -0 and +0 are one coordinate.
struct PointKey {
    uint32_t c[3];
    bool operator==(const PointKey& o) const { return c[0] == o.c[0] && c[1] == o.c[1] && c[2] == o.c[2]; }
};

// A full mix of 64 bits: coordinates of round numbers differ only in their
// high bits, which a table indexed by low bits must not lose.
uint64_t Mix(uint64_t x) {
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdull;
    x ^= x >> 33;
    x *= 0xc4ceb9fe1a85ec53ull;
    x ^= x >> 33;
    return x;
}

struct PointKeyHash {
    size_t operator()(const PointKey& k) const {
        return size_t(Mix(Mix(uint64_t(k.c[0]) | (uint64_t(k.c[1]) << 32)) ^ k.c[2]));
    }
};

PointKey KeyOf(const float* p) {
    PointKey k;
    for (int i = 0; i < 3; ++i) {
        const float v = p[i] == 0.0f ? 0.0f : p[i];
        std::memcpy(&k.c[i], &v, sizeof v);
    }
    return k;
}

// The fields every piece carries with the same components, in the first
// piece's order: for each, its index in every piece.
std::vector<std::vector<size_t>> CommonFields(const std::vector<Surface*>& parts,
                                              std::vector<Field> Surface::*fields) {
    std::vector<std::vector<size_t>> common;
    const std::vector<Field>& first = parts[0]->*fields;
    for (size_t f = 0; f < first.size(); ++f) {
        std::vector<size_t> where{f};
        for (size_t p = 1; p < parts.size(); ++p) {
            const std::vector<Field>& list = parts[p]->*fields;
            size_t i = 0;
            while (i < list.size() && (list[i].name != first[f].name || list[i].components != first[f].components)) ++i;
            if (i == list.size()) break;
            where.push_back(i);
        }
        if (where.size() == parts.size()) common.push_back(std::move(where));
    }
    return common;
}

Surface MergeGroup(const std::vector<Surface*>& parts) {
    // The joined block is described as its first piece; its counts follow.
    Surface out = parts[0]->describedOnly();
    out.piece = false;

    // One point per coordinate; each piece's indices into the joined points.
    size_t totalPoints = 0;
    for (const Surface* s : parts) totalPoints += size_t(s->numVertices());
    // One open-addressed table of joined point numbers, at most half full.
    size_t capacity = 16;
    while (capacity < totalPoints * 2) capacity *= 2;
    std::vector<int> table(capacity, -1);
    std::vector<PointKey> keysOf;
    keysOf.reserve(totalPoints);
    std::vector<std::vector<int>> remap(parts.size());
    std::vector<std::pair<size_t, int>> origin;  // (piece, its point) of each joined point
    origin.reserve(totalPoints);
    for (size_t p = 0; p < parts.size(); ++p) {
        const Surface& s = *parts[p];
        remap[p].resize(size_t(s.numVertices()));
        for (int v = 0; v < s.numVertices(); ++v) {
            const PointKey key = KeyOf(&s.xyz[size_t(v) * 3]);
            size_t slot = PointKeyHash()(key) & (capacity - 1);
            while (table[slot] >= 0 && !(keysOf[size_t(table[slot])] == key)) slot = (slot + 1) & (capacity - 1);
            if (table[slot] < 0) {
                table[slot] = int(origin.size());
                origin.emplace_back(p, v);
                keysOf.push_back(key);
            }
            remap[p][size_t(v)] = table[slot];
        }
    }
    table = {};
    keysOf = {};

    // Every face as its sorted joined points; equal runs found by one sort.
    struct FaceRef {
        uint32_t piece, face, begin, count;  // begin/count into keys
        size_t entry;                        // its place in the piece's faceEntries
    };
    std::vector<FaceRef> faces;
    std::vector<int> keys;
    for (size_t p = 0; p < parts.size(); ++p) {
        const Surface& s = *parts[p];
        size_t at = 0;
        for (int f = 0; f < s.numFaces && at < s.faceEntries.size(); ++f) {
            const int k = s.faceEntries[at];
            if (k < 0 || size_t(k) >= s.faceEntries.size() - at) break;
            const uint32_t begin = uint32_t(keys.size());
            for (int i = 0; i < k; ++i) keys.push_back(remap[p][size_t(s.faceEntries[at + 1 + size_t(i)])]);
            std::sort(keys.begin() + begin, keys.end());
            faces.push_back({uint32_t(p), uint32_t(f), begin, uint32_t(k), at});
            at += size_t(k) + 1;
        }
    }
    // Faces sorted by a hash of their points; equal points are looked for
    // within each run of one hash only.
    std::vector<std::pair<uint64_t, uint32_t>> order(faces.size());
    for (size_t i = 0; i < faces.size(); ++i) {
        uint64_t h = 0xcbf29ce484222325ull ^ faces[i].count;
        for (uint32_t k = 0; k < faces[i].count; ++k)
            h = (h ^ uint64_t(uint32_t(keys[faces[i].begin + k]))) * 0x100000001b3ull;
        order[i] = {Mix(h), uint32_t(i)};
    }
    std::sort(order.begin(), order.end());
    auto same = [&](uint32_t a, uint32_t b) {
        const FaceRef &x = faces[a], &y = faces[b];
        return x.count == y.count && std::equal(keys.begin() + x.begin, keys.begin() + x.begin + x.count,
                                                keys.begin() + y.begin);
    };
    std::vector<char> inside(faces.size(), 0);
    for (size_t i = 0; i < order.size();) {
        size_t j = i + 1;
        while (j < order.size() && order[j].first == order[i].first) ++j;
        // Within the run: every face equal to one of another piece is inside.
        for (size_t a = i; a < j; ++a)
            for (size_t b = a + 1; b < j; ++b) {
                const uint32_t x = order[a].second, y = order[b].second;
                if (faces[x].piece != faces[y].piece && same(x, y)) inside[x] = inside[y] = 1;
            }
        i = j;
    }
    order = {};
    keys = {};

    // The kept faces and the lines, with the points they use numbered anew.
    std::vector<int> renumber(origin.size(), -1);
    std::vector<size_t> keptPoints;
    auto use = [&](int joined) {
        int& n = renumber[size_t(joined)];
        if (n < 0) {
            n = int(keptPoints.size());
            keptPoints.push_back(size_t(joined));
        }
        return n;
    };
    const auto cellCommon = CommonFields(parts, &Surface::cellFields);
    out.cellFields.resize(cellCommon.size());
    for (size_t c = 0; c < cellCommon.size(); ++c) {
        const Field& f = parts[0]->cellFields[cellCommon[c][0]];
        out.cellFields[c].name = f.name;
        out.cellFields[c].components = f.components;
    }
    auto copyCell = [&](size_t p, size_t cell) {
        for (size_t c = 0; c < cellCommon.size(); ++c) {
            const Field& f = parts[p]->cellFields[cellCommon[c][p]];
            const size_t n = size_t(f.components), from = cell * n;
            std::vector<float>& to = out.cellFields[c].values;
            if (from + n <= f.values.size())
                to.insert(to.end(), f.values.begin() + long(from), f.values.begin() + long(from + n));
            else
                to.insert(to.end(), n, std::numeric_limits<float>::quiet_NaN());
        }
    };
    for (size_t i = 0; i < faces.size(); ++i) {
        if (inside[i]) continue;
        const FaceRef& f = faces[i];
        const Surface& s = *parts[f.piece];
        out.faceEntries.push_back(int(f.count));
        for (uint32_t k = 0; k < f.count; ++k)
            out.faceEntries.push_back(use(remap[f.piece][size_t(s.faceEntries[f.entry + 1 + k])]));
        ++out.numFaces;
        copyCell(f.piece, f.face);
    }
    for (size_t p = 0; p < parts.size(); ++p) {
        const Surface& s = *parts[p];
        for (size_t l = 0; l + 1 < s.lines.size(); l += 2) {
            out.lines.push_back(use(remap[p][size_t(s.lines[l])]));
            out.lines.push_back(use(remap[p][size_t(s.lines[l + 1])]));
            copyCell(p, size_t(s.numFaces) + l / 2);
        }
    }

    out.xyz.reserve(keptPoints.size() * 3);
    for (size_t j : keptPoints) {
        const auto [p, v] = origin[j];
        out.xyz.insert(out.xyz.end(), parts[p]->xyz.begin() + long(size_t(v) * 3),
                       parts[p]->xyz.begin() + long(size_t(v) * 3 + 3));
    }
    const auto pointCommon = CommonFields(parts, &Surface::pointFields);
    for (const std::vector<size_t>& where : pointCommon) {
        const Field& first = parts[0]->pointFields[where[0]];
        Field f{first.name, first.components, {}};
        const size_t n = size_t(f.components);
        f.values.reserve(keptPoints.size() * n);
        for (size_t j : keptPoints) {
            const auto [p, v] = origin[j];
            const std::vector<float>& from = parts[p]->pointFields[where[p]].values;
            const size_t at = size_t(v) * n;
            if (at + n <= from.size())
                f.values.insert(f.values.end(), from.begin() + long(at), from.begin() + long(at + n));
            else
                f.values.insert(f.values.end(), n, std::numeric_limits<float>::quiet_NaN());
        }
        out.pointFields.push_back(std::move(f));
    }

    // Shared points lie on the pieces' outer surfaces: what joining those
    // merged is what the pieces counted more than once.
    int64_t points = 0, cells = 0;
    for (const Surface* s : parts) {
        points += s->sourcePoints;
        cells += s->sourceCells;
    }
    out.sourcePoints = std::max<int64_t>(0, points - int64_t(totalPoints - origin.size()));
    out.sourceCells = cells;
    return out;
}

}  // namespace

void MergePieces(std::vector<Surface>& surfaces) {
    std::map<std::string, std::vector<size_t>> groups;
    for (size_t i = 0; i < surfaces.size(); ++i)
        if (surfaces[i].piece) groups[surfaces[i].name].push_back(i);
    if (groups.empty()) return;
    std::vector<char> gone(surfaces.size(), 0);
    for (auto& [name, members] : groups) {
        std::vector<Surface*> parts;
        for (size_t i : members) parts.push_back(&surfaces[i]);
        Surface joined = MergeGroup(parts);
        for (size_t k = 1; k < members.size(); ++k) gone[members[k]] = 1;
        surfaces[members[0]] = std::move(joined);
    }
    size_t kept = 0;
    for (size_t i = 0; i < surfaces.size(); ++i)
        if (!gone[i]) {
            if (kept != i) surfaces[kept] = std::move(surfaces[i]);
            ++kept;
        }
    surfaces.resize(kept);
}

}  // namespace engine
