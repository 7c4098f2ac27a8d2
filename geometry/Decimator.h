#pragma once
// Quadric-error triangle-collapse decimation of one mesh.  Triangles are
// collapsed to a single point, cheapest first, until only a minimum number
// is left or the cheapest collapse costs more than the error bound times the
// size scale squared.  Border edges are held in place by heavy constraint
// planes, so open surfaces keep their outline.
//
// The collapses run in passes.  A pass rebuilds the vertex-triangle lists,
// brings the costs of the triangles around moved vertices up to date, sorts
// the candidates by cost once and takes them in that order.  A candidate
// with a corner moved earlier in the same pass has its cost renewed when its
// turn comes, and a collapse that would turn a surrounding triangle over is
// refused.  A pass takes no collapse dearer than twice the cost at which all
// the triangles still to be removed would be gone, so the order stays close
// to cheapest first across passes.
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <vector>

struct MeshRecord;
class GraphicData;

// Allocator for the decimator's large tables: blocks of several megabytes
// are asked for as huge pages, since touching millions of small pages for
// the first time costs about as much as the decimation itself.
template <typename T>
struct LargeTableAllocator {
    using value_type = T;
    LargeTableAllocator() = default;
    template <typename U>
    LargeTableAllocator(const LargeTableAllocator<U>&) {}
    T* allocate(size_t n);
    void deallocate(T* p, size_t) { std::free(p); }
    template <typename U>
    bool operator==(const LargeTableAllocator<U>&) const { return true; }
};

class Decimator {
public:
    // Capacities are fixed: at most numVertices vertices and numTriangles
    // triangles.  abort (may be null) is polled between steps and inside
    // every loop.
    Decimator(int numVertices, int numTriangles, float sizeScale, const std::atomic<bool>* abort);
    Decimator(const Decimator&) = delete;
    Decimator& operator=(const Decimator&) = delete;

    void addVertex(const float position[3], float value);
    // Ignores a triangle with two equal indices (or an index out of range).
    void addTriangle(int a, int b, int c);

    // Plane and border quadrics, first costs, then the collapse passes.
    // False when aborted.
    bool decimate(float errorBound, int minTriangles = 100);
    // Drops unused vertices and renumbers the triangles; false when aborted.
    bool compact();

    int liveVertices() const { return liveVertices_; }
    int liveTriangles() const { return liveTriangles_; }
    int triangleCount() const { return static_cast<int>(tv_.size() / 3); }
    // After compact(): live vertices first, in order, live triangles renumbered.
    // Copies them into a mesh record as faces [3, a, b, c]; values only with
    // withValues.  Leaves normals and adjacency to the caller.
    void copyTo(MeshRecord& out, bool withValues) const;

    // The whole reduction of an object's faces: fan triangulation, decimation,
    // compaction, normals and adjacency.  False (out left empty) when aborted
    // or out of memory.
    static bool Reduce(const GraphicData& data, float errorBound, const std::atomic<bool>* abort, MeshRecord& out,
                       int minTriangles = 100);
    // Triangles of the fan triangulation of a face entry list.
    static long long FanTriangles(const std::vector<int>& faceEntries, int numFaces, int numFaceEntries);

private:
    struct Quadric {
        double aa = 0, ab = 0, ac = 0, ad = 0, bb = 0, bc = 0, bd = 0, cc = 0, cd = 0, dd = 0;
        void addPlane(double a, double b, double c, double d, double weight);
        void add(const Quadric& q);
        double error(double x, double y, double z) const;
    };

    static bool liveTriangle(const int* v) { return v[0] != v[1] && v[1] != v[2] && v[0] != v[2]; }
    // Whether a corner v[0..2] of a triangle has moved since its cost was
    // computed.
    bool stale(const int* v, uint32_t costAt) const {
        return movedAt_[size_t(v[0])] > costAt || movedAt_[size_t(v[1])] > costAt || movedAt_[size_t(v[2])] > costAt;
    }
    bool aborted() const { return abort_ && abort_->load(std::memory_order_relaxed); }
    // Vertex-triangle lists of the live triangles: adjTris_[begin + 0..length).
    // Within a pass a list may also hold triangles that have gone since; a
    // collapse's survivor gets a new list at the end of the table.
    struct Links {
        int begin = 0;
        int length = 0;
        int degree = 0;  // live triangles at the vertex
    };
    void buildAdjacency();
    int degree(int v) const { return links_[size_t(v)].degree; }
    void prefetchCandidate(size_t c) const;
    float computeCost(int tri);
    // Whether moving p, q and r of a collapse to target turns a surviving
    // triangle around them over.
    bool flips(int p, int q, int r, const float target[3]) const;
    void collapse(int tri);
    int nextRandom();
    // Sorts candidates_ (sortable cost bits above, triangle below) by cost.
    void sortCandidates();

    template <typename T>
    using Table = std::vector<T, LargeTableAllocator<T>>;
    // Vertices.
    Table<float> pos_;  // 3 per vertex
    Table<float> value_;
    Table<Quadric> quadric_;
    // When each vertex last moved, on a clock that ticks with every collapse.
    Table<uint32_t> movedAt_;
    uint32_t clock_ = 0;
    Table<Links> links_;
    Table<int> adjTris_;
    // Triangles.
    // 3 vertex indices per triangle.  A collapse points the corners of the
    // triangles it removes at its survivor, so a triangle has gone exactly
    // when two of its indices are equal.
    Table<int> tv_;
    // What a collapse needs of its triangle, in one place.
    struct TriangleData {
        float target[3] = {0, 0, 0};  // where the survivor goes
        float cost = 0;
        float normal[3] = {0, 0, 0};  // unit normal at creation
        uint32_t costAt = 0;  // clock when the cost was computed
    };
    Table<TriangleData> tris_;
    // Candidates of a pass and the radix sort's second buffer.
    Table<uint64_t> candidates_;
    Table<uint64_t> sortBuffer_;
    int capVertices_ = 0;
    int capTriangles_ = 0;
    int liveVertices_ = 0;
    int liveTriangles_ = 0;
    double sizeScale_ = 0;
    const std::atomic<bool>* abort_ = nullptr;
    uint32_t random_ = 1;
};
