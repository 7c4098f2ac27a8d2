#include "scene/GraphicData.h"

#include <cstdlib>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>
#include <thread>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "scene/GraphicDataActions.h"
#include "scene/ViewerOwner.h"

// ---------------------------------------------------------------- colour map

bool ColourMapRecord::lookup(float value, float rgb[3]) const {
    // NaN fails this test too: it names no colour.
    if (!(value >= 0.0f) || numEntries <= 0 || entries.size() != size_t(4) * size_t(numEntries))
        return false;
    const float* e = entries.data();
    auto copy = [&](int i) {
        rgb[0] = e[4 * i + 1];
        rgb[1] = e[4 * i + 2];
        rgb[2] = e[4 * i + 3];
        return true;
    };
    const int last = numEntries - 1;
    if (value <= e[0]) return copy(0);
    if (value >= e[4 * last]) return copy(last);
    int lo = 0, hi = last;  // e[lo] < value < e[hi]
    while (hi - lo > 1) {
        const int mid = lo + (hi - lo) / 2;
        const float v = e[4 * mid];
        if (v == value) return copy(mid);
        if (v < value)
            lo = mid;
        else
            hi = mid;
    }
    const float v0 = e[4 * lo], v1 = e[4 * hi];
    if (!(v1 > v0)) return copy(lo);  // unsorted or duplicate values: no division by zero
    const float t = (value - v0) / (v1 - v0);
    for (int c = 0; c < 3; ++c) rgb[c] = e[4 * lo + 1 + c] + t * (e[4 * hi + 1 + c] - e[4 * lo + 1 + c]);
    return true;
}

void ColourMapRecord::setSingle(float red, float green, float blue) {
    numEntries = 1;
    entries = {0.0f, red, green, blue};
}

// ---------------------------------------------------------------- GraphicData

GraphicData::GraphicData(ViewerOwner* owner_, LinkStream* input_, GraphicDataActions* actions_)
    : owner(owner_), input(input_), actions(actions_ ? actions_ : owner_ ? owner_->DataActions() : nullptr) {
    if (actions) lodWorker = actions->NewLodWorker(*this);
}

GraphicData::~GraphicData() { stopLodWorker(); }

bool GraphicData::LoadData(bool singleList) { return actions && actions->LoadData(*this, singleList); }

bool GraphicData::LoadImage(const unsigned char* bytes, int size) {
    if (actions) return actions->LoadImage(*this, bytes, size);
    image.reset();
    return false;
}

bool GraphicData::EmitPrimitive(Graphics* renderer, int kind, bool compile, const vkoGraphicObj& object) const {
    return actions && actions->EmitPrimitive(*this, renderer, kind, compile, object);
}

bool GraphicData::startReduction(float errorBound) {
    if (const char* decimate = std::getenv("VIEWER_DECIMATE")) errorBound = static_cast<float>(std::atof(decimate));
    if (numFaces <= 100 || hasBackdrop() || !(errorBound >= 0.0f) || !lodWorker || lodWorker->running())
        return false;
    // The worker is about to write the reduced mesh: drawing stops using it.
    reducedReady = false;
    lodWorker->start(errorBound);
    return true;
}

bool GraphicData::isReducing() const { return lodWorker && lodWorker->running(); }

void GraphicData::waitForReduction() {
    if (lodWorker) lodWorker->wait();
}

void GraphicData::requestAbort() {
    if (lodWorker) lodWorker->requestAbort();
}

bool GraphicData::acceptReducedMesh() {
    if (!lodWorker || reducedReady || lodWorker->running()) return false;
    lodWorker->wait();  // already stopped: returns at once
    if (!lodWorker->resultsPublished()) return false;
    reducedReady = true;
    return reduced.numFaces > 0;
}

bool GraphicData::cancelReduction() {
    if (!isReducing()) return false;
    lodWorker->requestAbort();
    lodWorker->wait();
    lodWorker->discardResult();  // it may have finished just before the abort
    reducedReady = false;
    reduced.clear();
    return true;
}

void GraphicData::stopLodWorker() {
    if (lodWorker) {
        lodWorker->requestAbort();
        lodWorker->wait();
        lodWorker.reset();
    }
    reducedReady = false;
    reduced.clear();
}


bool GraphicData::boundsEmpty() const {
    for (float b : bounds)
        if (b != FLT_MAX) return false;
    return true;
}

bool GraphicData::lookupColour(float value, float rgb[3]) const {
    return colourMap && colourMap->lookup(value, rgb);
}

void GraphicData::computeBounds() {
    float lo[3] = {FLT_MAX, FLT_MAX, FLT_MAX};
    float hi[3] = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
    bool any = false;
    const size_t n = std::min(vertexCoords.size() / 3, size_t(std::max(numVertices, 0)));
    for (size_t i = 0; i < n; ++i) {
        const float* p = &vertexCoords[3 * i];
        // Vertices with a NaN or infinite coordinate would poison fitting.
        if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2])) continue;
        any = true;
        for (int a = 0; a < 3; ++a) {
            lo[a] = std::min(lo[a], p[a]);
            hi[a] = std::max(hi[a], p[a]);
        }
    }
    for (int a = 0; a < 3; ++a) {
        bounds[2 * a] = any ? lo[a] : FLT_MAX;
        bounds[2 * a + 1] = any ? hi[a] : FLT_MAX;
    }
}

namespace {

// From this many faces on, normals and adjacency are made side by side.
constexpr int kParallelFaces = 50000;

// Newell's normal of one face (indices in range), not normalised; false for
// a face of more than three corners with fewer than three edges of non-zero
// length.  A triangle's sums reduce to the cross product of two edges,
// computed directly.
inline bool RawNormal(const float* coords, const int* idx, int n, double& nx, double& ny, double& nz) {
    nx = ny = nz = 0;
    if (n == 3) {
        const float* a = coords + 3 * size_t(idx[0]);
        const float* b = coords + 3 * size_t(idx[1]);
        const float* c = coords + 3 * size_t(idx[2]);
        // A repeated corner needs no test of its own: it makes u or v zero,
        // or u equal to v, and so the normal exactly zero.
        const double ux = double(b[0]) - a[0], uy = double(b[1]) - a[1], uz = double(b[2]) - a[2];
        const double vx = double(c[0]) - a[0], vy = double(c[1]) - a[1], vz = double(c[2]) - a[2];
        nx = uy * vz - uz * vy;
        ny = uz * vx - ux * vz;
        nz = ux * vy - uy * vx;
        return true;
    }
    int goodEdges = 0;
    for (int k = 0; k < n; ++k) {
        const float* b = coords + 3 * size_t(idx[k]);
        const float* c = coords + 3 * size_t(idx[k + 1 == n ? 0 : k + 1]);
        if (b[0] == c[0] && b[1] == c[1] && b[2] == c[2]) continue;
        ++goodEdges;
        nx -= double(c[1] - b[1]) * double(c[2] + b[2]);
        ny -= double(c[2] - b[2]) * double(c[0] + b[0]);
        nz -= double(c[0] - b[0]) * double(c[1] + b[1]);
    }
    return goodEdges > 2;
}

// The unit normal; false for a normal without length (no area).
inline bool Normalise(double nx, double ny, double nz, float out[3]) {
    const double len = std::sqrt(nx * nx + ny * ny + nz * nz);
    if (!(len > 0) || !std::isfinite(len)) return false;
    const double inverse = 1.0 / len;
    out[0] = float(nx * inverse);
    out[1] = float(ny * inverse);
    out[2] = float(nz * inverse);
    return true;
}

// Newell's normal of one face (indices in range), normalised; false for a
// face that cannot be measured (fewer than three edges of non-zero length,
// no area).
inline bool FaceNormal(const float* coords, const int* idx, int n, float out[3]) {
    double nx, ny, nz;
    return RawNormal(coords, idx, n, nx, ny, nz) && Normalise(nx, ny, nz, out);
}

// Normalise for count raw normals at once (x, y and z in arrays of their
// own), two at a time where the processor has the packed instructions: the
// square root and the division dominate a face's cost, and the packed forms
// round exactly as the single ones, so the normals are the same bits.
// False when any of them has no length.
bool NormaliseAll(const double* x, const double* y, const double* z, int count, float* out) {
    int i = 0;
#if defined(__SSE2__)
    const __m128d zero = _mm_setzero_pd(), one = _mm_set1_pd(1.0),
                  infinity = _mm_set1_pd(std::numeric_limits<double>::infinity());
    for (; i + 2 <= count; i += 2) {
        const __m128d nx = _mm_loadu_pd(x + i), ny = _mm_loadu_pd(y + i), nz = _mm_loadu_pd(z + i);
        const __m128d len =
            _mm_sqrt_pd(_mm_add_pd(_mm_add_pd(_mm_mul_pd(nx, nx), _mm_mul_pd(ny, ny)), _mm_mul_pd(nz, nz)));
        // 0 < len < infinity: a NaN fails both.
        if (_mm_movemask_pd(_mm_and_pd(_mm_cmpgt_pd(len, zero), _mm_cmplt_pd(len, infinity))) != 3) return false;
        const __m128d inverse = _mm_div_pd(one, len);
        alignas(16) double r[6];
        _mm_store_pd(r, _mm_mul_pd(nx, inverse));
        _mm_store_pd(r + 2, _mm_mul_pd(ny, inverse));
        _mm_store_pd(r + 4, _mm_mul_pd(nz, inverse));
        float* o = out + 3 * size_t(i);
        o[0] = float(r[0]), o[1] = float(r[2]), o[2] = float(r[4]);
        o[3] = float(r[1]), o[4] = float(r[3]), o[5] = float(r[5]);
    }
#endif
    for (; i < count; ++i)
        if (!Normalise(x[i], y[i], z[i], out + 3 * size_t(i))) return false;
    return true;
}

// Unit normals of the triangles [first, end) of a list of triangles only
// (entries 4 * first on), and each corner counted in count[vertex]: one
// sweep over the faces serves both.  False at a face that is no triangle,
// has a corner out of range or no area (nothing is then usable).
bool MeasureAndCountTriangles(const float* coords, unsigned numVertices, const int* entries, int first, int end,
                              float* normals, int* count) {
    constexpr int kBatch = 512;
    double rx[kBatch], ry[kBatch], rz[kBatch];
    for (int f = first; f < end;) {
        const int stop = std::min(end, f + kBatch);
        float* out = normals + 3 * size_t(f);
        int inBatch = 0;
        for (; f < stop; ++f, ++inBatch) {
            const int* face = entries + 4 * size_t(f);
            const unsigned a = unsigned(face[1]), b = unsigned(face[2]), c = unsigned(face[3]);
            if (face[0] != 3 || a >= numVertices || b >= numVertices || c >= numVertices) return false;
            ++count[a];
            ++count[b];
            ++count[c];
            RawNormal(coords, face + 1, 3, rx[inBatch], ry[inBatch], rz[inBatch]);
        }
        if (!NormaliseAll(rx, ry, rz, inBatch, out)) return false;
    }
    return true;
}

// Writes the triangles [first, end) into their corners' face lists at the
// fill positions pos (advanced).
void FillTriangleLists(const int* entries, int first, int end, int* pos, int* lists) {
    for (int f = first; f < end; ++f) {
        const int* face = entries + 4 * size_t(f);
        lists[pos[face[1]]++] = f;
        lists[pos[face[2]]++] = f;
        lists[pos[face[3]]++] = f;
    }
}

}  // namespace

bool GraphicData::MeasureFaces(const float* coords, int numVertices, const std::vector<int>& faceEntries,
                               int numFaces, int numFaceEntries, std::vector<float>& normals) {
    normals.clear();
    const long long entryCount = std::min<long long>(std::max(numFaceEntries, 0), (long long)faceEntries.size());
    if (numFaces <= 0 || !coords) return false;
    normals.reserve(size_t(std::min<long long>(numFaces, entryCount)) * 3);
    const unsigned limit = unsigned(std::max(numVertices, 0));
    // Normals go out a batch at a time: the raw normals of the batch first,
    // then all of them made unit length together.
    constexpr int kBatch = 512;
    double rx[kBatch], ry[kBatch], rz[kBatch];
    float batch[3 * kBatch];
    int inBatch = 0;
    long long read = 0;
    for (int f = 0; f < numFaces; ++f) {
        if (read >= entryCount) return false;
        const int n = faceEntries[size_t(read)];
        if (n < 0 || read + 1 + n > entryCount) return false;
        const int* idx = &faceEntries[size_t(read) + 1];
        for (int k = 0; k < n; ++k)
            if (unsigned(idx[k]) >= limit) return false;
        if (!RawNormal(coords, idx, n, rx[inBatch], ry[inBatch], rz[inBatch])) return false;
        if (++inBatch == kBatch) {
            if (!NormaliseAll(rx, ry, rz, inBatch, batch)) return false;
            normals.insert(normals.end(), batch, batch + 3 * kBatch);
            inBatch = 0;
        }
        read += n + 1;
    }
    if (!NormaliseAll(rx, ry, rz, inBatch, batch)) return false;
    normals.insert(normals.end(), batch, batch + 3 * inBatch);
    return read == entryCount;
}

void GraphicData::ComputeFaceNormals(const float* coords, int numVertices, std::vector<int>& faceEntries,
                                     int& numFaces, int& numFaceEntries, std::vector<float>& normals,
                                     std::vector<float>* faceValues, long long* unreadable) {
    const int entryCount = std::min<long long>(std::max(numFaceEntries, 0), (long long)faceEntries.size());
    const bool haveValues = faceValues && !faceValues->empty() && (long long)faceValues->size() == numFaces;
    normals.clear();
    if (numFaces > 0) normals.reserve(size_t(std::min(numFaces, entryCount)) * 3);
    int read = 0, write = 0, kept = 0, f = 0;
    long long outOfRange = 0;
    for (; f < numFaces && read < entryCount; ++f) {
        const int n = faceEntries[read];
        // A count that runs past the list leaves nothing parseable behind it.
        if (n < 0 || (long long)read + 1 + n > entryCount) break;
        const int* idx = &faceEntries[read + 1];
        bool inRange = true;
        if (n == 3) {
            // Unsigned compares: a negative index reads as a huge one.
            const unsigned limit = unsigned(std::max(numVertices, 0));
            inRange = unsigned(idx[0]) < limit && unsigned(idx[1]) < limit && unsigned(idx[2]) < limit;
        } else {
            for (int k = 0; k < n; ++k) inRange = inRange && idx[k] >= 0 && idx[k] < numVertices;
        }
        if (!inRange) ++outOfRange;
        float nrm[3];
        if (inRange && coords && FaceNormal(coords, idx, n, nrm)) {
            normals.insert(normals.end(), nrm, nrm + 3);
            // memmove semantics: write never passes read
            if (write != read)
                for (int k = 0; k <= n; ++k) faceEntries[write + k] = faceEntries[read + k];
            if (haveValues && kept != f) (*faceValues)[kept] = (*faceValues)[f];
            write += n + 1;
            ++kept;
        }
        read += n + 1;
    }
    if (unreadable) *unreadable = outOfRange + (numFaces - f);
    numFaces = kept;
    numFaceEntries = write;
    faceEntries.resize(size_t(write));
    if (haveValues) faceValues->resize(size_t(kept));
    if (kept == 0) {
        faceEntries.clear();
        normals.clear();
    }
}

void GraphicData::BuildAdjacency(int numVertices, const std::vector<int>& faceEntries, int numFaces,
                                 std::vector<int>& vertexFaceStart, std::vector<int>& vertexFaces) {
    vertexFaceStart.clear();
    vertexFaces.clear();
    if (numVertices <= 0) return;
    const size_t entryCount = faceEntries.size();
    const int* entries = faceEntries.data();
    const unsigned limit = unsigned(numVertices);
    auto forEachCorner = [&](auto&& visit) {
        size_t pos = 0;
        for (int f = 0; f < numFaces && pos < entryCount; ++f) {
            const int n = entries[pos];
            if (n < 0 || pos + 1 + size_t(n) > entryCount) break;
            // Unsigned compares: a negative index reads as a huge one.
            const int* idx = entries + pos + 1;
            if (n == 3) {
                const unsigned a = unsigned(idx[0]), b = unsigned(idx[1]), c = unsigned(idx[2]);
                if (a < limit) visit(a, f);
                if (b < limit) visit(b, f);
                if (c < limit) visit(c, f);
            } else {
                for (int k = 0; k < n; ++k)
                    if (unsigned(idx[k]) < limit) visit(unsigned(idx[k]), f);
            }
            pos += size_t(n) + 1;
        }
    };
    // The starts hold the counts first, then each list's fill position; the
    // lists are filled from a small array instead of through counts spread
    // over the large one.
    vertexFaceStart.assign(size_t(numVertices), 0);
    int* start = vertexFaceStart.data();
    size_t corners = 0;
    forEachCorner([&](unsigned v, int) {
        ++start[v];
        ++corners;
    });
    vertexFaces.resize(corners + size_t(numVertices));
    int* lists = vertexFaces.data();
    size_t at = 0;
    for (int v = 0; v < numVertices; ++v) {
        const int count = start[v];
        lists[at] = count;
        start[v] = int(at + 1);
        at += size_t(count) + 1;
    }
    forEachCorner([&](unsigned v, int f) { lists[start[v]++] = f; });
    // Every fill position has stopped at the next list's count: one place
    // up, they are the lists' starts.
    std::memmove(start + 1, start, (size_t(numVertices) - 1) * sizeof(int));
    start[0] = 0;
}

long long GraphicData::computeFaceNormals() {
    long long unreadable = 0;
    if (vertexCoords.size() != size_t(std::max(numVertices, 0)) * 3) {
        // Vertices missing: no face can be measured.
        ComputeFaceNormals(nullptr, 0, faceEntries, numFaces, numFaceEntries, faceNormals, &faceColours, &unreadable);
    } else {
        ComputeFaceNormals(vertexCoords.data(), numVertices, faceEntries, numFaces, numFaceEntries, faceNormals,
                           &faceColours, &unreadable);
    }
    if (!faceColours.empty() && faceColours.size() != size_t(numFaces)) faceColours.clear();
    return unreadable;
}

long long GraphicData::computeNormalsAndAdjacency(bool withBounds) {
    const bool haveCoords = vertexCoords.size() == size_t(std::max(numVertices, 0)) * 3;
    if (!haveCoords || numFaces < kParallelFaces) {
        if (withBounds) computeBounds();
        const long long unreadable = computeFaceNormals();
        buildAdjacency();
        return unreadable;
    }
    if (numFaceEntries == 4 * numFaces && faceEntries.size() == size_t(numFaceEntries)) {
        // Perhaps triangles only (the sweeps check each face).
        int result = TriangleNormalsAndAdjacency(withBounds);
        if (result == 0) return 0;
        if (result < 0) {
            if (withBounds) computeBounds();
            const long long unreadable = computeFaceNormals();
            buildAdjacency();
            return unreadable;
        }
    }
    // Both only read the faces.  When some face has to go after all, the
    // compacting path runs and the adjacency is built again.
    std::vector<int> start, faces;
    bool built = false;
    std::thread adjacency;
    try {
        adjacency = std::thread([&] {
            try {
                if (withBounds) computeBounds();
                BuildAdjacency(numVertices, faceEntries, numFaces, start, faces);
                built = true;
            } catch (const std::bad_alloc&) {
                start = {};
                faces = {};
            }
        });
    } catch (const std::system_error&) {
        if (withBounds) computeBounds();
        const long long unreadable = computeFaceNormals();
        buildAdjacency();
        return unreadable;
    }
    bool whole = false;
    try {
        whole = MeasureFaces(vertexCoords.data(), numVertices, faceEntries, numFaces, numFaceEntries, faceNormals);
    } catch (...) {
        adjacency.join();
        throw;
    }
    adjacency.join();
    if (whole && built) {
        if (!faceColours.empty() && faceColours.size() != size_t(numFaces)) faceColours.clear();
        vertexFaceStart = std::move(start);
        vertexFaces = std::move(faces);
        return 0;
    }
    const long long unreadable = computeFaceNormals();
    buildAdjacency();
    return unreadable;
}

int GraphicData::TriangleNormalsAndAdjacency(bool withBounds) {
    // Each half of the faces on a thread of its own, counting its corners
    // into counts of its own while it makes the normals; then each fills its
    // faces into the lists, the first half's before the second's, so every
    // list comes out in face order as the one-thread build gives it.
    const int half = numFaces / 2;
    const unsigned limit = unsigned(numVertices);
    const int* entries = faceEntries.data();
    std::vector<float> normals;
    std::vector<int> firstCounts, secondCounts, lists;
    try {
        normals.resize(3 * size_t(numFaces));
        firstCounts.assign(size_t(numVertices), 0);
        secondCounts.assign(size_t(numVertices), 0);
    } catch (const std::bad_alloc&) {
        return 1;  // the general path needs less at once
    }
    bool secondOk = false;
    auto onBoth = [&](auto&& firstPart, auto&& secondPart) {
        std::thread second;
        try {
            second = std::thread(secondPart);
        } catch (const std::system_error&) {
            secondPart();
        }
        firstPart();
        if (second.joinable()) second.join();
    };
    bool firstOk = false;
    onBoth(
        [&] {
            firstOk = MeasureAndCountTriangles(vertexCoords.data(), limit, entries, 0, half, normals.data(),
                                               firstCounts.data());
        },
        [&] {
            if (withBounds) computeBounds();
            secondOk = MeasureAndCountTriangles(vertexCoords.data(), limit, entries, half, numFaces, normals.data(),
                                                secondCounts.data());
        });
    if (!firstOk || !secondOk) return -1;  // some face has to go: the compacting path
    // Each vertex's list: its count, then its faces.  The fill positions of
    // the first half go in firstCounts, the second's in secondCounts.
    try {
        lists.resize(3 * size_t(numFaces) + size_t(numVertices));
    } catch (const std::bad_alloc&) {
        return 1;
    }
    int* a = firstCounts.data();
    int* b = secondCounts.data();
    size_t at = 0;
    for (int v = 0; v < numVertices; ++v) {
        const int na = a[v], nb = b[v];
        lists[at] = na + nb;
        a[v] = int(at + 1);
        b[v] = int(at + 1) + na;
        at += size_t(na + nb) + 1;
    }
    onBoth([&] { FillTriangleLists(entries, 0, half, a, lists.data()); },
           [&] { FillTriangleLists(entries, half, numFaces, b, lists.data()); });
    // The second half's fill positions stopped at the next vertex's list:
    // one place up, they are the lists' starts.
    a[0] = 0;
    std::memcpy(a + 1, b, (size_t(numVertices) - 1) * sizeof(int));
    if (!faceColours.empty() && faceColours.size() != size_t(numFaces)) faceColours.clear();
    faceNormals = std::move(normals);
    vertexFaceStart = std::move(firstCounts);
    vertexFaces = std::move(lists);
    return 0;
}

void GraphicData::buildAdjacency() {
    BuildAdjacency(numVertices, faceEntries, numFaces, vertexFaceStart, vertexFaces);
}

namespace {
void Collapse(std::vector<float>& values, float& single) {
    if (!values.empty() && single < 0.0f) {
        bool allEqual = true;
        for (float v : values)
            if (v != values[0]) {
                allEqual = false;
                break;
            }
        if (allEqual) single = values[0];
    }
    if (single >= 0.0f) values.clear();
}
}  // namespace

void GraphicData::collapseColours() {
    Collapse(vertexColours, vertexColour);
    Collapse(lineColours, lineColour);
    Collapse(faceColours, faceColour);
}
