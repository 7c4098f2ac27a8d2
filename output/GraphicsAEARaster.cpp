/*
 * A software rasterizer that draws into one of two stores chosen at construction. The fragment
 * store keeps, for each pixel, a record of colour and depth plus a linked chain of translucent
 * fragments; these live in chunked pools addressed by 32-bit indices, with 0 meaning none. The RGB
 * store is a plain byte buffer, used when VIEWER_BSP is set. Triangles are scan-converted into row
 * spans, while points and wide lines become pixels or triangles, all reaching writePixel or the
 * span fast path. Bands lets threads draw interleaved row groups at once using per-thread fragment
 * blocks, and readPixels composites each pixel's chain over its record.
 */
#include "output/GraphicsAEARaster.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <new>
#include <string>
#include <thread>

#include "platform/MessageSink.h"

namespace {

// Interpolated quantities of scan conversion, in this order.
enum Quantity { QX = 0, QZ, QR, QG, QB, QS, QT, QCount };

// Rounds halves upward through floor(v + 0.5): 2.5 gives 3 and -2.5 gives -2.
inline int roundToInt(double v) { return static_cast<int>(std::floor(v + 0.5)); }

// Maps 0..1 to 0..255 with rounding and saturation, so 0.5 gives 128.0 and then 128. A NaN fails
// the v > 0 test and yields 0.
inline unsigned char toByte(float c) {
    const float v = 255.0f * c + 0.5f;
    if (!(v > 0.0f)) return 0;
    return v >= 255.0f ? 255 : static_cast<unsigned char>(v);
}

// One texture coordinate to texel indices for bilinear filtering.
void linearIndices(float s, int size, unsigned wrap, int& i0, int& i1, float& f) {
    double u = double(s) * size;
    if (wrap == aegl::CLAMP) u = std::clamp(u, 0.0, double(size));
    u -= 0.5;
    const double fl = std::floor(u);
    f = static_cast<float>(u - fl);
    i0 = static_cast<int>(fl);
    i1 = i0 + 1;
    if (wrap == aegl::REPEAT) {
        // For power-of-two sizes the mask also wraps negatives, since -1 & 3 is 3. Other sizes
        // need the double modulo to end up non-negative.
        if ((size & (size - 1)) == 0) {
            i0 &= size - 1;
            i1 &= size - 1;
        } else {
            i0 = ((i0 % size) + size) % size;
            i1 = ((i1 % size) + size) % size;
        }
    }
    // Catches indices still outside 0..size-1, for any wrap mode other than REPEAT. Under REPEAT
    // it also covers anything the wrapping left out of range.
    auto fix = [&](int& i) {
        if (i < 0) i = wrap == aegl::REPEAT ? size - 1 : 0;
        if (i >= size) i = wrap == aegl::REPEAT ? 0 : size - 1;
    };
    fix(i0);
    fix(i1);
}

// Nearest-texel index. For example, s = 0.6 with size 4 gives 2. REPEAT wraps the truncated index
// like linearIndices does. Any other mode pins s below 0 to the first texel and s of 1 or more to
// the last.
int nearestIndex(float s, int size, unsigned wrap) {
    if (wrap == aegl::REPEAT) {
        int i = static_cast<int>(double(s) * size);
        if (s < 0.0f) i -= 1;
        if ((size & (size - 1)) == 0) return i & (size - 1);
        return ((i % size) + size) % size;
    }
    if (s < 0.0f) return 0;
    if (s >= 1.0f) return size - 1;
    return std::min(size - 1, static_cast<int>(double(s) * size));
}

// Writes RGBA in 0..1 into out. Bilinear filtering is used when either filter is LINEAR; the four
// weights (1-f)(1-g), f(1-g), (1-f)g and fg sum to 1. The index helpers keep every texel address
// inside the W by H grid.
void sampleTexture(const WinTexture& tex, float s, float t, float out[4]) {
    const int W = tex.width, H = tex.height;
    const unsigned char* px = tex.rgba.data();
    if (tex.minFilter == aegl::LINEAR || tex.magFilter == aegl::LINEAR) {
        int i0, i1, j0, j1;
        float f, g;
        linearIndices(s, W, tex.wrapS, i0, i1, f);
        linearIndices(t, H, tex.wrapT, j0, j1, g);
        const unsigned char* a = px + 4 * (size_t(j0) * W + i0);
        const unsigned char* b = px + 4 * (size_t(j0) * W + i1);
        const unsigned char* c = px + 4 * (size_t(j1) * W + i0);
        const unsigned char* d = px + 4 * (size_t(j1) * W + i1);
        const float wa = (1 - f) * (1 - g), wb = f * (1 - g), wc = (1 - f) * g, wd = f * g;
        for (int k = 0; k < 4; ++k) out[k] = (wa * a[k] + wb * b[k] + wc * c[k] + wd * d[k]) / 255.0f;
        return;
    }
    const int i = nearestIndex(s, W, tex.wrapS), j = nearestIndex(t, H, tex.wrapT);
    const unsigned char* p = px + 4 * (size_t(j) * W + i);
    for (int k = 0; k < 4; ++k) out[k] = p[k] / 255.0f;
}

// Rows are dealt out to the bands in groups (GraphicsAEA::kBandRowBits).
constexpr int kBandRowBits = GraphicsAEA::kBandRowBits;
// The band the calling thread draws; one band (all rows) unless it is one
// of the threads of GraphicsAEA's face loop.
thread_local int tBand = 0;
// Together with tBand, the defaults make ownsRow accept every row, so drawing outside the band
// loop is unaffected.
thread_local int tBands = 1;

// The fragments a band thread holds while the bands draw at once: free
// indices taken from the shared pool a block at a time (and those it freed
// itself), and how many it took into use.  Given back when the band is
// drawn.
struct BandFragments {
    std::vector<std::uint32_t> free;
    long used = 0;
};
// Thread-local, so band threads take and free fragments without touching the shared free list
// except to refill or give back.
thread_local BandFragments tFragments;
// How many indices a band thread takes from the shared pool per lock, so the mutex is held rarely.
constexpr int kFragmentBlock = 64;

// Rows form groups of 2^kBandRowBits consecutive rows, and group g belongs to band g % tBands.
// With 4 bands, groups 0, 4, 8 and so on go to band 0.
inline bool ownsRow(int row) {
    return tBands == 1 || (static_cast<unsigned>(row) >> kBandRowBits) % static_cast<unsigned>(tBands) ==
                              static_cast<unsigned>(tBand);
}

// Whether any row of r0 .. r1-1 (not negative) belongs to the band.
inline bool ownsAnyRow(int r0, int r1) {
    if (tBands == 1) return true;
    if (r0 >= r1) return false;
    const int g0 = r0 >> kBandRowBits, g1 = (r1 - 1) >> kBandRowBits;
    // A run of at least tBands consecutive groups covers every residue, so every band owns one of
    // them.
    if (g1 - g0 + 1 >= tBands) return true;
    for (int g = g0; g <= g1; ++g)
        if (g % tBands == tBand) return true;
    return false;
}

}  // namespace

// ---- store ------------------------------------------------------------------------

unsigned long long GraphicsAEARaster::AvailableMemory() {
    // Reads /proc/meminfo as key, value, unit triples and converts MemAvailable from kB to bytes.
    // A line without a unit makes the read fail and ends the loop. The sysconf product of free
    // pages and page size is the fallback, and 4 GiB the last resort.
    std::ifstream in("/proc/meminfo");
    std::string key;
    unsigned long long value = 0;
    std::string unit;
    while (in >> key >> value >> unit) {
        if (key == "MemAvailable:") return value * 1024ull;
    }
    const long pages = sysconf(_SC_AVPHYS_PAGES), page = sysconf(_SC_PAGESIZE);
    if (pages > 0 && page > 0) return static_cast<unsigned long long>(pages) * static_cast<unsigned long long>(page);
    return 1ull << 32;
}

// Returns 0 for no usable size: non-positive sides, or more than INT_MAX pixels. When
// depthOrdering is true, as the constructor passes it for the RGB store, each pixel takes 3 bytes;
// otherwise it takes kRecordBytes.
unsigned long long GraphicsAEARaster::StoreBytes(int width, int height, bool depthOrdering) {
    if (width <= 0 || height <= 0) return 0;
    const unsigned long long pixels = static_cast<unsigned long long>(width) * static_cast<unsigned long long>(height);
    if (pixels > static_cast<unsigned long long>(INT_MAX)) return 0;
    return pixels * (depthOrdering ? 3ull : static_cast<unsigned long long>(kRecordBytes));
}

// Succeeds only for a non-zero size within available memory. The message reports sizes in MB
// through >> 20.
bool GraphicsAEARaster::StoreFits(int width, int height, bool depthOrdering, std::string* message) {
    const unsigned long long bytes = StoreBytes(width, height, depthOrdering);
    const unsigned long long available = AvailableMemory();
    if (bytes > 0 && bytes <= available) return true;
    if (message) {
        char text[256];
        if (bytes == 0)
            std::snprintf(text, sizeof(text), "ERROR in GraphicsAEARaster: an image of %d x %d pixels cannot be rendered\n",
                          width, height);
        else
            std::snprintf(text, sizeof(text),
                          "ERROR in GraphicsAEARaster: an image of %d x %d pixels needs %llu MB, more than the %llu MB "
                          "of memory available\n",
                          width, height, bytes >> 20, available >> 20);
        *message = text;
    }
    return false;
}

// Uses the fragment store unless VIEWER_BSP is set. If the size check or allocation fails, usable
// stays false and every drawing call returns early. The fragment limit lets translucent fragments
// use half the memory left after the records, capped below UINT32_MAX so every index fits in 32
// bits.
GraphicsAEARaster::GraphicsAEARaster(Graphics* from, int width, int height, float tolerance, int multiplier,
                                     bool reverse, int colourMode)
    : GraphicsAEA(from, width, height, multiplier, reverse, colourMode) {
    if (tolerance > 0.0f) toleranceFactor = tolerance;
    fragmentMode = std::getenv("VIEWER_BSP") == nullptr;
    usable = false;
    std::string message;
    if (!StoreFits(width, height, !fragmentMode, &message)) {
        platform::ShowMessage(platform::MessageIcon::Error, message);
        return;
    }
    const size_t n = size_t(width) * size_t(height);
    if (fragmentMode) {
        records_.reset(new (std::nothrow) Fragment[n]);
        if (!records_) return;
        // Translucent fragments may take what is left, at most half of it.
        const unsigned long long left = AvailableMemory();
        fragmentLimit = static_cast<size_t>(std::min<unsigned long long>(UINT32_MAX - 1u, left / 2 / kRecordBytes));
    } else {
        rgb_.reset(new (std::nothrow) unsigned char[3 * n]);
        if (!rgb_) return;
    }
    usable = true;
    // Only the fragment store is handed to GraphicsAEA for band drawing.
    if (fragmentMode) bandDrawer_ = &bands_;
    int box[4] = {0, 0, width, height};
    // The scissor is swapped for the whole image so the first clear covers every pixel, then the
    // caller's scissor is swapped back.
    std::swap(box, scissor_);
    clearBuffers(aegl::COLOR_BUFFER_BIT | aegl::DEPTH_BUFFER_BIT);
    std::swap(box, scissor_);
}

GraphicsAEARaster::~GraphicsAEARaster() = default;

// Returns 0 when the fragment limit is reached, the 32-bit index space runs out, or memory fails.
// Freed indices are reused first. Otherwise a fresh index comes from chunk nextFresh_ >>
// kChunkBits, and a chunk is added when the fresh index crosses into one that does not exist yet.
std::uint32_t GraphicsAEARaster::allocateFragment() {
    if (lockFragments_) return allocateInBand();
    if (fragmentLimit && fragmentsUsed_ >= fragmentLimit) return 0;
    std::uint32_t index;
    if (freeList_) {
        index = freeList_;
        freeList_ = fragment(index).next;
    } else {
        if (nextFresh_ == 0) nextFresh_ = 1;  // index 0 means "none"
        const size_t chunk = nextFresh_ >> kChunkBits;
        if (chunk >= chunks_.size()) {
            if (nextFresh_ >= UINT32_MAX - (1u << kChunkBits)) return 0;
            std::unique_ptr<Fragment[]> block(new (std::nothrow) Fragment[size_t(1) << kChunkBits]);
            if (!block) return 0;
            try {
                chunks_.push_back(std::move(block));
            } catch (const std::bad_alloc&) {
                return 0;
            }
        }
        index = nextFresh_++;
    }
    ++fragmentsUsed_;
    return index;
}

// Threads the chain onto the shared free list one fragment at a time, reusing each next link, and
// lowers the used count per fragment.
void GraphicsAEARaster::freeChain(std::uint32_t first) {
    if (lockFragments_) {
        freeInBand(first);
        return;
    }
    while (first) {
        Fragment& f = fragment(first);
        const std::uint32_t next = f.next;
        f.next = freeList_;
        freeList_ = first;
        --fragmentsUsed_;
        first = next;
    }
}

// The fragment limit is not looked at here: a batch is drawn in bands only
// when its fragments cannot reach it (Bands::admitBatch).
std::uint32_t GraphicsAEARaster::allocateInBand() {
    // Refills the thread's block under the mutex. Chunks are added only while chunks_ has spare
    // capacity, which beginBands reserved, so the table never reallocates under other readers.
    // Usage is counted per thread and folded into fragmentsUsed_ by returnBandFragments.
    BandFragments& mine = tFragments;
    if (mine.free.empty()) {
        std::lock_guard<std::mutex> lock(fragmentMutex_);
        try {
            mine.free.reserve(kFragmentBlock);
        } catch (const std::bad_alloc&) {
            return 0;
        }
        for (int i = 0; i < kFragmentBlock; ++i) {
            std::uint32_t index;
            if (freeList_) {
                index = freeList_;
                freeList_ = fragment(index).next;
            } else {
                if (nextFresh_ == 0) nextFresh_ = 1;
                if ((nextFresh_ >> kChunkBits) >= chunks_.size()) {
                    if (nextFresh_ >= UINT32_MAX - (1u << kChunkBits) || chunks_.size() == chunks_.capacity()) break;
                    std::unique_ptr<Fragment[]> block(new (std::nothrow) Fragment[size_t(1) << kChunkBits]);
                    if (!block) break;
                    chunks_.push_back(std::move(block));  // within the reserved room: no throw, no move
                }
                index = nextFresh_++;
            }
            mine.free.push_back(index);
        }
        if (mine.free.empty()) return 0;
    }
    const std::uint32_t index = mine.free.back();
    mine.free.pop_back();
    ++mine.used;
    return index;
}

// Keeps freed indices in the thread's own list, falling back to the shared list under the lock
// when that list cannot grow. used may drop below zero when the chain was taken outside this
// thread, which is why it is signed.
void GraphicsAEARaster::freeInBand(std::uint32_t first) {
    BandFragments& mine = tFragments;
    while (first) {
        const std::uint32_t next = fragment(first).next;
        try {
            mine.free.push_back(first);
        } catch (const std::bad_alloc&) {
            std::lock_guard<std::mutex> lock(fragmentMutex_);
            fragment(first).next = freeList_;
            freeList_ = first;
        }
        --mine.used;
        first = next;
    }
}

// Gives every locally held index back to the shared free list and adds the net count, which may be
// negative, to fragmentsUsed_ through signed arithmetic.
void GraphicsAEARaster::returnBandFragments() {
    BandFragments& mine = tFragments;
    if (mine.free.empty() && mine.used == 0) return;
    std::lock_guard<std::mutex> lock(fragmentMutex_);
    for (std::uint32_t index : mine.free) {
        fragment(index).next = freeList_;
        freeList_ = index;
    }
    fragmentsUsed_ = static_cast<std::size_t>(static_cast<long>(fragmentsUsed_) + mine.used);
    mine.free.clear();
    mine.used = 0;
}

// Null outside the image or when the RGB store is in use.
const GraphicsAEARaster::Fragment* GraphicsAEARaster::record(int x, int y) const {
    if (!records_ || x < 0 || y < 0 || x >= imageWidth || y >= imageHeight) return nullptr;
    return &records_[size_t(y) * size_t(imageWidth) + size_t(x)];
}

// Counts only the translucent chain, so an opaque-only pixel or an out-of-range one gives 0.
int GraphicsAEARaster::fragmentCount(int x, int y) const {
    const Fragment* p = record(x, y);
    int n = 0;
    for (std::uint32_t i = p ? p->next : 0; i; i = fragment(i).next) ++n;
    return n;
}

// ---- the seven operations -------------------------------------------------------------------

void GraphicsAEARaster::clearBuffers(unsigned) {
    // The mask is ignored: colour and depth are both cleared, only inside the scissor box clipped
    // to the image.
    if (!usable) return;
    const int x0 = std::max(0, scissor_[0]), y0 = std::max(0, scissor_[1]);
    const int x1 = std::min(imageWidth, scissor_[0] + scissor_[2]), y1 = std::min(imageHeight, scissor_[1] + scissor_[3]);
    unsigned char c[3];
    // Scales by 256 and caps at 255, so 1.0 gives 255 and 0.5 gives 128.
    for (int i = 0; i < 3; ++i) c[i] = static_cast<unsigned char>(std::min(255, static_cast<int>(256.0f * clearColour_[i])));
    for (int y = y0; y < y1; ++y) {
        if (records_) {
            Fragment* row = &records_[size_t(y) * size_t(imageWidth)];
            for (int x = x0; x < x1; ++x) {
                Fragment& p = row[x];
                // A zero nextFresh_ means no fragment index was ever handed out, so no chain can
                // exist to free.
                if (p.next && nextFresh_) freeChain(p.next);
                p.depth = 1.0f;
                p.rgba[0] = c[0];
                p.rgba[1] = c[1];
                p.rgba[2] = c[2];
                p.rgba[3] = 255;
                p.next = 0;
            }
        } else {
            unsigned char* row = &rgb_[3 * size_t(y) * size_t(imageWidth)];
            for (int x = x0; x < x1; ++x) std::memcpy(row + 3 * x, c, 3);
        }
    }
}

// For example, x = -5 and width 20 on a 10-wide image give columns 0..10. A negative width or
// height becomes an empty region.
void GraphicsAEARaster::setPixelRegion(int x, int y, int width, int height) {
    // Never beyond the image.
    const int x0 = std::clamp(x, 0, imageWidth), y0 = std::clamp(y, 0, imageHeight);
    const int x1 = std::clamp(x + std::max(0, width), 0, imageWidth);
    const int y1 = std::clamp(y + std::max(0, height), 0, imageHeight);
    GraphicsAEA::setPixelRegion(x0, y0, x1 - x0, y1 - y0);
}

// Flat triangles draw nothing in this rasterizer; only shaded triangles are scan-converted.
void GraphicsAEARaster::fillFlatTriangle(const WinVertex&, const WinVertex&, const WinVertex&, const float[4]) {}

// The chain runs from the record towards nearer fragments, so depths decrease along it. The new
// fragment goes before the first fragment nearer than itself. For an opaque fragment, suppose the
// record is at 0.9 and the chain holds 0.7 and 0.4. A new one at 0.5 passes 0.7, stops at 0.4,
// frees 0.7, and becomes the record at 0.5 followed by 0.4.
void GraphicsAEARaster::insertFragment(Fragment& pixel, const unsigned char rgba[4], float depth, bool hasDepth) {
    const bool opaque = rgba[3] == 255;
    // The record holds the farthest opaque surface: anything behind it is
    // hidden.
    if (hasDepth && depth > pixel.depth) return;
    // Walk towards nearer fragments while the new one is at least as near
    // (a later fragment at equal depth goes in front of an earlier one).
    std::uint32_t* link = &pixel.next;
    float lastDepth = pixel.depth;
    while (*link) {
        Fragment& f = fragment(*link);
        if (hasDepth && depth > f.depth) break;  // f is nearer than the new one
        lastDepth = f.depth;
        link = &f.next;
    }
    // With no depth test the fragment is placed at the end of the chain and given the nearest
    // depth there, so it composites on top in drawing order.
    if (!hasDepth) depth = lastDepth;
    if (opaque) {
        // The new record; whatever lay between it and the next nearer
        // fragment is covered.
        const std::uint32_t keep = *link;
        *link = 0;
        freeChain(pixel.next);
        pixel.next = keep;
        pixel.depth = depth;
        std::memcpy(pixel.rgba, rgba, 4);
        return;
    }
    const std::uint32_t index = allocateFragment();
    // Fragments behind an opaque record were dropped earlier, so a failed allocation loses only
    // this translucent one.
    if (!index) return;  // this fragment only is lost
    Fragment& f = fragment(index);
    f.depth = depth;
    std::memcpy(f.rgba, rgba, 4);
    f.next = *link;
    *link = index;
}

// Clips to the pixel region and the calling band's rows. The RGB store ignores depth and blends
// the colour over what is there by alpha. The fragment store keeps colour as bytes and orders by
// depth.
void GraphicsAEARaster::writePixel(int x, int y, float r, float g, float b, float a, float depth) {
    const int* R = pixelRegion_;
    if (x < R[0] || y < R[1] || x >= R[0] + R[2] || y >= R[1] + R[3] || !usable) return;
    if (!ownsRow(y)) return;
    const size_t at = size_t(y) * size_t(imageWidth) + size_t(x);
    if (records_) {
        const unsigned char rgba[4] = {toByte(r), toByte(g), toByte(b), toByte(a)};
        Fragment& p = records_[at];
        if (rgba[3] == 255 && depthTest_ && !p.next) {
            // The common case: an opaque surface over a pixel without
            // translucent fragments.
            if (depth > p.depth) return;
            p.depth = depth;
            std::memcpy(p.rgba, rgba, 4);
            return;
        }
        insertFragment(p, rgba, depth, depthTest_);
        return;
    }
    unsigned char* p = &rgb_[3 * at];
    const float c[3] = {r, g, b};
    for (int k = 0; k < 3; ++k) {
        if (a < 1.0f) {
            const float v = p[k] * (1.0f - a) + 255.0f * c[k] * a + 0.5f;
            p[k] = static_cast<unsigned char>(std::clamp(v, 0.0f, 255.0f));
        } else {
            p[k] = static_cast<unsigned char>(std::clamp(255.0f * c[k], 0.0f, 255.0f));
        }
    }
}

void GraphicsAEARaster::drawPixels(int width, int height, unsigned format, unsigned type, const unsigned char* rgba) {
    if (!usable || !rgba || width <= 0 || height <= 0) return;
    if (format != aegl::RGBA || type != aegl::UNSIGNED_BYTE) return;
    // The target box is the scissor when scissor testing is on, otherwise the viewport.
    const int* box = scissorTest_ ? scissor_ : viewport_;
    setPixelRegion(box[0], box[1], box[2], box[3]);
    const double origin[3] = {0, 0, 0};
    double win[3] = {0, 0, 0};
    // The raster position is the projected origin plus rasterMove_. Every pixel of the image
    // shares its window depth.
    if (!project(origin, win)) return;
    const int ox = roundToInt(win[0] + rasterMove_[0]), oy = roundToInt(win[1] + rasterMove_[1]);
    const float depth = static_cast<float>(win[2]);
    // Only zoom_[0] is read, and it applies to both axes.
    const float z = zoom_[0] > 0.0f ? zoom_[0] : 1.0f;
    // Destination pixels map to source pixels through an accumulator that
    // advances the source each time it reaches the zoom factor.
    const int right = pixelRegion_[0] + pixelRegion_[2], top = pixelRegion_[1] + pixelRegion_[3];
    float accY = 0.0f;
    int sy = 0;
    // With z = 2, accX reaches 2 every second column, so each source pixel fills two destination
    // pixels. With z = 0.5, each destination column advances the source by two. Rows below the
    // region are not skipped here; writePixel discards them.
    for (int dy = oy; sy < height && dy < top; ++dy) {
        float accX = 0.0f;
        int sx = 0;
        for (int dx = ox; sx < width && dx < right; ++dx) {
            const unsigned char* p = rgba + 4 * (size_t(sy) * size_t(width) + size_t(sx));
            // Fully transparent source pixels leave the target untouched.
            if (p[3] != 0)
                writePixel(dx, dy, p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f, p[3] / 255.0f, depth);
            accX += 1.0f;
            while (accX >= z && sx < width) {
                accX -= z;
                ++sx;
            }
        }
        accY += 1.0f;
        while (accY >= z && sy < height) {
            accY -= z;
            ++sy;
        }
    }
}

// ---- scan conversion --------------------------------------------------------------------------

void GraphicsAEARaster::spanRow(int row, const float* left, const float* right, int count, float alpha,
                                const WinTexture* tex) {
    const float* l = left;
    const float* r = right;
    int xl = roundToInt(l[QX]), xr = roundToInt(r[QX]);
    if (xl > xr) {
        std::swap(l, r);
        std::swap(xl, xr);
    }
    // A span whose ends round to the same column covers no pixel; returning here also avoids
    // dividing by zero.
    if (xl == xr) return;
    const float inv = 1.0f / float(xr - xl);
    float step[QCount], v[QCount];
    for (int k = 1; k < count; ++k) {
        step[k] = (r[k] - l[k]) * inv;
        v[k] = l[k];
    }
    const int x0 = std::max(xl, pixelRegion_[0]);
    const int x1 = std::min(xr, pixelRegion_[0] + pixelRegion_[2]);
    if (x0 >= x1) return;
    // Moves the start values to the first column inside the region.
    if (x0 > xl)
        for (int k = 1; k < count; ++k) v[k] += step[k] * float(x0 - xl);
    if (!tex && records_) {
        // Untextured spans into the fragment store: what writePixel does,
        // without its region test (the callers keep rows and columns inside
        // the region) and with the alpha byte made once.
        const unsigned char a = toByte(alpha);
        // Opaque spans with depth testing take the same short path writePixel uses for pixels
        // without translucent fragments.
        const bool plain = a == 255 && depthTest_;
        Fragment* line = &records_[size_t(row) * size_t(imageWidth)];
        float z = v[QZ], cr = v[QR], cg = v[QG], cb = v[QB];
        const float dz = step[QZ], dr = step[QR], dg = step[QG], db = step[QB];
        for (int x = x0; x < x1; ++x, z += dz, cr += dr, cg += dg, cb += db) {
            const unsigned char rgba[4] = {toByte(cr), toByte(cg), toByte(cb), a};
            Fragment& p = line[x];
            if (plain && !p.next) {
                if (z > p.depth) continue;
                p.depth = z;
                std::memcpy(p.rgba, rgba, 4);
                continue;
            }
            insertFragment(p, rgba, z, depthTest_);
        }
        return;
    }
    for (int x = x0; x < x1; ++x) {
        float c[3] = {v[QR], v[QG], v[QB]};
        if (tex) {
            float texel[4];
            sampleTexture(*tex, v[QS], v[QT], texel);
            // DECAL blends the texel over the vertex colour by the texel's alpha. Any other mode
            // multiplies the RGB channels, and texel alpha does not reach the pixel.
            if (tex->envMode == aegl::DECAL) {
                for (int k = 0; k < 3; ++k) c[k] = texel[3] * texel[k] + (1.0f - texel[3]) * c[k];
            } else {
                for (int k = 0; k < 3; ++k) c[k] *= texel[k];
            }
        }
        writePixel(x, row, c[0], c[1], c[2], alpha, v[QZ]);
        for (int k = 1; k < count; ++k) v[k] += step[k];
    }
}

// Only the first vertex's texture is used, and only if it has texels. After sorting by y then x, T
// is the top vertex, and its alpha applies to the whole triangle. Rows run from round(T.y) up to
// but not including round(B.y), clipped to the region and the band's rows.
void GraphicsAEARaster::drawShadedTriangle(const WinVertex& a, const WinVertex& b, const WinVertex& c) {
    if (!usable) return;
    const WinTexture* tex = a.texture && a.texture->hasTexels() ? a.texture : nullptr;
    const WinVertex* v[3] = {&a, &b, &c};
    std::sort(v, v + 3, [](const WinVertex* p, const WinVertex* q) {
        return p->y < q->y || (p->y == q->y && p->x < q->x);
    });
    const WinVertex& T = *v[0];
    const WinVertex& M = *v[1];
    const WinVertex& B = *v[2];
    const int firstRow = roundToInt(T.y), endRow = roundToInt(B.y), middleRow = roundToInt(M.y);
    if (firstRow == endRow) return;
    const int r0 = std::max(firstRow, pixelRegion_[1]);
    const int r1 = std::min(endRow, pixelRegion_[1] + pixelRegion_[3]);
    if (!ownsAnyRow(r0, r1)) return;
    const int count = tex ? QCount : QS;
    auto load = [count](const WinVertex& p, float out[QCount]) {
        out[QX] = p.x;
        out[QZ] = p.z;
        out[QR] = p.colour[0];
        out[QG] = p.colour[1];
        out[QB] = p.colour[2];
        if (count > QS) {
            out[QS] = p.s;
            out[QT] = p.t;
        }
    };
    float qt[QCount], qm[QCount], qb[QCount];
    load(T, qt);
    load(M, qm);
    load(B, qb);
    // Slopes per row of the three edges.
    float sTM[QCount], sMB[QCount], sTB[QCount];
    // A zero height makes that edge's slopes zero instead of dividing by zero.
    const float hTM = M.y - T.y, hMB = B.y - M.y, hTB = B.y - T.y;
    for (int k = 0; k < count; ++k) {
        sTM[k] = hTM != 0.0f ? (qm[k] - qt[k]) / hTM : 0.0f;
        sMB[k] = hMB != 0.0f ? (qb[k] - qm[k]) / hMB : 0.0f;
        sTB[k] = hTB != 0.0f ? (qb[k] - qt[k]) / hTB : 0.0f;
    }
    const float alpha = T.colour[3];
    float e1[QCount], e2[QCount];
    for (int row = r0; row < r1; ++row) {
        if (!ownsRow(row)) continue;
        const float centre = float(row) + 0.5f;
        const float dTB = centre - T.y;
        for (int k = 0; k < count; ++k) e2[k] = qt[k] + dTB * sTB[k];
        // Edges are sampled at row centres, with e2 on the long edge T to B. For T.y = 0.2, M.y =
        // 3.7 and B.y = 6.1, rows 0..5 are drawn: rows 0..3 take the T to M edge and rows 4..5 the
        // M to B edge. Row 0 is sampled 0.3 below T.
        if (row < middleRow) {
            const float d = centre - T.y;
            for (int k = 0; k < count; ++k) e1[k] = qt[k] + d * sTM[k];
        } else {
            const float d = centre - M.y;
            for (int k = 0; k < count; ++k) e1[k] = qm[k] + d * sMB[k];
        }
        spanRow(row, e1, e2, count, alpha, tex);
    }
}

// The side n is size times lineWidthMultiplier, rounded. For n = 4 around column 10, the square
// covers columns 8..11. At n of 1 or less, a single pixel is written.
void GraphicsAEARaster::drawWidePoint(float size, const WinVertex& v) {
    const int n = static_cast<int>(size * float(lineWidthMultiplier) + 0.5f);
    const int cx = roundToInt(v.x), cy = roundToInt(v.y);
    if (n > 1) {
        const int x0 = cx - n / 2, y0 = cy - n / 2;
        for (int y = y0; y < y0 + n; ++y)
            for (int x = x0; x < x0 + n; ++x)
                writePixel(x, y, v.colour[0], v.colour[1], v.colour[2], v.colour[3], v.z);
        return;
    }
    writePixel(cx, cy, v.colour[0], v.colour[1], v.colour[2], v.colour[3], v.z);
}

// Wide lines are a quad of two untextured triangles offset n/2 pixels either side along the
// perpendicular, with square caps from drawWidePoint at both ends. A horizontal line of length 10
// with n = 4 gives ox = 0 and oy = -2. Zero-length lines draw only the caps.
void GraphicsAEARaster::drawWideLine(float width, const WinVertex& a, const WinVertex& b) {
    const int n = static_cast<int>(width * float(lineWidthMultiplier) + 0.5f);
    if (n > 1) {
        drawWidePoint(width, a);
        const double dx = double(b.x) - a.x, dy = double(b.y) - a.y;
        const double d = std::sqrt(dx * dx + dy * dy);
        if (d > 0.0) {
            const float ox = static_cast<float>(n * dy / (2 * d)), oy = static_cast<float>(n * -dx / (2 * d));
            auto moved = [](const WinVertex& p, float sx, float sy) {
                WinVertex q = p;
                q.x += sx;
                q.y += sy;
                q.texture = nullptr;
                return q;
            };
            const WinVertex am = moved(a, -ox, -oy), ap = moved(a, ox, oy), bm = moved(b, -ox, -oy),
                            bp = moved(b, ox, oy);
            drawShadedTriangle(am, ap, bp);
            drawShadedTriangle(am, bm, bp);
        }
        drawWidePoint(width, b);
        return;
    }
    // Thin lines: one pixel per column (x-major) or per row (y-major).
    const WinVertex* p = &a;
    const WinVertex* q = &b;
    // Orders the ends by y, then x, so the y-major loop runs from the lower end upwards.
    if (q->y < p->y || (q->y == p->y && q->x < p->x)) std::swap(p, q);
    const float alpha = a.colour[3];
    const int px = roundToInt(p->x), py = roundToInt(p->y), qx = roundToInt(q->x), qy = roundToInt(q->y);
    auto at = [&](double t, float out[4]) {
        for (int k = 0; k < 3; ++k) out[k] = static_cast<float>(p->colour[k] + (q->colour[k] - p->colour[k]) * t);
        out[3] = static_cast<float>(p->z + (q->z - p->z) * t);
    };
    // Picks x-major when the rounded horizontal extent is larger. That branch reorders the ends by
    // x and writes one pixel per column, from round(x0) up to but not including round(x1).
    if (std::abs(qx - px) > std::abs(qy - py)) {
        if (q->x < p->x) std::swap(p, q);
        const double x0 = p->x, x1 = q->x, len = x1 - x0;
        const double dydx = len != 0.0 ? (double(q->y) - p->y) / len : 0.0;
        const double dzdx = len != 0.0 ? (double(q->z) - p->z) / len : 0.0;
        const int c0 = std::max(roundToInt(x0), pixelRegion_[0]);
        const int c1 = std::min(roundToInt(x1), pixelRegion_[0] + pixelRegion_[2]);
        for (int x = c0; x < c1; ++x) {
            const double t = len != 0.0 ? std::clamp((x + 0.5 - x0) / len, 0.0, 1.0) : 0.0;
            // The row whose centre is nearest the line at the column centre.
            const double y = p->y + (x + 0.5 - x0) * dydx;
            const int row = static_cast<int>(std::floor(y));
            float c[4];
            at(t, c);
            // The depth correction is clamped to zero or less, so it can only bring a pixel
            // nearer, never push it behind the line's own depth.
            const double lift = std::min(0.0, (row + 0.5 - y) * dzdx);
            writePixel(x, row, c[0], c[1], c[2], alpha, static_cast<float>(c[3] + lift));
        }
        return;
    }
    const double y0 = p->y, y1 = q->y, len = y1 - y0;
    const double dxdy = len != 0.0 ? (double(q->x) - p->x) / len : 0.0;
    const int r0 = std::max(roundToInt(y0), pixelRegion_[1]);
    const int r1 = std::min(roundToInt(y1), pixelRegion_[1] + pixelRegion_[3]);
    for (int y = r0; y < r1; ++y) {
        const double t = len != 0.0 ? std::clamp((y + 0.5 - y0) / len, 0.0, 1.0) : 0.0;
        // One pixel per row, in the column holding the line's x at the row centre. The depth is
        // interpolated without a correction.
        const int col = static_cast<int>(std::floor(p->x + (y + 0.5 - y0) * dxdy));
        float c[4];
        at(t, c);
        writePixel(col, y, c[0], c[1], c[2], alpha, c[3]);
    }
}

// ---- bands ----------------------------------------------------------------------------------

bool GraphicsAEARaster::Bands::beginBands() {
    // Bands read the chunk table while others append to it: it must never
    // move, so it gets room for every chunk there can be.
    constexpr size_t kMaxChunks = (size_t(UINT32_MAX) >> kChunkBits) + 1;
    try {
        // Capacity for every chunk a 32-bit index can address. If that reservation fails, bands
        // are not started.
        if (r_.chunks_.capacity() < kMaxChunks) r_.chunks_.reserve(kMaxChunks);
    } catch (const std::bad_alloc&) {
        return false;
    }
    restartAdmission();
    // From here on, fragment allocation and freeing go through the per-thread blocks.
    r_.lockFragments_ = true;
    return true;
}

void GraphicsAEARaster::Bands::restartAdmission() {
    // Admission estimates start from the store's actual counts at this point.
    used_ = double(r_.fragmentsUsed_);
    fresh_ = double(r_.nextFresh_);
}

// At most one translucent fragment per pixel a shape that is not opaque may
// touch.
double GraphicsAEARaster::Bands::batchCost(const std::vector<Shape>& list) const {
    double cost = 0.0;
    for (const Shape& s : list) {
        bool opaque = true;
        for (int i = 0; i < s.count(); ++i) opaque = opaque && s.v[i].colour[3] >= 1.0f;
        if (opaque) continue;
        float x0 = s.v[0].x, x1 = x0, y0 = s.v[0].y, y1 = y0;
        for (int i = 1; i < s.count(); ++i) {
            x0 = std::min(x0, s.v[i].x), x1 = std::max(x1, s.v[i].x);
            y0 = std::min(y0, s.v[i].y), y1 = std::max(y1, s.v[i].y);
        }
        const double pad = s.kind == SHAPE_TRIANGLE ? 2.0 : 2.0 + std::ceil(double(s.size) * r_.lineWidthMultiplier);
        cost += (double(x1) - x0 + 2 * pad + 1) * (double(y1) - y0 + 2 * pad + 1);
    }
    return cost;
}

// When the fragments of the batches drawing at once could reach the limit,
// which ones are lost would depend on the bands' timing.
bool GraphicsAEARaster::Bands::admitBatch(double cost) {
    // Batches needing no fragments are always admitted. Others raise the running estimates, and
    // are refused if those would reach the fragment limit or come within two chunks of the 32-bit
    // index space.
    if (cost <= 0.0) return true;
    if (r_.fragmentLimit && used_ + cost >= double(r_.fragmentLimit)) return false;
    if (fresh_ + cost >= double(UINT32_MAX - (2u << kChunkBits))) return false;
    used_ += cost;
    fresh_ += cost;
    return true;
}

// Sets the calling thread's band before drawing and restores all-rows afterwards. When picks is
// present, only the listed shapes of a list are drawn, in the order given.
void GraphicsAEARaster::Bands::drawBand(const BandList* lists, int count, int band, int bands) {
    tBand = band;
    tBands = bands;
    // One band (all rows) draws while nothing else does: the store's own
    // rules, fragment limit included.
    const bool alone = bands == 1 && r_.lockFragments_;
    // A lone band uses the shared allocator for now and turns per-thread blocks back on when it
    // finishes.
    if (alone) r_.lockFragments_ = false;
    auto draw = [this](const Shape& s) {
        if (s.kind == SHAPE_TRIANGLE) r_.drawShadedTriangle(s.v[0], s.v[1], s.v[2]);
        else if (s.kind == SHAPE_SEGMENT) r_.drawWideLine(s.size, s.v[0], s.v[1]);
        else r_.drawWidePoint(s.size, s.v[0]);
    };
    for (int l = 0; l < count; ++l) {
        const std::vector<Shape>& shapes = *lists[l].shapes;
        if (lists[l].picks)
            for (unsigned i : *lists[l].picks) draw(shapes[i]);
        else
            for (const Shape& s : shapes) draw(s);
    }
    tBand = 0;
    tBands = 1;
    if (alone) r_.lockFragments_ = true;
    else if (r_.lockFragments_) r_.returnBandFragments();
}

// ---- the picture ---------------------------------------------------------------------------------

std::vector<unsigned char> GraphicsAEARaster::readPixels() const {
    // Produces 3 bytes per pixel, or an empty vector if the store is unusable or the output cannot
    // be allocated.
    std::vector<unsigned char> out;
    if (!usable) return out;
    const size_t n = size_t(imageWidth) * size_t(imageHeight);
    try {
        out.resize(3 * n);
    } catch (const std::bad_alloc&) {
        return {};
    }
    if (!records_) {
        std::memcpy(out.data(), rgb_.get(), 3 * n);
        return out;
    }
    auto resolve = [&](size_t from, size_t to) {
        for (size_t i = from; i < to; ++i) {
            const Fragment& p = records_[i];
            int c[3] = {p.rgba[0], p.rgba[1], p.rgba[2]};
            for (std::uint32_t f = p.next; f; f = fragment(f).next) {
                const Fragment& t = fragment(f);
                const int a = t.rgba[3];
                // Composites from far to near with integer rounding. For example, black under
                // white at alpha 128 gives (128 × 255 + 127) / 255 = 128.
                for (int k = 0; k < 3; ++k) c[k] = ((255 - a) * c[k] + a * t.rgba[k] + 127) / 255;
            }
            for (int k = 0; k < 3; ++k) out[3 * i + size_t(k)] = static_cast<unsigned char>(c[k]);
        }
    };
    // Every pixel resolves on its own: large images in as many parts as
    // the face loop has threads.
    const int parts = n >= (size_t(1) << 16) ? drawThreadCount() : 1;
    std::vector<std::thread> pool;
    try {
        for (int t = 1; t < parts; ++t) pool.emplace_back(resolve, n * size_t(t) / size_t(parts), n * size_t(t + 1) / size_t(parts));
    } catch (...) {
        // the parts without a thread are resolved below
    }
    // The calling thread resolves part 0. Parts whose thread could not be created are resolved
    // here in turn, and those started on threads are joined before returning.
    const int started = int(pool.size()) + 1;
    resolve(0, n / size_t(parts));
    for (int t = started; t < parts; ++t) resolve(n * size_t(t) / size_t(parts), n * size_t(t + 1) / size_t(parts));
    for (std::thread& th : pool) th.join();
    return out;
}
