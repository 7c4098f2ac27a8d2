#include "geometry/Decimator.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <new>

#include <sys/mman.h>

#include "scene/GraphicData.h"

namespace {

// A heavy weight keeps border vertices on their border lines.
constexpr double kBorderWeight = 1000.0;
// Below this the quadric's 3 x 3 part is taken as singular.
constexpr double kSingular = 1e-12;
// Abort polls in the long set-up loops happen every this many items.
constexpr int kPollMask = 4095;
// A collapse is refused when a triangle around it would turn by more than
// about 75 degrees (the cosine of the largest turn allowed).
constexpr double kFlipCosine = 0.25;
// A pass takes collapses up to this factor times the cost at its goal.
constexpr double kPassSlack = 2.0;

void cross(const double a[3], const double b[3], double out[3]) {
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

double dot(const double a[3], const double b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

bool normalise(double v[3]) {
    const double len = std::sqrt(dot(v, v));
    if (!(len > 0.0)) return false;
    v[0] /= len;
    v[1] /= len;
    v[2] /= len;
    return true;
}

// Normal (not normalised) of the triangle p, q, r: (q - p) x (r - p).
void triangleNormal(const float p[3], const float q[3], const float r[3], double out[3]) {
    const double e1[3] = {double(q[0]) - p[0], double(q[1]) - p[1], double(q[2]) - p[2]};
    const double e2[3] = {double(r[0]) - p[0], double(r[1]) - p[1], double(r[2]) - p[2]};
    cross(e1, e2, out);
}

}  // namespace

// ------------------------------------------------------------------ quadric

void Decimator::Quadric::addPlane(double a, double b, double c, double d, double w) {
    aa += w * a * a;
    ab += w * a * b;
    ac += w * a * c;
    ad += w * a * d;
    bb += w * b * b;
    bc += w * b * c;
    bd += w * b * d;
    cc += w * c * c;
    cd += w * c * d;
    dd += w * d * d;
}

void Decimator::Quadric::add(const Quadric& q) {
    aa += q.aa;
    ab += q.ab;
    ac += q.ac;
    ad += q.ad;
    bb += q.bb;
    bc += q.bc;
    bd += q.bd;
    cc += q.cc;
    cd += q.cd;
    dd += q.dd;
}

double Decimator::Quadric::error(double x, double y, double z) const {
    return x * (aa * x + 2 * (ab * y + ac * z + ad)) + y * (bb * y + 2 * (bc * z + bd)) + z * (cc * z + 2 * cd) + dd;
}

// ------------------------------------------------------------------ tables

template <typename T>
T* LargeTableAllocator<T>::allocate(size_t n) {
    constexpr size_t kHuge = size_t(2) << 20;
    if (n > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
    size_t bytes = n * sizeof(T);
    void* p = nullptr;
    if (bytes >= 2 * kHuge) {
        bytes = (bytes + kHuge - 1) / kHuge * kHuge;
        if (posix_memalign(&p, kHuge, bytes) != 0) p = nullptr;
        if (p) madvise(p, bytes, MADV_HUGEPAGE);
    } else {
        p = std::malloc(std::max<size_t>(bytes, 1));
    }
    if (!p) throw std::bad_alloc();
    return static_cast<T*>(p);
}

Decimator::Decimator(int numVertices, int numTriangles, float sizeScale, const std::atomic<bool>* abort)
    : capVertices_(std::max(numVertices, 0)),
      capTriangles_(std::max(numTriangles, 0)),
      sizeScale_(sizeScale),
      abort_(abort) {
    pos_.reserve(size_t(capVertices_) * 3);
    value_.reserve(size_t(capVertices_));
    tv_.reserve(size_t(capTriangles_) * 3);
}

void Decimator::addVertex(const float position[3], float value) {
    if (int(value_.size()) >= capVertices_) return;
    pos_.insert(pos_.end(), position, position + 3);
    value_.push_back(value);
    ++liveVertices_;
}

void Decimator::addTriangle(int a, int b, int c) {
    const int n = static_cast<int>(value_.size());
    if (a == b || b == c || a == c) return;
    if (a < 0 || b < 0 || c < 0 || a >= n || b >= n || c >= n) return;
    if (int(tv_.size() / 3) >= capTriangles_) return;
    tv_.insert(tv_.end(), {a, b, c});
    ++liveTriangles_;
}

int Decimator::nextRandom() {
    // xorshift32; 15 bits, like the C library's smallest RAND_MAX.
    random_ ^= random_ << 13;
    random_ ^= random_ >> 17;
    random_ ^= random_ << 5;
    return static_cast<int>((random_ >> 9) & 0x7FFF);
}

void Decimator::buildAdjacency() {
    const size_t nv = value_.size(), nt = tv_.size() / 3;
    links_.assign(nv, Links{});
    Links* links = links_.data();
    const int* tv = tv_.data();
    for (size_t t = 0; t < nt; ++t)
        if (liveTriangle(&tv[3 * t])) {
            ++links[tv[3 * t]].degree;
            ++links[tv[3 * t + 1]].degree;
            ++links[tv[3 * t + 2]].degree;
        }
    int sum = 0;
    for (size_t v = 0; v < nv; ++v) {
        links[v].begin = sum;
        sum += links[v].degree;
    }
    // Room for the survivors' new lists of a whole pass, so that the
    // collapses need not allocate.
    adjTris_.reserve(size_t(sum) * 2);
    adjTris_.resize(size_t(sum));
    int* list = adjTris_.data();
    for (size_t t = 0; t < nt; ++t)
        if (liveTriangle(&tv[3 * t])) {
            const int* v = &tv[3 * t];
            for (int k = 0; k < 3; ++k) {
                Links& l = links[v[k]];
                list[l.begin + l.length++] = int(t);
            }
        }
}

// ------------------------------------------------------------------ cost

float Decimator::computeCost(int tri) {
    const int* tv = &tv_[3 * size_t(tri)];
    int p = tv[0], q = tv[1], r = tv[2];
    {
        double n[3];
        triangleNormal(&pos_[3 * size_t(p)], &pos_[3 * size_t(q)], &pos_[3 * size_t(r)], n);
        const float* n0 = tris_[size_t(tri)].normal;
        // A triangle folded over since its creation is measured from its
        // other end.  Only the order of evaluation changes: turning the
        // stored winding round would break the orientation the mesh shares
        // with its neighbours.
        if (n[0] * n0[0] + n[1] * n0[1] + n[2] * n0[2] < 0.0) std::swap(p, r);
    }
    const float* P = &pos_[3 * size_t(p)];
    const float* Q = &pos_[3 * size_t(q)];
    const float* R = &pos_[3 * size_t(r)];

    Quadric k = quadric_[size_t(p)];
    k.add(quadric_[size_t(q)]);
    k.add(quadric_[size_t(r)]);
    const double w = double(degree(p)) + degree(q) + degree(r) + 1;

    double m = k.error(P[0], P[1], P[2]);
    const float* candidate = P;
    const double eq = k.error(Q[0], Q[1], Q[2]), er = k.error(R[0], R[1], R[2]);
    if (eq < m) {
        m = eq;
        candidate = Q;
    }
    if (er < m) {
        m = er;
        candidate = R;
    }

    // Optimal point: the minimum of k, through the inverse of its 3 x 3 part.
    const double r0[3] = {k.aa, k.ab, k.ac}, r1[3] = {k.ab, k.bb, k.bc}, r2[3] = {k.ac, k.bc, k.cc};
    double c0[3], c1[3], c2[3];
    cross(r1, r2, c0);
    cross(r2, r0, c1);
    cross(r0, r1, c2);
    const double det = dot(r0, c0);
    double c = m + 1.0;
    double opt[3] = {0, 0, 0};
    if (std::fabs(det) >= kSingular) {
        const double b0 = -k.ad, b1 = -k.bd, b2 = -k.cd;
        bool inside = true;
        const double inv = 1.0 / det;
        for (int a = 0; a < 3; ++a) {
            opt[a] = (c0[a] * b0 + c1[a] * b1 + c2[a] * b2) * inv;
            const double lo = std::min({double(P[a]), double(Q[a]), double(R[a])});
            const double hi = std::max({double(P[a]), double(Q[a]), double(R[a])});
            if (!(opt[a] >= lo && opt[a] <= hi)) inside = false;
        }
        if (inside) {
            const double e = k.error(opt[0], opt[1], opt[2]);
            // Collapses that cost nothing are taken in a shuffled order, so a
            // flat region thins out evenly instead of from one corner.
            c = e <= 0.0 ? -double(nextRandom()) / 32767.0 / w : e * w;
        }
    }
    tris_[size_t(tri)].costAt = clock_;
    float* target = tris_[size_t(tri)].target;
    if (m <= c) {
        std::copy(candidate, candidate + 3, target);
        return static_cast<float>(m);
    }
    for (int a = 0; a < 3; ++a) target[a] = static_cast<float>(opt[a]);
    return static_cast<float>(c);
}

// ------------------------------------------------------------------ collapse

bool Decimator::flips(int p, int q, int r, const float target[3]) const {
    const int* tv = tv_.data();
    const float* pos = pos_.data();
    for (const int src : {p, q, r}) {
        for (int i = links_[size_t(src)].begin, e = i + links_[size_t(src)].length; i < e; ++i) {
            const int u = adjTris_[size_t(i)];
            const int* v = &tv[3 * size_t(u)];
            if (!liveTriangle(v)) continue;
            // The triangles with two of p, q, r go with the collapse; the
            // others keep one corner, src, which moves to the target.
            int at = -1, shared = 0;
            for (int k = 0; k < 3; ++k)
                if (v[k] == p || v[k] == q || v[k] == r) {
                    ++shared;
                    at = k;
                }
            if (shared != 1) continue;
            const float* a = &pos[3 * size_t(v[(at + 1) % 3])];
            const float* b = &pos[3 * size_t(v[(at + 2) % 3])];
            const float* s = &pos[3 * size_t(src)];
            // Normals of (s, a, b) before and of (target, a, b) after.
            double before[3], after[3];
            triangleNormal(s, a, b, before);
            triangleNormal(target, a, b, after);
            const double d = dot(before, after);
            const double lb = dot(before, before), la = dot(after, after);
            // A triangle without area has no side to turn over.  The limit
            // lies short of a right angle, and the triangle must also still
            // face the side its first plane faced: many collapses, each
            // turning it a little, would turn it over all the same.
            if (lb > 0.0 && d <= kFlipCosine * std::sqrt(lb * la)) return true;
            const float* n0 = tris_[size_t(u)].normal;
            if (after[0] * n0[0] + after[1] * n0[1] + after[2] * n0[2] <= 0.0 && n0[0] * n0[0] + n0[1] * n0[1] + n0[2] * n0[2] > 0.0f)
                return true;
        }
    }
    return false;
}

void Decimator::collapse(int tri) {
    int* tv = tv_.data();
    const int p = tv[3 * size_t(tri)], q = tv[3 * size_t(tri) + 1], r = tv[3 * size_t(tri) + 2];
    const float* target = tris_[size_t(tri)].target;
    std::copy(target, target + 3, &pos_[3 * size_t(p)]);
    value_[size_t(p)] = (value_[size_t(p)] + value_[size_t(q)] + value_[size_t(r)]) / 3.0f;
    quadric_[size_t(p)].add(quadric_[size_t(q)]);
    quadric_[size_t(p)].add(quadric_[size_t(r)]);

    // The triangles of Q and R are pointed at P; those that held two of P,
    // Q, R (the collapsed triangle and its edge neighbours) are now
    // degenerate and go.
    for (const int src : {q, r}) {
        for (int i = links_[size_t(src)].begin, e = i + links_[size_t(src)].length; i < e; ++i) {
            int* v = &tv[3 * size_t(adjTris_[size_t(i)])];
            if (!liveTriangle(v)) continue;
            for (int k = 0; k < 3; ++k)
                if (v[k] == q || v[k] == r) v[k] = p;
            if (!liveTriangle(v)) {
                --liveTriangles_;
                // Its third corner (if any is not P) loses it.
                for (int k = 0; k < 3; ++k)
                    if (v[k] != p) --links_[size_t(v[k])].degree;
            }
        }
    }
    // The degenerate triangles at P alone were already found from Q or R;
    // the survivors hold exactly one of P, Q, R and so stand in one list.
    // They make P's new list, at the end of the list table.
    const int begin = static_cast<int>(adjTris_.size());
    for (const int src : {p, q, r})
        for (int i = links_[size_t(src)].begin, e = i + links_[size_t(src)].length; i < e; ++i) {
            const int u = adjTris_[size_t(i)];
            if (liveTriangle(&tv[3 * size_t(u)])) adjTris_.push_back(u);
        }
    links_[size_t(p)].begin = begin;
    links_[size_t(p)].length = links_[size_t(p)].degree = static_cast<int>(adjTris_.size()) - begin;
    links_[size_t(q)] = Links{};
    links_[size_t(r)] = Links{};
    movedAt_[size_t(p)] = ++clock_;
    liveVertices_ -= 2;
}

// ------------------------------------------------------------------ run

namespace {

// Float bits that sort as unsigned integers in the order of the floats.
uint32_t sortableBits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return (u & 0x80000000u) ? ~u : (u | 0x80000000u);
}

// The cost in a candidate's key.
float sortedCost(uint64_t key) {
    uint32_t u = uint32_t(key >> 32);
    u = (u & 0x80000000u) ? (u & 0x7FFFFFFFu) : ~u;
    float f;
    std::memcpy(&f, &u, sizeof f);
    return f;
}

}  // namespace

void Decimator::sortCandidates() {
    // Least significant digit first on the 32 key bits, 11 bits a round.
    const size_t n = candidates_.size();
    sortBuffer_.resize(n);
    uint64_t* from = candidates_.data();
    uint64_t* to = sortBuffer_.data();
    for (int shift = 32; shift < 64; shift += 11) {
        size_t count[2048] = {};
        for (size_t i = 0; i < n; ++i) ++count[(from[i] >> shift) & 2047];
        size_t sum = 0;
        for (size_t& c : count) {
            const size_t here = c;
            c = sum;
            sum += here;
        }
        for (size_t i = 0; i < n; ++i) to[count[(from[i] >> shift) & 2047]++] = from[i];
        std::swap(from, to);
    }
    // Three rounds: the sorted keys are in the second buffer.
    if (from != candidates_.data()) std::copy(from, from + n, candidates_.data());
}

// The candidates are taken in the order of their costs, all over the mesh:
// nearly every step would wait for memory.  The data of the next few are
// asked for ahead, in stages, each needing what the one before brought in.
void Decimator::prefetchCandidate(size_t c) const {
    const size_t nc = candidates_.size();
    const int* tv = tv_.data();
    auto corners = [&](size_t ahead) { return &tv[3 * (candidates_[c + ahead] & 0xFFFFFFFFu)]; };
    if (c + 24 < nc) __builtin_prefetch(corners(24));
    if (c + 16 < nc) {
        const size_t t = candidates_[c + 16] & 0xFFFFFFFFu;
        __builtin_prefetch(&tris_[t]);
    }
    // Gone triangles (about half of those passed) need nothing more.
    if (c + 12 < nc && liveTriangle(corners(12))) {
        const int* v = corners(12);
        for (int k = 0; k < 3; ++k) {
            __builtin_prefetch(&links_[size_t(v[k])]);
            __builtin_prefetch(&pos_[3 * size_t(v[k])]);
            __builtin_prefetch(&movedAt_[size_t(v[k])]);
        }
    }
    if (c + 8 < nc && liveTriangle(corners(8))) {
        const int* v = corners(8);
        const bool moved = stale(corners(8), tris_[candidates_[c + 8] & 0xFFFFFFFFu].costAt);
        for (int k = 0; k < 3; ++k) {
            __builtin_prefetch(&adjTris_[size_t(links_[size_t(v[k])].begin)]);
            if (moved) {
                const char* q = reinterpret_cast<const char*>(&quadric_[size_t(v[k])]);
                __builtin_prefetch(q);
                __builtin_prefetch(q + sizeof(Quadric) - 1);
            }
        }
    }
    if (c + 5 < nc && liveTriangle(corners(5))) {
        const int* v = corners(5);
        for (int k = 0; k < 3; ++k) {
            const Links& l = links_[size_t(v[k])];
            for (int i = 0; i < l.length && i < 12; ++i) {
                const size_t u = size_t(adjTris_[size_t(l.begin + i)]);
                __builtin_prefetch(&tv[3 * u]);
                __builtin_prefetch(&tris_[u]);
            }
        }
    }
    // And the corners of the triangles around it, for the flip test.
    if (c + 2 < nc && liveTriangle(corners(2))) {
        const int* v = corners(2);
        for (int k = 0; k < 3; ++k) {
            const Links& l = links_[size_t(v[k])];
            for (int i = 0; i < l.length && i < 12; ++i) {
                const int* u = &tv[3 * size_t(adjTris_[size_t(l.begin + i)])];
                __builtin_prefetch(&pos_[3 * size_t(u[0])]);
                __builtin_prefetch(&pos_[3 * size_t(u[1])]);
                __builtin_prefetch(&pos_[3 * size_t(u[2])]);
            }
        }
    }
}

bool Decimator::decimate(float errorBound, int minTriangles) {
    const size_t nv = value_.size(), nt = tv_.size() / 3;
    quadric_.assign(nv, Quadric{});
    // Every cost is out of date at first.
    clock_ = 1;
    movedAt_.assign(nv, clock_);
    tris_.assign(nt, TriangleData{});

    // Plane quadrics.
    for (size_t i = 0; i < nt; ++i) {
        if ((i & kPollMask) == 0 && aborted()) return false;
        const int* v = &tv_[3 * i];
        const float* P = &pos_[3 * size_t(v[0])];
        double n[3];
        triangleNormal(P, &pos_[3 * size_t(v[1])], &pos_[3 * size_t(v[2])], n);
        // A triangle without area has no plane; it adds nothing.
        if (!normalise(n)) continue;
        for (int k = 0; k < 3; ++k) tris_[i].normal[k] = static_cast<float>(n[k]);
        const double d = -(n[0] * P[0] + n[1] * P[1] + n[2] * P[2]);
        for (int k = 0; k < 3; ++k) quadric_[size_t(v[k])].addPlane(n[0], n[1], n[2], d, 1.0);
    }
    buildAdjacency();

    // Border edges (used by exactly one triangle): a heavy plane through the
    // edge, upright on its triangle, holds both ends on the border line.
    for (size_t i = 0; i < nv; ++i) {
        if ((i & kPollMask) == 0 && aborted()) return false;
        const int* ti = &adjTris_[size_t(links_[i].begin)];
        const int deg = degree(int(i));
        for (int a = 0; a < deg; ++a) {
            const int* tvA = &tv_[3 * size_t(ti[a])];
            for (int c = 0; c < 3; ++c) {
                const int j = tvA[c];
                if (j <= int(i)) continue;
                // Counted once, at the first triangle that has j.
                bool seen = false;
                for (int b = 0; b < a && !seen; ++b) {
                    const int* v = &tv_[3 * size_t(ti[b])];
                    seen = v[0] == j || v[1] == j || v[2] == j;
                }
                if (seen) continue;
                int count = 1;
                for (int b = a + 1; b < deg && count < 2; ++b) {
                    const int* v = &tv_[3 * size_t(ti[b])];
                    if (v[0] == j || v[1] == j || v[2] == j) ++count;
                }
                if (count != 1) continue;
                const float* pi = &pos_[3 * i];
                const float* pj = &pos_[3 * size_t(j)];
                const double edge[3] = {double(pj[0]) - pi[0], double(pj[1]) - pi[1], double(pj[2]) - pi[2]};
                const float* tn = tris_[size_t(ti[a])].normal;
                const double normal[3] = {tn[0], tn[1], tn[2]};
                double n[3];
                cross(edge, normal, n);
                if (!normalise(n)) continue;
                const double d = -(n[0] * pi[0] + n[1] * pi[1] + n[2] * pi[2]);
                quadric_[i].addPlane(n[0], n[1], n[2], d, kBorderWeight);
                quadric_[size_t(j)].addPlane(n[0], n[1], n[2], d, kBorderWeight);
            }
        }
    }

    const double limit = double(errorBound) * sizeScale_ * sizeScale_;
    // Triangles one collapse removes, as seen in the last pass: four inside
    // a closed surface, fewer at its border.
    double perCollapse = 4.0;
    bool first = true;
    while (liveTriangles_ > minTriangles) {
        if (aborted()) return false;
        if (!first) buildAdjacency();
        first = false;

        // Costs of the triangles at moved vertices, and the candidates.
        candidates_.clear();
        const int* tv = tv_.data();
        for (size_t t = 0; t < nt; ++t) {
            if ((t & kPollMask) == 0 && aborted()) return false;
            // The corners of a triangle a few ahead are asked for early:
            // in the order of the triangles they lie all over the tables.
            if (t + 16 < nt) {
                const int* a = &tv[3 * (t + 16)];
                for (int k = 0; k < 3; ++k) __builtin_prefetch(&movedAt_[size_t(a[k])]);
            }
            if (t + 8 < nt) {
                const int* a = &tv[3 * (t + 8)];
                if (stale(a, tris_[t + 8].costAt))
                    for (int k = 0; k < 3; ++k) {
                        const char* q = reinterpret_cast<const char*>(&quadric_[size_t(a[k])]);
                        __builtin_prefetch(q);
                        __builtin_prefetch(q + sizeof(Quadric) - 1);
                        __builtin_prefetch(&pos_[3 * size_t(a[k])]);
                        __builtin_prefetch(&links_[size_t(a[k])]);
                    }
            }
            const int* v = &tv[3 * t];
            if (!liveTriangle(v)) continue;
            float& cost = tris_[t].cost;
            if (stale(v, tris_[t].costAt)) cost = computeCost(int(t));
            if (double(cost) <= limit) candidates_.push_back(uint64_t(sortableBits(cost)) << 32 | t);
        }
        if (candidates_.empty()) break;
        sortCandidates();

        // This pass goes no further than a little past the cost of the
        // collapse that would reach the goal if all could be taken.
        const size_t goal = size_t(std::ceil(double(liveTriangles_ - minTriangles) / perCollapse));
        double passLimit = limit;
        if (goal < candidates_.size()) {
            const double atGoal = sortedCost(candidates_[goal]);
            passLimit = std::min(limit, atGoal > 0.0 ? atGoal * kPassSlack : 0.0);
        }
        const int before = liveTriangles_;
        int taken = 0;
        const size_t nc = candidates_.size();
        for (size_t c = 0; c < nc && liveTriangles_ > minTriangles; ++c) {
            if ((c & kPollMask) == 0 && aborted()) return false;
            prefetchCandidate(c);
            if (double(sortedCost(candidates_[c])) > passLimit) {
                // Nothing within the pass's limit could be taken (all would
                // turn a triangle over): the dearer ones get their turn.
                if (taken > 0 || passLimit >= limit) break;
                passLimit = limit;
            }
            const int t = int(candidates_[c] & 0xFFFFFFFFu);
            const int* v = &tv[3 * size_t(t)];
            if (!liveTriangle(v)) continue;
            // Moved since the sort: its cost is renewed, and a collapse
            // that has become dearer than the pass allows waits for the next.
            if (stale(v, tris_[size_t(t)].costAt)) {
                tris_[size_t(t)].cost = computeCost(t);
                if (double(tris_[size_t(t)].cost) > passLimit) continue;
            }
            if (flips(v[0], v[1], v[2], tris_[size_t(t)].target)) continue;
            collapse(t);
            ++taken;
        }
        if (taken == 0) break;
        perCollapse = std::max(1.0, double(before - liveTriangles_) / taken);
    }
    return !aborted();
}

bool Decimator::compact() {
    const size_t nv = value_.size();
    std::vector<int> remap(nv, -1);
    // Vertices left without triangles are dropped too.
    const size_t nt = tv_.size() / 3;
    for (size_t t = 0; t < nt; ++t)
        if (liveTriangle(&tv_[3 * t]))
            for (int k = 0; k < 3; ++k) remap[size_t(tv_[3 * t + size_t(k)])] = 0;
    if (aborted()) return false;
    int kept = 0;
    for (size_t i = 0; i < nv; ++i) {
        if (remap[i] < 0) continue;
        remap[i] = kept;
        if (size_t(kept) != i) {
            std::copy(&pos_[3 * i], &pos_[3 * i] + 3, &pos_[3 * size_t(kept)]);
            value_[size_t(kept)] = value_[i];
        }
        ++kept;
    }
    liveVertices_ = kept;
    pos_.resize(3 * size_t(kept));
    value_.resize(size_t(kept));
    if (aborted()) return false;
    size_t keptTris = 0;
    for (size_t t = 0; t < nt; ++t) {
        if (!liveTriangle(&tv_[3 * t])) continue;
        for (int k = 0; k < 3; ++k) tv_[3 * keptTris + size_t(k)] = remap[size_t(tv_[3 * t + size_t(k)])];
        ++keptTris;
    }
    tv_.resize(3 * keptTris);
    links_.clear();
    adjTris_.clear();
    candidates_.clear();
    return !aborted();
}

void Decimator::copyTo(MeshRecord& out, bool withValues) const {
    out.clear();
    const size_t nv = value_.size(), nt = tv_.size() / 3;
    out.numVertices = static_cast<int>(nv);
    out.vertexCoords.assign(pos_.begin(), pos_.end());
    if (withValues) out.vertexColours.assign(value_.begin(), value_.end());
    out.numFaces = static_cast<int>(nt);
    out.numFaceEntries = 4 * out.numFaces;
    out.faceEntries.resize(size_t(out.numFaceEntries));
    for (size_t i = 0; i < nt; ++i) {
        int* e = &out.faceEntries[4 * i];
        e[0] = 3;
        e[1] = tv_[3 * i];
        e[2] = tv_[3 * i + 1];
        e[3] = tv_[3 * i + 2];
    }
}

long long Decimator::FanTriangles(const std::vector<int>& faceEntries, int numFaces, int numFaceEntries) {
    const long long size = std::min<long long>(numFaceEntries, (long long)faceEntries.size());
    long long pos = 0, count = 0;
    for (int f = 0; f < numFaces && pos < size; ++f) {
        const int n = faceEntries[size_t(pos)];
        if (n < 0 || pos + 1 + n > size) break;
        if (n >= 3) count += n - 2;
        pos += 1 + n;
    }
    return count;
}

bool Decimator::Reduce(const GraphicData& data, float errorBound, const std::atomic<bool>* abort, MeshRecord& out,
                       int minTriangles) {
    out.clear();
    auto stop = [&] { return abort && abort->load(std::memory_order_relaxed); };
    try {
        const int nv = data.numVertices;
        if (nv <= 0 || data.vertexCoords.size() < size_t(nv) * 3) return false;
        const long long fan = FanTriangles(data.faceEntries, data.numFaces, data.numFaceEntries);
        if (fan <= 0 || fan > INT_MAX) return false;
        float scale = 0.0f;
        if (!data.boundsEmpty())
            for (int a = 0; a < 3; ++a) scale = std::max(scale, data.bounds[2 * a + 1] - data.bounds[2 * a]);

        Decimator dec(nv, static_cast<int>(fan), scale, abort);
        const bool values = data.vertexColours.size() == size_t(nv);
        for (int v = 0; v < nv; ++v) dec.addVertex(&data.vertexCoords[3 * size_t(v)], values ? data.vertexColours[size_t(v)] : -1.0f);
        if (stop()) return false;

        const long long size = std::min<long long>(data.numFaceEntries, (long long)data.faceEntries.size());
        long long pos = 0;
        for (int f = 0; f < data.numFaces && pos < size; ++f) {
            if ((f & kPollMask) == 0 && stop()) return false;
            const int n = data.faceEntries[size_t(pos)];
            if (n < 0 || pos + 1 + n > size) break;
            const int* idx = &data.faceEntries[size_t(pos) + 1];
            for (int k = 0; k + 2 < n; ++k) dec.addTriangle(idx[0], idx[k + 1], idx[k + 2]);
            pos += 1 + n;
        }
        if (stop() || !dec.decimate(errorBound, minTriangles) || !dec.compact()) return false;

        MeshRecord mesh;
        dec.copyTo(mesh, values);
        if (stop()) return false;
        GraphicData::ComputeFaceNormals(mesh.vertexCoords.data(), mesh.numVertices, mesh.faceEntries, mesh.numFaces,
                                        mesh.numFaceEntries, mesh.faceNormals);
        GraphicData::BuildAdjacency(mesh.numVertices, mesh.faceEntries, mesh.numFaces, mesh.vertexFaceStart,
                                    mesh.vertexFaces);
        if (stop()) return false;
        out = std::move(mesh);
        return true;
    } catch (const std::bad_alloc&) {
        out.clear();
        return false;
    }
}
