// Surfaces of result blocks: cell checks, boundary faces, structured cells.
#include <algorithm>
#include <array>
#include <cstring>

#include "tools/enginemesh/ResultMesh.h"

namespace engine {

namespace {

// Faces of the volume cells, outward for cells given in VTK's orientation;
// -1 ends a face.
struct FaceTable {
    // Number of leading nodes the face table indexes; MinimumNodes uses it as the least node count
    // a volume cell may have.
    int corners;  // nodes used (quadratic cells use their corner nodes)
    // Each face lists local node positions, ordered to face outward for cells in VTK's
    // orientation.
    std::vector<std::vector<int>> faces;
};

// Quadratic cells share the linear tables because VTK lists their corner nodes first. The static
// tables are built once, on the first call.
const FaceTable* VolumeFaces(uint8_t type) {
    static const FaceTable tet{4, {{0, 1, 3}, {1, 2, 3}, {2, 0, 3}, {0, 2, 1}}};
    static const FaceTable voxel{8, {{0, 4, 6, 2}, {1, 3, 7, 5}, {0, 1, 5, 4}, {2, 6, 7, 3}, {1, 0, 2, 3}, {4, 5, 7, 6}}};
    static const FaceTable hex{8, {{0, 4, 7, 3}, {1, 2, 6, 5}, {0, 1, 5, 4}, {3, 7, 6, 2}, {0, 3, 2, 1}, {4, 5, 6, 7}}};
    static const FaceTable wedge{6, {{0, 1, 2}, {3, 5, 4}, {0, 3, 4, 1}, {1, 4, 5, 2}, {2, 5, 3, 0}}};
    static const FaceTable pyramid{5, {{0, 3, 2, 1}, {0, 1, 4}, {1, 2, 4}, {2, 3, 4}, {3, 0, 4}}};
    auto prism = [](int n) {
        // An n-sided prism has bottom nodes 0..n-1 and top nodes n..2n-1. For n = 5, side face 0
        // is {0, 1, 6, 5}, the bottom is reversed to {4, 3, 2, 1, 0} so it faces out, and the top
        // is {5, 6, 7, 8, 9}.
        FaceTable t{2 * n, {}};
        std::vector<int> bottom, top;
        for (int i = 0; i < n; ++i) {
            bottom.push_back(n - 1 - i);
            top.push_back(n + i);
            t.faces.push_back({i, (i + 1) % n, n + (i + 1) % n, n + i});
        }
        t.faces.push_back(bottom);
        t.faces.push_back(top);
        return t;
    };
    static const FaceTable pentagonal = prism(5), hexagonal = prism(6);
    switch (type) {
        case kTetra: case kQuadraticTetra: return &tet;
        case kVoxel: return &voxel;
        case kHexahedron: case kQuadraticHexahedron: case kTriquadraticHexahedron: return &hex;
        case kWedge: case kQuadraticWedge: return &wedge;
        case kPyramid: case kQuadraticPyramid: return &pyramid;
        case kPentagonalPrism: return &pentagonal;
        case kHexagonalPrism: return &hexagonal;
        // Non-volume and unknown types get null, which callers use to tell volume cells apart.
        default: return nullptr;
    }
}

// Least node count of a cell type; 0 for types that are not drawn.
int MinimumNodes(uint8_t type) {
    // Volume types need only their corner count, even quadratic ones that carry more nodes.
    if (const FaceTable* t = VolumeFaces(type)) return t->corners;
    switch (type) {
        case kLine: case kPolyLine: case kQuadraticEdge: return 2;
        case kTriangle: case kTriangleStrip: case kPolygon: case kQuadraticTriangle: return 3;
        case kPixel: case kQuad: case kQuadraticQuad: case kBiquadraticQuad: return 4;
        // A result of 0 makes CheckGrid skip the count test and BoundaryOf skip the cell.
        default: return 0;
    }
}

// The 2D faces and segments of a cell that is not a volume cell.
template <typename FaceFn, typename LineFn>
void PlainParts(uint8_t type, const int64_t* ids, int64_t n, FaceFn face, LineFn line) {
    switch (type) {
        // Quadratic types use only their corner nodes, so mid-edge nodes are ignored here.
        case kLine: case kQuadraticEdge: line(ids[0], ids[1]); break;
        case kPolyLine: for (int64_t i = 0; i + 1 < n; ++i) line(ids[i], ids[i + 1]); break;
        case kTriangle: case kQuadraticTriangle: face({ids[0], ids[1], ids[2]}); break;
        case kQuad: case kQuadraticQuad: case kBiquadraticQuad: face({ids[0], ids[1], ids[2], ids[3]}); break;
        // A pixel's nodes go row by row, so 0, 1, 3, 2 walks its edge in order.
        case kPixel: face({ids[0], ids[1], ids[3], ids[2]}); break;
        case kPolygon: face(std::vector<int64_t>(ids, ids + n)); break;
        case kTriangleStrip:
            // Odd triangles of a strip swap their first two nodes so all keep one winding. For
            // nodes 0..4 this gives {0, 1, 2}, {2, 1, 3} and {2, 3, 4}.
            for (int64_t i = 0; i + 2 < n; ++i)
                face(i % 2 == 0 ? std::vector<int64_t>{ids[i], ids[i + 1], ids[i + 2]}
                                : std::vector<int64_t>{ids[i + 1], ids[i], ids[i + 2]});
            break;
        default: break;
    }
}

}  // namespace

bool CheckGrid(const Grid& grid, std::string& why) {
    const int64_t points = grid.numPoints(), cells = grid.numCells();
    // The size test comes first, so offsets[0] and back() are only read from a vector of cells + 1
    // entries. The first and last offsets must bracket the whole connectivity.
    if (grid.offsets.size() != size_t(cells) + 1 || grid.offsets[0] != 0 ||
        grid.offsets.back() != int64_t(grid.connectivity.size())) {
        why = "cell offsets do not match the cells";
        return false;
    }
    for (int64_t c = 0; c < cells; ++c) {
        const int64_t begin = grid.offsets[size_t(c)], end = grid.offsets[size_t(c) + 1];
        // Cells are checked in order, and the first fault is reported with its cell number.
        if (end < begin || end > int64_t(grid.connectivity.size())) {
            why = "cell " + std::to_string(c) + ": offsets decrease or point past the connectivity";
            return false;
        }
        // Types whose minimum is 0 are not drawn, so any node count passes for them.
        const int need = MinimumNodes(grid.types[size_t(c)]);
        if (need > 0 && end - begin < need) {
            why = "cell " + std::to_string(c) + ": " + std::to_string(end - begin) + " nodes, type " +
                  std::to_string(grid.types[size_t(c)]) + " needs " + std::to_string(need);
            return false;
        }
        for (int64_t k = begin; k < end; ++k) {
            const int64_t id = grid.connectivity[size_t(k)];
            // Every id must lie in 0..points - 1, because BoundaryOf indexes its point arrays with
            // it directly.
            if (id < 0 || id >= points) {
                why = "cell " + std::to_string(c) + ": point id " + std::to_string(id) + " beyond the " +
                      std::to_string(points) + " points";
                return false;
            }
        }
    }
    auto checkFields = [&why](const std::vector<Field>& fields, int64_t count, const char* kind) {
        for (const Field& f : fields)
            if (f.components < 1 || f.values.size() != size_t(count) * size_t(f.components)) {
                why = std::string(kind) + " field " + f.name + ": " + std::to_string(f.values.size()) +
                      " values for " + std::to_string(count) + " tuples of " + std::to_string(f.components);
                return false;
            }
        return true;
    };
    // Point fields are checked before cell fields, and the first mismatch ends the check.
    return checkFields(grid.pointFields, points, "point") && checkFields(grid.cellFields, cells, "cell");
}

Surface BoundaryOf(const Grid& grid) {
    Surface s;
    s.name = grid.name;
    s.sourcePoints = grid.numPoints();
    s.sourceCells = grid.numCells();
    const size_t cells = size_t(grid.numCells());

    // Every face of every volume cell: its cell, its place in the cell's
    // face table and its vertices sorted (the key two cells share).
    struct FaceRef {
        // cell and local locate the face in its cell's face table; size is its vertex count.
        uint32_t cell;
        uint8_t local;
        uint8_t size;
        uint32_t key;  // start in keys
    };
    std::vector<FaceRef> faces;
    std::vector<int> keys;
    // Each volume cell's faces are appended in table order, keyed by a sorted copy of their
    // vertices, so two cells sharing a face produce equal keys whatever their winding.
    for (size_t c = 0; c < cells; ++c) {
        const FaceTable* table = VolumeFaces(grid.types[c]);
        if (!table) continue;
        const int64_t* ids = &grid.connectivity[size_t(grid.offsets[c])];
        for (size_t f = 0; f < table->faces.size(); ++f) {
            const std::vector<int>& local = table->faces[f];
            const uint32_t start = uint32_t(keys.size());
            for (int v : local) keys.push_back(int(ids[v]));
            // After sorting, keys[start] is the face's smallest vertex, which the bucket step
            // reads.
            std::sort(keys.begin() + start, keys.end());
            faces.push_back({uint32_t(c), uint8_t(f), uint8_t(local.size()), start});
        }
    }
    // Bucket the faces by their smallest vertex (a counting sort), then
    // sort each small bucket to find the faces used twice.
    const size_t points = size_t(grid.numPoints());
    std::vector<uint32_t> bucketStart(points + 1, 0), order(faces.size());
    // Faces are counted per smallest vertex one slot ahead, then prefix sums make bucketStart[p]
    // the first position of bucket p. Example: smallest vertices 2, 0, 2 over three points give
    // counts {0, 1, 0, 2} and starts {0, 1, 1, 3}.
    for (const FaceRef& f : faces) ++bucketStart[size_t(keys[f.key]) + 1];
    for (size_t p = 0; p < points; ++p) bucketStart[p + 1] += bucketStart[p];
    {
        std::vector<uint32_t> fill(bucketStart.begin(), bucketStart.end() - 1);
        // fill advances a copy of each bucket's start as faces are placed, so order lists face
        // indices grouped by bucket, keeping their original order within each bucket.
        for (uint32_t i = 0; i < faces.size(); ++i) order[fill[size_t(keys[faces[i].key])]++] = i;
    }
    // Faces compare by size first, so a triangle and a quad with the same leading vertices never
    // count as one face.
    auto less = [&](uint32_t a, uint32_t b) {
        const FaceRef &fa = faces[a], &fb = faces[b];
        if (fa.size != fb.size) return fa.size < fb.size;
        return std::lexicographical_compare(&keys[fa.key], &keys[fa.key] + fa.size, &keys[fb.key],
                                            &keys[fb.key] + fb.size);
    };
    auto same = [&](uint32_t a, uint32_t b) {
        const FaceRef &fa = faces[a], &fb = faces[b];
        return fa.size == fb.size && std::equal(&keys[fa.key], &keys[fa.key] + fa.size, &keys[fb.key]);
    };
    std::vector<uint8_t> outer(faces.size(), 0);
    for (size_t p = 0; p < points; ++p) {
        auto first = order.begin() + bucketStart[p], last = order.begin() + bucketStart[p + 1];
        // After the sort, equal faces sit next to each other. A run of length one is a face used
        // by a single cell, which lies on the boundary; runs of two or more stay interior.
        if (last - first > 1) std::sort(first, last, less);
        for (auto run = first; run != last;) {
            auto next = run + 1;
            while (next != last && same(*run, *next)) ++next;
            if (next - run == 1) outer[*run] = 1;
            run = next;
        }
    }
    // The keys are not needed once outer is known, so their memory is released before the output
    // is built.
    keys.clear();
    keys.shrink_to_fit();

    // The drawn parts in cell order, in the grid's point numbers first.
    std::vector<int64_t> entries, segments;
    std::vector<uint32_t> faceCells, lineCells;
    size_t nextFace = 0;
    // Cells are walked in the same order as when faces were collected, so nextFace moves through
    // outer in step with each volume cell's table. Changing either loop's order would misalign
    // them.
    for (size_t c = 0; c < cells; ++c) {
        const uint8_t type = grid.types[c];
        const int64_t* ids = grid.connectivity.data() + grid.offsets[c];
        const int64_t n = grid.offsets[c + 1] - grid.offsets[c];
        if (const FaceTable* table = VolumeFaces(type)) {
            for (size_t f = 0; f < table->faces.size(); ++f, ++nextFace)
                if (outer[nextFace]) {
                    const std::vector<int>& local = table->faces[f];
                    entries.push_back(int64_t(local.size()));
                    // Outer faces keep the table's winding and the grid's point numbers; entries
                    // holds a count followed by that many ids.
                    for (int v : local) entries.push_back(ids[v]);
                    faceCells.push_back(uint32_t(c));
                }
            continue;
        }
        // Cell types that are not drawn contribute nothing.
        if (MinimumNodes(type) == 0) continue;
        // Non-volume cells are drawn whole. Their faces join the volume faces and their segments
        // go to lines, each part remembering its source cell.
        PlainParts(
            type, ids, n,
            [&](const std::vector<int64_t>& face) {
                entries.push_back(int64_t(face.size()));
                entries.insert(entries.end(), face.begin(), face.end());
                faceCells.push_back(uint32_t(c));
            },
            [&](int64_t a, int64_t b) {
                segments.insert(segments.end(), {a, b});
                lineCells.push_back(uint32_t(c));
            });
    }

    // Only the points used, renumbered in their order in the grid.
    std::vector<int> renumber(points, -1);
    // The first pass marks with 0 every point a face or segment uses; the second numbers the
    // marked points by increasing grid index. If only points 2 and 5 are used, they become 0 and
    // 1.
    for (size_t i = 0; i < entries.size();) {
        const int64_t k = entries[i];
        for (int64_t j = 1; j <= k; ++j) renumber[size_t(entries[i + size_t(j)])] = 0;
        i += size_t(k) + 1;
    }
    for (int64_t v : segments) renumber[size_t(v)] = 0;
    std::vector<size_t> used;
    for (size_t p = 0; p < points; ++p)
        if (renumber[p] == 0) {
            renumber[p] = int(used.size());
            used.push_back(p);
        }
    s.xyz.resize(used.size() * 3);
    // Only the used points' coordinates are copied, three floats each, in the new order.
    for (size_t i = 0; i < used.size(); ++i) std::memcpy(&s.xyz[3 * i], &grid.xyz[3 * used[i]], 3 * sizeof(float));
    s.faceEntries.resize(entries.size());
    for (size_t i = 0; i < entries.size();) {
        const int64_t k = entries[i];
        s.faceEntries[i] = int(k);
        // Face entries are rewritten with the new numbers, and the counts are kept as they are.
        for (int64_t j = 1; j <= k; ++j) s.faceEntries[i + size_t(j)] = renumber[size_t(entries[i + size_t(j)])];
        i += size_t(k) + 1;
    }
    s.numFaces = int(faceCells.size());
    s.lines.reserve(segments.size());
    for (int64_t v : segments) s.lines.push_back(renumber[size_t(v)]);

    // Point fields keep each used point's tuple, in the new order.
    for (const Field& f : grid.pointFields) {
        Field out{f.name, f.components, {}};
        out.values.reserve(used.size() * size_t(f.components));
        for (size_t p : used)
            out.values.insert(out.values.end(), f.values.begin() + ptrdiff_t(p * size_t(f.components)),
                              f.values.begin() + ptrdiff_t((p + 1) * size_t(f.components)));
        s.pointFields.push_back(std::move(out));
    }
    for (const Field& f : grid.cellFields) {
        Field out{f.name, f.components, {}};
        // Cell values are copied per drawn part, all faces first and then all segments, so a cell
        // split into several faces repeats its value for each one.
        out.values.reserve((faceCells.size() + lineCells.size()) * size_t(f.components));
        for (const std::vector<uint32_t>* list : {&faceCells, &lineCells})
            for (uint32_t c : *list)
                out.values.insert(out.values.end(), f.values.begin() + ptrdiff_t(size_t(c) * size_t(f.components)),
                                  f.values.begin() + ptrdiff_t((size_t(c) + 1) * size_t(f.components)));
        s.cellFields.push_back(std::move(out));
    }
    return s;
}

std::string FaultAt(const char* bytes, size_t size, size_t at, const std::string& what) {
    std::string line = "line " + std::to_string(std::count(bytes, bytes + std::min(at, size), '\n') + 1) + ": " + what;
    for (char& c : line)
        if (static_cast<unsigned char>(c) < 32) c = '?';
    return line;
}

void AddStructuredCells(Grid& grid, const int64_t dims[3]) {
    // The directions with more than one point span the cells.
    std::array<int64_t, 3> stride{1, dims[0], dims[0] * dims[1]};
    std::vector<int> axes;
    for (int a = 0; a < 3; ++a)
        if (dims[a] > 1) axes.push_back(a);
    const int64_t nx = dims[0], ny = dims[1], nz = dims[2];
    auto at = [&](int64_t i, int64_t j, int64_t k) { return i + nx * (j + ny * k); };
    // Three spanning axes give hexahedra in VTK's node order: the lower quad at k first, then the
    // quad at k + 1 above it.
    if (axes.size() == 3) {
        for (int64_t k = 0; k + 1 < nz; ++k)
            for (int64_t j = 0; j + 1 < ny; ++j)
                for (int64_t i = 0; i + 1 < nx; ++i)
                    grid.addCell(kHexahedron, {at(i, j, k), at(i + 1, j, k), at(i + 1, j + 1, k), at(i, j + 1, k),
                                               at(i, j, k + 1), at(i + 1, j, k + 1), at(i + 1, j + 1, k + 1),
                                               at(i, j + 1, k + 1)});
    } else if (axes.size() == 2) {
        // With two spanning axes the flat one sits at index 0, so a point is u * su + v * sv.
        // Example: dims {1, 4, 3} give su = 1, sv = 4 and six quads, the first being {0, 1, 5, 4}.
        const int64_t su = stride[size_t(axes[0])], sv = stride[size_t(axes[1])];
        for (int64_t v = 0; v + 1 < dims[axes[1]]; ++v)
            for (int64_t u = 0; u + 1 < dims[axes[0]]; ++u) {
                const int64_t p = u * su + v * sv;
                grid.addCell(kQuad, {p, p + su, p + su + sv, p + sv});
            }
    } else if (axes.size() == 1) {
        const int64_t su = stride[size_t(axes[0])];
        // One spanning axis gives a chain of lines; with no spanning axis, no cells are added.
        for (int64_t u = 0; u + 1 < dims[axes[0]]; ++u) grid.addCell(kLine, {u * su, (u + 1) * su});
    }
}

}  // namespace engine
