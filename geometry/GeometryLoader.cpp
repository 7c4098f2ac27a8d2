// Reading and writing of the geometry items of a GraphicData.
#include "geometry/GeometryLoader.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "geometry/CubeToSphere.h"
#include "geometry/Extruder.h"
#include "geometry/GlyphShapes.h"
#include "geometry/ImageCodecs.h"
#include "geometry/LinkArrayReader.h"
#include "link/LinkStream.h"
#include "platform/MessageSink.h"

using Tok = LinkStream::Tok;

namespace {

// Used only for the latitude and longitude angles of the backdrop sphere.
constexpr double kPi = 3.141592653589793;

// Reports through the platform message sink and returns; the caller goes on loading.
void Error(const std::string& text) { platform::ShowMessage(platform::MessageIcon::Error, text); }

// The text goes into a fixed 160-byte buffer, and snprintf cuts longer text short instead of
// writing past the buffer.
void DroppedWarning(const char* item, long long dropped) {
    char text[160];
    std::snprintf(text, sizeof text, "WARNING in LoadData: %s: %lld element(s) with an index out of range dropped\n",
                  item, dropped);
    platform::ShowMessage(platform::MessageIcon::Warning, text);
}

// ---------------------------------------------------------------- reading

class ItemReader {
public:
    // Holds the stream and the object being filled. Each Read call consumes the payload of one
    // item whose token the caller has already taken from the stream.
    ItemReader(LinkStream& stream, GraphicData& data) : s(stream), d(data) {}

    // Sets known to false only for tokens this switch does not list, so the caller can tell an
    // unknown token from a known item whose payload was short or malformed (a false return with
    // known still true).
    bool Read(int token, bool& known) {
        known = true;
        switch (token) {
        case Tok::VERTICES: return Vertices();
        case Tok::VERTEX_COLOR: return s.ReadFloat(d.vertexColour);
        case Tok::VERTEX_COLORS: return Values(d.numVertices, d.vertexColours);
        case Tok::LINES: return Lines();
        case Tok::LINE_COLOR: return s.ReadFloat(d.lineColour);
        case Tok::LINE_COLORS: return Values(d.numLineSegs, d.lineColours);
        case Tok::FACES: return Faces();
        case Tok::FACE_COLOR: return s.ReadFloat(d.faceColour);
        case Tok::FACE_COLORS: return Values(d.numFaces, d.faceColours);
        case Tok::COLOR_MAP: return ColourMap();
        case Tok::OVERLAY: return Overlay();
        case Tok::TEXTS: return Texts();
        case Tok::LABEL: return Label();
        case Tok::IMAGE: return Image();
        case Tok::TEXTURE: return Texture();
        case Tok::EXTRUDE: return Extrude();
        case Tok::OBJECT: return Object();
        default: known = false; return false;
        }
    }

private:
    LinkStream& s;
    GraphicData& d;

    // Zero or negative counts fail, so every item sized through Count rejects an empty count; for
    // example VERTICES with n = 0 returns false.
    bool Count(int& n) { return s.ReadInt(n) && n > 0; }
    // Counts are passed as 64-bit values, so callers form them as 3LL * n and the product cannot
    // overflow int.
    bool Ints(int64_t count, std::vector<int>& out) { return LinkArrayReader::ReadInts(s, count, out); }
    bool Floats(int64_t count, std::vector<float>& out) { return LinkArrayReader::ReadFloats(s, count, out); }

    // Clears first, so a failed read leaves no vertices rather than the old ones. numVertices is
    // set only after all 3 * n floats have arrived; n = 2 reads 6 floats.
    bool Vertices() {
        int n = 0;
        d.numVertices = 0;
        d.vertexCoords.clear();
        if (!Count(n) || !Floats(3LL * n, d.vertexCoords)) {
            d.vertexCoords.clear();
            return false;
        }
        d.numVertices = n;
        return true;
    }

    // A per-item colour array: its count must equal the item count.
    // Values of elements the item has; in an item without such elements,
    // values of any count (colours alone, for an object loaded before).
    bool Values(int expected, std::vector<float>& out) {
        out.clear();
        int n = 0;
        // An expected count of zero means the elements have not been read yet, so colours that
        // come before their elements are accepted at any positive count. Otherwise the count must
        // match: 4 vertices with 3 colours fails and leaves the array empty.
        if (!Count(n) || (expected != 0 && n != expected)) return false;
        if (!Floats(n, out)) {
            out.clear();
            return false;
        }
        return true;
    }

    // Two vertex indices per segment. They are not range-checked here; CheckLines does that once
    // all items are in.
    bool Lines() {
        int m = 0;
        d.numLineSegs = 0;
        d.lineSegs.clear();
        if (!Count(m) || !Ints(2LL * m, d.lineSegs)) {
            d.lineSegs.clear();
            return false;
        }
        d.numLineSegs = m;
        return true;
    }

    // f counts the faces and e counts the entries. Each face is its corner count followed by that
    // many vertex indices, so a triangle and a quad give f = 2 and e = 9. f is not checked against
    // the entries here.
    bool Faces() {
        int f = 0, e = 0;
        d.numFaces = d.numFaceEntries = 0;
        d.faceEntries.clear();
        if (!Count(f) || !Count(e) || !Ints(e, d.faceEntries)) {
            d.faceEntries.clear();
            return false;
        }
        d.numFaces = f;
        d.numFaceEntries = e;
        return true;
    }

    // Four floats per entry. The map is built in a fresh record, so a failed COLOR_MAP keeps the
    // previous map.
    bool ColourMap() {
        int n = 0;
        auto map = std::make_unique<ColourMapRecord>();
        if (!Count(n) || !Floats(4LL * n, map->entries)) return false;
        map->numEntries = n;
        d.colourMap = std::move(map);
        return true;
    }

    // m segments, each given as two 2-D points (4 floats), plus one colour per segment.
    bool Overlay() {
        int m = 0;
        std::vector<float> pts, colours;
        d.numOverlays = 0;
        d.overlayPoints.clear();
        d.overlayColours.clear();
        d.overlaySegs.clear();
        if (!Count(m) || !Floats(4LL * m, pts) || !Floats(m, colours)) return false;
        d.overlayPoints.resize(size_t(m) * 6);
        d.overlaySegs.resize(size_t(m) * 2);
        // Maps each of the 2m points from the wire's 0..1 range to -1..1 with z = 0, so 0.25
        // becomes -0.5. The identity index list makes segment i join points 2i and 2i+1. SaveData
        // undoes this mapping.
        for (size_t i = 0; i < size_t(m) * 2; ++i) {  // points
            d.overlayPoints[3 * i] = 2 * pts[2 * i] - 1;
            d.overlayPoints[3 * i + 1] = 2 * pts[2 * i + 1] - 1;
            d.overlayPoints[3 * i + 2] = 0;
            d.overlaySegs[i] = int(i);
        }
        d.overlayColours = std::move(colours);
        d.numOverlays = m;
        return true;
    }

    // Stops at the first string that cannot be read and leaves out partly filled.
    bool Strings(int n, std::vector<std::string>& out) {
        out.clear();
        for (int i = 0; i < n; ++i) {
            std::string text;
            if (!s.ReadString(text)) return false;
            out.push_back(std::move(text));
        }
        return true;
    }

    // The record is built aside, so a failed TEXTS leaves the previous texts in place. Fields come
    // in this order: count, font, colour, kind, then per-text positions (3 floats each),
    // alignments, heights, widths, angles and strings.
    bool Texts() {
        int n = 0;
        auto t = std::make_unique<TextsRecord>();
        if (!Count(n) || !s.ReadInt(t->font) || !s.ReadFloat(t->colour) || !s.ReadInt(t->kind) ||
            !Floats(3LL * n, t->positions) || !Ints(n, t->alignments) || !Floats(n, t->heights) ||
            !Floats(n, t->widths) || !Floats(n, t->angles) || !Strings(n, t->strings))
            return false;
        // Any non-zero kind becomes 1, so 7 is stored as 1.
        t->kind = t->kind == 0 ? 0 : 1;
        t->numTexts = n;
        d.texts = std::move(t);
        return true;
    }

    // Layout: position, size and two options, then points, segments, faces and texts. Each of
    // these four sections is preceded by its count, and a zero or negative count skips the
    // section.
    bool Label() {
        auto l = std::make_unique<LabelRecord>();
        std::vector<float> pos;
        if (!Floats(2, pos) || !s.ReadFloat(l->size) || !s.ReadInt(l->options[0]) || !s.ReadInt(l->options[1]))
            return false;
        l->position[0] = pos[0];
        l->position[1] = pos[1];
        l->size *= 2;  // the wire carries half the size
        // A non-zero first option turns on the frame box; the second option is stored as read.
        l->frameBox = l->options[0] != 0;
        int p = 0;
        if (!s.ReadInt(p)) return false;
        if (p > 0) {
            if (!Floats(2LL * p, l->points) || !Floats(p, l->pointValues)) return false;
            l->numPoints = p;
        }
        int segs = 0;
        if (!s.ReadInt(segs)) return false;
        if (segs > 0) {
            if (!Ints(2LL * segs, l->segs) || !Floats(segs, l->segValues)) return false;
            l->numSegs = segs;
        }
        int f = 0;
        if (!s.ReadInt(f)) return false;
        if (f > 0) {
            int e = 0, v = 0;
            if (!Count(e) || !Ints(e, l->faceEntries) || !s.ReadInt(v)) return false;
            // The value count must be 0 (no face values) or equal the face count, so faceValues is
            // always either empty or one value per face.
            if (v != 0 && v != f) return false;
            if (v > 0 && !Floats(v, l->faceValues)) return false;
            l->numFaces = f;
            l->numFaceEntries = e;
        }
        int t = 0;
        if (!s.ReadInt(t)) return false;
        if (t > 0) {
            if (!s.ReadInt(l->textFont) || !s.ReadFloat(l->textSize) || !Floats(2LL * t, l->textPositions) ||
                !Ints(t, l->textAlignments) || !Floats(t, l->textSizes) || !Floats(t, l->textAngles) ||
                !Strings(t, l->textStrings))
                return false;
            l->numTexts = t;
        }
        // Checked before it replaces the current label, so a label is installed only after every
        // section has read and its indices have been checked.
        CheckLabel(*l);
        d.label = std::move(l);
        return true;
    }

    // Segments and faces that name a point the label does not have are
    // dropped (with their values), so drawing never reads past the points.
    static void CheckLabel(LabelRecord& l) {
        // Builds new arrays and swaps them in. Once a face's entry count is negative or runs past
        // the list, the walk cannot find the next face, so every face left counts as dropped.
        long long dropped = 0;
        std::vector<int> segs;
        std::vector<float> segValues;
        for (int i = 0; i < l.numSegs; ++i) {
            const int a = l.segs[size_t(2 * i)], b = l.segs[size_t(2 * i + 1)];
            if (a < 0 || b < 0 || a >= l.numPoints || b >= l.numPoints) {
                ++dropped;
                continue;
            }
            segs.insert(segs.end(), {a, b});
            segValues.push_back(l.segValues[size_t(i)]);
        }
        l.numSegs = int(segValues.size());
        l.segs = std::move(segs);
        l.segValues = std::move(segValues);
        std::vector<int> entries;
        std::vector<float> values;
        size_t pos = 0;
        int kept = 0;
        // Example with 5 points and entries 3,0,1,2, 3,0,1,9 for 3 faces: the first face is kept,
        // the second is dropped (9 >= 5), and the third begins past the list, so 2 are dropped.
        for (int f = 0; f < l.numFaces; ++f) {
            if (pos >= l.faceEntries.size()) {
                dropped += l.numFaces - f;
                break;
            }
            const int n = l.faceEntries[pos];
            if (n < 0 || pos + 1 + size_t(n) > l.faceEntries.size()) {
                dropped += l.numFaces - f;
                break;
            }
            bool ok = true;
            for (int k = 1; k <= n; ++k) {
                const int v = l.faceEntries[pos + size_t(k)];
                if (v < 0 || v >= l.numPoints) ok = false;
            }
            if (ok) {
                entries.insert(entries.end(), l.faceEntries.begin() + long(pos), l.faceEntries.begin() + long(pos) + n + 1);
                if (!l.faceValues.empty()) values.push_back(l.faceValues[size_t(f)]);
                ++kept;
            } else {
                ++dropped;
            }
            pos += size_t(n) + 1;
        }
        l.numFaces = kept;
        l.numFaceEntries = int(entries.size());
        l.faceEntries = std::move(entries);
        l.faceValues = std::move(values);
        if (dropped > 0) DroppedWarning("LABEL", dropped);
    }

    // Reads a positive byte count followed by that many encoded image bytes.
    bool ImageBytes(std::vector<unsigned char>& bytes) {
        int b = 0;
        return Count(b) && LinkArrayReader::ReadBytes(s, b, bytes);
    }

    // The fields are read first; if any is short, the old image stays. Only after that is the old
    // image discarded.
    bool Image() {
        auto img = std::make_unique<ImageRecord>();
        std::vector<float> pos;
        std::vector<int> key;
        std::vector<unsigned char> bytes;
        if (!Floats(2, pos) || !s.ReadFloat(img->scale) || !s.ReadInt(img->placement) ||
            !s.ReadInt(img->colourConversion) || !s.ReadInt(img->alignment) || !Ints(3, key) ||
            !s.ReadFloat(img->transparency) || !ImageBytes(bytes))
            return false;
        img->position[0] = pos[0];
        img->position[1] = pos[1];
        img->position[2] = 0;
        std::copy(key.begin(), key.end(), img->keyColour);
        // The key colour applies only when all three components are non-negative; -1, 0, 0 means
        // no key.
        const bool haveKey = key[0] >= 0 && key[1] >= 0 && key[2] >= 0;
        d.image.reset();
        // A decode failure, or a decoded image the record does not count as present, leaves the
        // object without any image.
        if (!readImage(bytes.data(), bytes.size(), haveKey ? img->keyColour : nullptr, img->transparency, img->width,
                       img->height, img->pixels) ||
            !img->present())
            return false;
        d.image = std::move(img);
        return true;
    }

    bool Texture() {
        auto tex = std::make_unique<TextureRecord>();
        std::vector<float> dir, origin;
        std::vector<unsigned char> bytes;
        if (!Floats(3, dir) || !Floats(2, origin) || !s.ReadFloat(tex->size) || !s.ReadFloat(tex->angle) ||
            !s.ReadInt(tex->kind) || !s.ReadFloat(tex->transparency) || !s.ReadInt(tex->repeat) || !ImageBytes(bytes))
            return false;
        // The length is computed in double and the direction is divided by it, so (0, 3, 4)
        // becomes (0, 0.6, 0.8). A zero or non-finite length keeps the direction as read.
        const double len = std::sqrt(double(dir[0]) * dir[0] + double(dir[1]) * dir[1] + double(dir[2]) * dir[2]);
        for (int i = 0; i < 3; ++i) tex->direction[i] = len > 0 && std::isfinite(len) ? float(dir[i] / len) : dir[i];
        tex->origin[0] = origin[0];
        tex->origin[1] = origin[1];
        d.texture.reset();
        if (!readImage(bytes.data(), bytes.size(), nullptr, 0.0f, tex->width, tex->height, tex->pixels) ||
            tex->width <= 0 || tex->height <= 0)
            return false;
        bytes = {};
        // A rotating backdrop whose height is exactly six times its width, such as 256 x 1536, is
        // taken as six stacked cube faces and turned into a sphere map of the size cubeToSphere
        // returns.
        if (tex->kind == TEXTURE_BACKDROP_ROTATING && int64_t(tex->height) == 6LL * tex->width) {
            int w = 0, h = 0;
            std::vector<unsigned char> sphere;
            if (!cubeToSphere(tex->width, tex->height, tex->pixels.data(), w, h, sphere) || w <= 0 || h <= 0)
                return false;
            tex->width = w;
            tex->height = h;
            tex->pixels = std::move(sphere);
        }
        // Applied to every texture after any sphere conversion, so the stored size is a power of
        // two on each side.
        GeometryLoader::ReduceToPowerOfTwo(tex->width, tex->height, tex->pixels);
        // Only planar textures with zero transparency get their outer pixel ring cleared.
        if (tex->kind == TEXTURE_PLANAR && tex->transparency == 0.0f)
            GeometryLoader::ClearBorder(tex->width, tex->height, tex->pixels);
        d.texture = std::move(tex);
        return true;
    }

    // n profile points (2 floats each), k path counts, then p path points, each with a colour, a
    // scale, an up vector and a position.
    bool Extrude() {
        Extruder::Input in;
        int n = 0, k = 0, p = 0;
        if (!Count(n) || !Floats(2LL * n, in.profile) || !Count(k) || !Ints(k, in.pathCounts) || !Count(p))
            return false;
        int64_t total = 0;
        // Summed in 64 bits; counts 3 and 5 require p = 8, and any other p fails before the
        // per-point arrays are read.
        for (int c : in.pathCounts) total += c;
        if (total != p) return false;
        if (!Floats(p, in.colours) || !Floats(p, in.scales) || !Floats(3LL * p, in.ups) || !Floats(3LL * p, in.points))
            return false;
        return Extruder::Sweep(in, d);
    }

    // An instanced glyph: count, type, the two shape parameters, resolution, then per-instance
    // colours, line colours, scales, positions (3 floats) and frames (6 floats).
    bool Object() {
        PrimitiveRecord prim;
        int n = 0;
        if (!Count(n) || !s.ReadInt(prim.type) || !s.ReadFloat(prim.a) || !s.ReadFloat(prim.b) ||
            !s.ReadInt(prim.resolution) || !Floats(n, prim.colours) || !Floats(n, prim.lineColours) ||
            !Floats(n, prim.scales) || !Floats(3LL * n, prim.positions) || !Floats(6LL * n, prim.frames))
            return false;
        prim.numInstances = n;
        // A value outside the open range (0, 1), NaN included since it fails both tests, gets the
        // default, so a = 1.5 becomes 1/3.
        if (!(prim.a > 0 && prim.a < 1)) prim.a = 1.0f / 3.0f;
        if (!(prim.b > 0 && prim.b < 1)) prim.b = 0.1f;
        int stored = prim.type;
        GlyphShapes::Template(prim.type, prim.a, prim.b, prim.resolution, prim.shape, stored);
        if (prim.type != 52) {
            // For any type other than 52, this environment variable names a template file that
            // takes the place of the glyph Template built.
            if (const char* path = std::getenv("DRAV_OBJ_FILE")) {
                // The file replaces the built-in glyph; one that cannot be
                // read leaves no template at all rather than a glyph the user
                // did not ask for.
                MeshRecord fromFile;
                bool failed = false;
                // errno is cleared before the read and captured right after it, so the message
                // gives the read's cause. If the read set no errno, ENOENT is reported.
                errno = 0;
                const bool read = GlyphShapes::ReadTemplateFile(path, fromFile, failed);
                const int why = errno;
                prim.shape = std::move(fromFile);
                if (!read) {
                    std::string text = std::string("ERROR in LoadData: glyph template file ") + path;
                    text += failed ? " is malformed: no template\n"
                                   : std::string(" cannot be opened (") + std::strerror(why ? why : ENOENT) +
                                         "): no template\n";
                    Error(text);
                }
            }
        }
        prim.type = stored;
        d.primitive = std::move(prim);
        return true;
    }
};

// ---------------------------------------------------------------- checks

// Segments naming a vertex that does not exist are dropped with their values.
void CheckLines(GraphicData& d) {
    // Segment colours are dropped when their count does not match the segments. With no segments
    // they are kept, because they may recolour an earlier object.
    if (!d.lineColours.empty() && d.numLineSegs > 0 && d.lineColours.size() != size_t(d.numLineSegs))
        d.lineColours.clear();
    if (d.numLineSegs == 0 && d.lineSegs.empty()) return;
    // A segment count that disagrees with the index array discards the whole item along with its
    // colours.
    if (d.lineSegs.size() != size_t(std::max(d.numLineSegs, 0)) * 2) {
        d.lineSegs.clear();
        d.lineColours.clear();
        d.numLineSegs = 0;
        return;
    }
    // Compacts in place: the write slot kept never passes the read slot i, so no unread pair is
    // overwritten. With 3 vertices, the pairs (0,1), (1,5), (2,0) become 0,1,2,0 with kept = 2.
    size_t kept = 0;
    long long dropped = 0;
    for (int i = 0; i < d.numLineSegs; ++i) {
        const int a = d.lineSegs[size_t(2 * i)], b = d.lineSegs[size_t(2 * i + 1)];
        if (a < 0 || b < 0 || a >= d.numVertices || b >= d.numVertices) {
            ++dropped;
            continue;
        }
        d.lineSegs[2 * kept] = a;
        d.lineSegs[2 * kept + 1] = b;
        if (!d.lineColours.empty()) d.lineColours[kept] = d.lineColours[size_t(i)];
        ++kept;
    }
    // When nothing was dropped, the arrays stay as they are and no warning is shown.
    if (dropped == 0) return;
    d.numLineSegs = int(kept);
    d.lineSegs.resize(2 * kept);
    if (!d.lineColours.empty()) d.lineColours.resize(kept);
    DroppedWarning("LINES", dropped);
}

// Faces naming a vertex that does not exist, or running past the entry
// list, are dropped with their values (the normals step drops degenerate
// faces the same way, but silently).
void CheckFaces(GraphicData& d) {
    // Used only for backdrop objects. Unlike the other path, face colours that do not match the
    // face count are cleared even when there are no faces.
    if (!d.faceColours.empty() && d.faceColours.size() != size_t(d.numFaces)) d.faceColours.clear();
    // Walks no further than the shorter of the stored list and the declared entry count.
    const size_t entries = std::min(d.faceEntries.size(), size_t(std::max(d.numFaceEntries, 0)));
    size_t read = 0, write = 0;
    int kept = 0;
    long long dropped = 0;
    int f = 0;
    for (; f < d.numFaces && read < entries; ++f) {
        const int n = d.faceEntries[read];
        if (n < 0 || read + 1 + size_t(n) > entries) break;
        bool ok = true;
        for (int k = 1; k <= n; ++k) {
            const int v = d.faceEntries[read + size_t(k)];
            if (v < 0 || v >= d.numVertices) ok = false;
        }
        if (ok) {
            // In-place compaction again: write never exceeds read, so each copied face is still
            // intact when it is moved down.
            for (int k = 0; k <= n; ++k) d.faceEntries[write + size_t(k)] = d.faceEntries[read + size_t(k)];
            if (!d.faceColours.empty()) d.faceColours[size_t(kept)] = d.faceColours[size_t(f)];
            write += size_t(n) + 1;
            ++kept;
        } else {
            ++dropped;
        }
        read += size_t(n) + 1;
    }
    dropped += d.numFaces - f;  // faces the entry list does not hold
    d.numFaces = kept;
    d.numFaceEntries = int(write);
    d.faceEntries.resize(write);
    if (!d.faceColours.empty()) d.faceColours.resize(size_t(kept));
    if (dropped > 0) DroppedWarning("FACES", dropped);
}

// bounds holds min and max per axis. A pair that is FLT_MAX in both slots marks an empty axis,
// which the first point then fills. A point with any non-finite coordinate is skipped entirely.
void Grow(float bounds[6], const float p[3]) {
    for (int a = 0; a < 3; ++a) {
        if (!std::isfinite(p[a])) return;
    }
    for (int a = 0; a < 3; ++a) {
        if (bounds[2 * a] == FLT_MAX && bounds[2 * a + 1] == FLT_MAX) {
            bounds[2 * a] = bounds[2 * a + 1] = p[a];
        } else {
            bounds[2 * a] = std::min(bounds[2 * a], p[a]);
            bounds[2 * a + 1] = std::max(bounds[2 * a + 1], p[a]);
        }
    }
}

// Glyphs drawn from their template still take up space: each instance adds
// its position widened by the template's reach times its scale.
void AddInstanceBounds(GraphicData& d) {
    const PrimitiveRecord& p = d.primitive;
    if (!p.present() || p.numInstances <= 0) return;
    // reach is the greatest distance of any template vertex from the origin.
    double reach = 0;
    for (size_t i = 0; i + 2 < p.shape.vertexCoords.size(); i += 3) {
        const double x = p.shape.vertexCoords[i], y = p.shape.vertexCoords[i + 1], z = p.shape.vertexCoords[i + 2];
        reach = std::max(reach, std::sqrt(x * x + y * y + z * z));
    }
    // Each instance adds the corners of a cube around its position. With reach 1, scale -2 and
    // position (5, 0, 0), x spans 3 to 7. Zero-scale instances are skipped, as ExpandInstances
    // draws none for them.
    for (int i = 0; i < p.numInstances; ++i) {
        const float s = p.scales[size_t(i)];
        if (s == 0.0f) continue;
        const float r = float(reach * std::fabs(s));
        const float* c = &p.positions[size_t(3 * i)];
        const float lo[3] = {c[0] - r, c[1] - r, c[2] - r}, hi[3] = {c[0] + r, c[1] + r, c[2] + r};
        Grow(d.bounds, lo);
        Grow(d.bounds, hi);
    }
}

// ---------------------------------------------------------------- writing

class ItemWriter {
public:
    // ok stays false after the first failed write. Later writes are skipped, but remaining is
    // still counted down.
    explicit ItemWriter(LinkStream& stream) : s(stream) {}
    bool ok = true;

    // remaining is the number of blocks that follow the current one, passed with each write.
    // OBJECT starts at 10, so its first Int passes 9 and its last Floats passes 0.
    void Begin(int token, int blocks) {
        if (ok) ok = s.WriteToken(token);
        remaining = blocks - 1;
    }
    void Ints(const int* v, int count) {
        if (ok) ok = s.WriteIntDataBlock(v, count, remaining);
        --remaining;
    }
    void Floats(const float* v, int count) {
        if (ok) ok = s.WriteIntDataBlock(v, count, remaining);
        --remaining;
    }
    void Int(int v) { Ints(&v, 1); }
    void Float(float v) { Floats(&v, 1); }
    void Bytes(const unsigned char* b, int count) {
        if (ok) ok = s.WriteDataBlock(b, count, remaining);
        --remaining;
    }
    // A string takes two blocks, so it passes one more than the count left after it and lowers
    // remaining by 2. This is why TEXTS declares 2n + 9 blocks: nine fixed blocks plus two per
    // string.
    void String(const std::string& text) {
        if (ok) ok = s.WriteString(text.c_str(), remaining + 1);
        remaining -= 2;
    }
    void Strings(const std::vector<std::string>& texts) {
        for (const std::string& t : texts) String(t);
    }
    // An image as a PPM block (alpha is not kept).
    void Image(int width, int height, const std::vector<unsigned char>& rgba) {
        // Takes two blocks: the encoded length as an int, then the bytes. An empty encoding, or
        // one longer than an int can hold, marks the writer as failed.
        std::vector<unsigned char> block;
        const size_t n = encodeImageBlock(kEncodePpm, width, height, rgba.data(), block);
        if (n == 0 || n > size_t(0x7FFFFFFF)) ok = false;
        Int(int(n));
        Bytes(block.data(), int(n));
    }

private:
    LinkStream& s;
    int remaining = 0;
};

// True only for a positive count with an exact size match, so an empty or inconsistent array is
// never written.
bool Sized(const std::vector<float>& v, long long n) { return n > 0 && v.size() == size_t(n); }
bool Sized(const std::vector<int>& v, long long n) { return n > 0 && v.size() == size_t(n); }

}  // namespace

// ---------------------------------------------------------------- GeometryLoader

bool GeometryLoader::SingleListSetting(bool callerFlag) {
    // The environment variable overrides the caller's flag whenever it is set. atoi means "0" or
    // "abc" gives false and "2" gives true.
    if (const char* v = std::getenv("VIEWER_ONEDL")) return std::atoi(v) != 0;
    return callerFlag;
}

void GeometryLoader::ReduceToPowerOfTwo(int& width, int& height, std::vector<unsigned char>& pixels) {
    // Leaves the image alone unless the buffer is exactly width * height RGBA pixels.
    if (width <= 0 || height <= 0 || pixels.size() != size_t(width) * size_t(height) * 4) return;
    // The largest power of two not above v, so 300 gives 256 and 1 gives 1.
    auto floorPow2 = [](int v) {
        int p = 1;
        while (p <= v / 2) p *= 2;
        return p;
    };
    const int w2 = floorPow2(width), h2 = floorPow2(height);
    if (w2 == width && h2 == height) return;
    std::vector<unsigned char> out(size_t(w2) * size_t(h2) * 4);
    for (int y = 0; y < h2; ++y) {
        // Nearest sampling computed in 64 bits. For width 300 shrunk to 256, target x = 255 reads
        // source x = 255 * 300 / 256 = 298.
        const size_t sy = size_t(int64_t(y) * height / h2);
        for (int x = 0; x < w2; ++x) {
            const size_t sx = size_t(int64_t(x) * width / w2);
            std::memcpy(&out[(size_t(y) * size_t(w2) + size_t(x)) * 4], &pixels[(sy * size_t(width) + sx) * 4], 4);
        }
    }
    width = w2;
    height = h2;
    pixels = std::move(out);
}

// Sets the one-pixel outer ring to white with zero alpha; an image one pixel high is cleared
// completely.
void GeometryLoader::ClearBorder(int width, int height, std::vector<unsigned char>& pixels) {
    if (width <= 0 || height <= 0 || pixels.size() != size_t(width) * size_t(height) * 4) return;
    auto clear = [&](int x, int y) {
        unsigned char* p = &pixels[(size_t(y) * size_t(width) + size_t(x)) * 4];
        p[0] = p[1] = p[2] = 255;
        p[3] = 0;
    };
    for (int x = 0; x < width; ++x) {
        clear(x, 0);
        clear(x, height - 1);
    }
    for (int y = 0; y < height; ++y) {
        clear(0, y);
        clear(width - 1, y);
    }
}

namespace {
void ClearPlainMesh(GraphicData& d) {
    d.vertexCoords.clear();
    d.vertexColours.clear();
    d.lineSegs.clear();
    d.lineColours.clear();
    d.faceEntries.clear();
    d.faceColours.clear();
    d.faceNormals.clear();
    d.vertexFaceStart.clear();
    d.vertexFaces.clear();
    d.numVertices = d.numLineSegs = d.numFaces = d.numFaceEntries = 0;
    // -1 marks a single colour as unset. SaveData writes a single colour only when it is
    // non-negative.
    d.vertexColour = d.lineColour = d.faceColour = -1.0f;
}
}  // namespace

void GeometryLoader::MakeBackdropSphere(GraphicData& d) {
    ClearPlainMesh(d);
    // 33 x 65 vertices on a sphere of radius kBackdropRadius, with latitude running from pi to 0
    // and longitude from 2pi to 0. The last column sits where the first does, which gives 2145
    // vertices and 32 * 64 = 2048 quads.
    const int rows = 33, cols = 65;
    const double r = kBackdropRadius;
    d.vertexCoords.reserve(size_t(rows) * cols * 3);
    for (int i = 0; i < rows; ++i) {
        const double lat = kPi - kPi * i / (rows - 1);
        for (int j = 0; j < cols; ++j) {
            const double lon = 2 * kPi - 2 * kPi * j / (cols - 1);
            d.vertexCoords.push_back(float(r * std::cos(lon) * std::sin(lat)));
            d.vertexCoords.push_back(float(r * std::sin(lon) * std::sin(lat)));
            d.vertexCoords.push_back(float(r * std::cos(lat)));
        }
    }
    d.numVertices = rows * cols;
    for (int i = 1; i < rows; ++i)
        for (int j = 1; j < cols; ++j)
            d.faceEntries.insert(d.faceEntries.end(),
                                 {4, i * cols + j - 1, i * cols + j, (i - 1) * cols + j, (i - 1) * cols + j - 1});
    d.numFaces = (rows - 1) * (cols - 1);
    d.numFaceEntries = int(d.faceEntries.size());
}

void GeometryLoader::MakeBackdropQuad(GraphicData& d, int imageWidth, int imageHeight) {
    ClearPlainMesh(d);
    // The longer image side maps to a half-extent of 15000, so an 800 x 400 image gives w = 15000
    // and h = 7500. The floor of 1 keeps a zero-sized image from dividing by zero.
    const float larger = float(std::max(std::max(imageWidth, imageHeight), 1));
    const float w = float(imageWidth) / larger * 15000.0f, h = float(imageHeight) / larger * 15000.0f;
    const float z = -kBackdropRadius;
    d.vertexCoords = {-w, -h, z, w, -h, z, -w, h, z, w, h, z};
    d.numVertices = 4;
    d.faceEntries = {4, 2, 3, 1, 0};
    d.numFaces = 1;
    d.numFaceEntries = 5;
}

// Bakes every instance into the plain mesh. It returns false with nothing changed when there is no
// usable template, when type 52 is set, when the arrays are mis-sized, or when the results would
// exceed the vertex limit or int range.
bool GeometryLoader::ExpandInstances(GraphicData& d) {
    PrimitiveRecord& p = d.primitive;
    const MeshRecord& t = p.shape;
    if (!p.present() || p.type == 52 || t.numVertices <= 0 || p.numInstances <= 0) return false;
    const size_t n = size_t(p.numInstances);
    if (p.colours.size() != n || p.lineColours.size() != n || p.scales.size() != n || p.positions.size() != 3 * n ||
        p.frames.size() != 6 * n)
        return false;
    // Only instances with non-zero scale are counted, since only those are appended.
    int64_t drawn = 0;
    for (float s : p.scales)
        if (s != 0.0f) ++drawn;
    const int64_t base = d.numVertices;
    if (base + drawn * t.numVertices > kMaxExpandedVertices) return false;
    if ((int64_t)d.numFaceEntries + drawn * t.numFaceEntries > 0x7FFFFFFF ||
        (int64_t)d.numLineSegs + drawn * t.numLineSegs > 0x7FFFFFFF)
        return false;

    // Existing items keep their colour as per-item values from here on.
    if (d.vertexColours.size() != size_t(d.numVertices)) d.vertexColours.assign(size_t(d.numVertices), d.vertexColour);
    if (d.lineColours.size() != size_t(d.numLineSegs)) d.lineColours.assign(size_t(d.numLineSegs), d.lineColour);
    if (d.faceColours.size() != size_t(d.numFaces)) d.faceColours.assign(size_t(d.numFaces), d.faceColour);

    for (size_t i = 0; i < n; ++i) {
        const float s = p.scales[i];
        if (s == 0.0f) continue;
        float tv[3], vv[3], wv[3];
        GlyphShapes::InstanceFrame(&p.frames[6 * i], &p.frames[6 * i + 3], tv, vv, wv);
        const float* pos = &p.positions[3 * i];
        const int first = d.numVertices;
        for (int k = 0; k < t.numVertices; ++k) {
            const float x = t.vertexCoords[size_t(3 * k)], y = t.vertexCoords[size_t(3 * k + 1)],
                        z = t.vertexCoords[size_t(3 * k + 2)];
            // Each template vertex is rotated into the instance frame built from its two frame
            // vectors, scaled by s and moved to the instance position.
            for (int a = 0; a < 3; ++a) d.vertexCoords.push_back(s * (x * tv[a] + y * vv[a] + z * wv[a]) + pos[a]);
            d.vertexColours.push_back(p.colours[i]);
        }
        d.numVertices += t.numVertices;
        // Template indices are shifted by first, the index of this instance's first appended
        // vertex.
        for (int k = 0; k < 2 * t.numLineSegs; ++k) d.lineSegs.push_back(t.lineSegs[size_t(k)] + first);
        d.lineColours.insert(d.lineColours.end(), size_t(t.numLineSegs), p.lineColours[i]);
        d.numLineSegs += t.numLineSegs;
        size_t pos2 = 0;
        for (int f = 0; f < t.numFaces; ++f) {
            const int c = t.faceEntries[pos2];
            d.faceEntries.push_back(c);
            for (int k = 1; k <= c; ++k) d.faceEntries.push_back(t.faceEntries[pos2 + size_t(k)] + first);
            pos2 += size_t(c) + 1;
        }
        d.faceColours.insert(d.faceColours.end(), size_t(t.numFaces), p.colours[i]);
        d.numFaces += t.numFaces;
        d.numFaceEntries += t.numFaceEntries;
    }
    // The per-item arrays now carry all colour, and the primitive is cleared so the glyphs are not
    // drawn or saved a second time as instances.
    d.vertexColour = d.lineColour = d.faceColour = -1.0f;
    d.primitive = PrimitiveRecord();
    return true;
}

void GeometryLoader::FinishData(GraphicData& d, bool singleList) {
    // A vertex array that does not match its count is discarded, and the checks below then drop
    // every line and face that names a vertex.
    if (d.vertexCoords.size() != size_t(std::max(d.numVertices, 0)) * 3) {
        d.vertexCoords.clear();
        d.numVertices = 0;
    }
    // Values without their elements are kept: they recolour an object loaded
    // before (vkoGraphicObj::takeColours), which checks their counts.
    if (!d.vertexColours.empty() && d.numVertices > 0 && d.vertexColours.size() != size_t(d.numVertices))
        d.vertexColours.clear();
    PrimitiveRecord& p = d.primitive;
    // Expansion happens only in single-list mode. Its result is ignored: if it refuses, the
    // instances stay as they are.
    if (p.present() && singleList) ExpandInstances(d);
    // A backdrop texture replaces whatever plain mesh was loaded with a sphere (rotating) or a
    // quad, and is then forced opaque with a repeat of 1.
    if (d.texture && d.texture->isBackdrop()) {
        if (d.texture->kind == TEXTURE_BACKDROP_ROTATING)
            MakeBackdropSphere(d);
        else
            MakeBackdropQuad(d, d.texture->width, d.texture->height);
        d.texture->transparency = 0.0f;
        d.texture->repeat = 1;
    }
    CheckLines(d);
    if (d.hasBackdrop()) {
        CheckFaces(d);
    } else {
        // The normals pass drops unreadable faces (and, silently, those
        // without area) in the same sweep over the list.
        if (!d.faceColours.empty() && d.numFaces > 0 && d.faceColours.size() != size_t(d.numFaces))
            d.faceColours.clear();
        // Face values without faces (a recolouring) pass the normals step,
        // which keeps only values that match faces, untouched.
        std::vector<float> loneFaceValues;
        if (d.numFaces == 0) loneFaceValues.swap(d.faceColours);
        // Returns the number of faces it could not read, which is reported with the same warning
        // CheckFaces uses.
        const long long unreadable = d.computeNormalsAndAdjacency(true);
        if (!loneFaceValues.empty()) d.faceColours.swap(loneFaceValues);
        if (unreadable > 0) DroppedWarning("FACES", unreadable);
        AddInstanceBounds(d);
        // The template keeps its own normals and adjacency, since its instances are not baked into
        // the mesh.
        if (d.primitive.present()) {
            MeshRecord& t = d.primitive.shape;
            GraphicData::ComputeFaceNormals(t.vertexCoords.data(), t.numVertices, t.faceEntries, t.numFaces,
                                            t.numFaceEntries, t.faceNormals);
            GraphicData::BuildAdjacency(t.numVertices, t.faceEntries, t.numFaces, t.vertexFaceStart, t.vertexFaces);
        }
    }
    d.collapseColours();
}

// ---------------------------------------------------------------- whole objects

bool GeometryLoader::LoadData(GraphicData& d, bool singleList) {
    // Without an input stream, nothing is read and false is returned.
    if (!d.input) return false;
    LinkStream& s = *d.input;
    ItemReader reader(s, d);
    for (;;) {
        const int token = s.ReadToken();
        // Ends at DONE, or at any value outside the token table, such as a negative value from the
        // stream.
        if (token < 0 || token >= LinkStream::kNumTokens || token == Tok::DONE) break;
        bool known = true;
        bool ok = false;
        try {
            // Each item is handled alone: a failure shows an error naming the token, and the loop
            // goes on with the next token.
            ok = reader.Read(token, known);
        } catch (const std::bad_alloc&) {
            // Memory ran out inside the item: it stays empty, the rest loads.
            ok = false;
        }
        if (!known)
            Error("ERROR in LoadData: Token not recognized\n");
        else if (!ok)
            Error(std::string("ERROR in LoadData: ") + LinkStream::kTokenNames[token] + "\n");
    }
    try {
        // Runs even when some items failed, so the data is always checked and completed with the
        // single-list setting.
        GeometryLoader::FinishData(d, GeometryLoader::SingleListSetting(singleList));
    } catch (const std::bad_alloc&) {
        // Derived data could not be built: keep nothing half-made.
        d.primitive = PrimitiveRecord();
        d.numVertices = d.numLineSegs = d.numFaces = d.numFaceEntries = 0;
        d.vertexCoords = {};
        d.vertexColours = {};
        d.lineSegs = {};
        d.lineColours = {};
        d.faceEntries = {};
        d.faceColours = {};
        d.faceNormals = {};
        d.vertexFaceStart = {};
        d.vertexFaces = {};
        Error("ERROR in LoadData: out of memory\n");
    }
    // Returns true whenever there was a stream. Item errors and running out of memory are reported
    // only through messages.
    return true;
}

bool GeometryLoader::SaveData(const GraphicData& d, LinkStream& out) {
    ItemWriter w(out);
    // Items are written in a fixed order. A colour map is written only when its entry array is
    // exactly four floats per entry.
    if (d.colourMap && Sized(d.colourMap->entries, 4LL * d.colourMap->numEntries)) {
        w.Begin(Tok::COLOR_MAP, 2);
        w.Int(d.colourMap->numEntries);
        w.Floats(d.colourMap->entries.data(), 4 * d.colourMap->numEntries);
    }
    const PrimitiveRecord& p = d.primitive;
    // An object with an instance record writes only OBJECT and no plain mesh. The instances are
    // written only when every per-instance array has its exact size.
    if (!p.present()) {
        if (Sized(d.vertexCoords, 3LL * d.numVertices)) {
            w.Begin(Tok::VERTICES, 2);
            w.Int(d.numVertices);
            w.Floats(d.vertexCoords.data(), 3 * d.numVertices);
        }
        if (d.vertexColour >= 0) {
            w.Begin(Tok::VERTEX_COLOR, 1);
            w.Float(d.vertexColour);
        }
        if (Sized(d.vertexColours, d.numVertices)) {
            w.Begin(Tok::VERTEX_COLORS, 2);
            w.Int(d.numVertices);
            w.Floats(d.vertexColours.data(), d.numVertices);
        }
        if (Sized(d.lineSegs, 2LL * d.numLineSegs)) {
            w.Begin(Tok::LINES, 2);
            w.Int(d.numLineSegs);
            w.Ints(d.lineSegs.data(), 2 * d.numLineSegs);
        }
        if (d.lineColour >= 0) {
            w.Begin(Tok::LINE_COLOR, 1);
            w.Float(d.lineColour);
        }
        if (Sized(d.lineColours, d.numLineSegs)) {
            w.Begin(Tok::LINE_COLORS, 2);
            w.Int(d.numLineSegs);
            w.Floats(d.lineColours.data(), d.numLineSegs);
        }
        // Faces need a positive face count and an entry array that matches the entry count.
        if (d.numFaces > 0 && Sized(d.faceEntries, d.numFaceEntries)) {
            w.Begin(Tok::FACES, 3);
            w.Int(d.numFaces);
            w.Int(d.numFaceEntries);
            w.Ints(d.faceEntries.data(), d.numFaceEntries);
        }
        if (d.faceColour >= 0) {
            w.Begin(Tok::FACE_COLOR, 1);
            w.Float(d.faceColour);
        }
        if (Sized(d.faceColours, d.numFaces)) {
            w.Begin(Tok::FACE_COLORS, 2);
            w.Int(d.numFaces);
            w.Floats(d.faceColours.data(), d.numFaces);
        }
    } else if (p.numInstances > 0 && Sized(p.colours, p.numInstances) && Sized(p.lineColours, p.numInstances) &&
               Sized(p.scales, p.numInstances) && Sized(p.positions, 3LL * p.numInstances) &&
               Sized(p.frames, 6LL * p.numInstances)) {
        const int n = p.numInstances;
        w.Begin(Tok::OBJECT, 10);
        w.Int(n);
        w.Int(p.type);
        w.Float(p.a);
        w.Float(p.b);
        w.Int(p.resolution);
        w.Floats(p.colours.data(), n);
        w.Floats(p.lineColours.data(), n);
        w.Floats(p.scales.data(), n);
        w.Floats(p.positions.data(), 3 * n);
        w.Floats(p.frames.data(), 6 * n);
    }
    if (d.texts && d.texts->numTexts > 0 && Sized(d.texts->positions, 3LL * d.texts->numTexts) &&
        Sized(d.texts->alignments, d.texts->numTexts) && Sized(d.texts->heights, d.texts->numTexts) &&
        Sized(d.texts->widths, d.texts->numTexts) && Sized(d.texts->angles, d.texts->numTexts) &&
        d.texts->strings.size() == size_t(d.texts->numTexts)) {
        const TextsRecord& t = *d.texts;
        const int n = t.numTexts;
        w.Begin(Tok::TEXTS, 2 * n + 9);
        w.Int(n);
        w.Int(t.font);
        w.Float(t.colour);
        w.Int(t.kind);
        w.Floats(t.positions.data(), 3 * n);
        w.Ints(t.alignments.data(), n);
        w.Floats(t.heights.data(), n);
        w.Floats(t.widths.data(), n);
        w.Floats(t.angles.data(), n);
        w.Strings(t.strings);
    }
    // Recovers the wire's 0..1 coordinates from the x and y of each point, the inverse of Overlay.
    // Colours are padded with zeros or cut to one per segment.
    if (d.numOverlays > 0 && Sized(d.overlayPoints, 6LL * d.numOverlays)) {
        std::vector<float> pts(size_t(d.numOverlays) * 4);
        for (size_t i = 0; i < size_t(d.numOverlays) * 2; ++i) {
            pts[2 * i] = (d.overlayPoints[3 * i] + 1) / 2;
            pts[2 * i + 1] = (d.overlayPoints[3 * i + 1] + 1) / 2;
        }
        std::vector<float> colours = d.overlayColours;
        colours.resize(size_t(d.numOverlays), 0.0f);
        w.Begin(Tok::OVERLAY, 3);
        w.Int(d.numOverlays);
        w.Floats(pts.data(), 4 * d.numOverlays);
        w.Floats(colours.data(), d.numOverlays);
    }
    if (d.label) {
        const LabelRecord& l = *d.label;
        // Face values are written only when there is one per face; otherwise a value count of 0 is
        // sent.
        const bool hasValues = l.numFaces > 0 && l.faceValues.size() == size_t(l.numFaces);
        // 6 fixed blocks: position, size, both options, point count and text count. Then 2 for
        // points, 1 and 2 for segments, 3 or 4 for faces, and 6 plus two per string for texts.
        const int blocks = 6 + (l.numPoints > 0 ? 2 : 0) + 1 + (l.numSegs > 0 ? 2 : 0) + 1 +
                           (l.numFaces > 0 ? 3 + (hasValues ? 1 : 0) : 0) +
                           (l.numTexts > 0 ? 6 + 2 * l.numTexts : 0);
        w.Begin(Tok::LABEL, blocks);
        w.Floats(l.position, 2);
        // Halved again, the inverse of the doubling in Label.
        w.Float(l.size / 2);
        w.Int(l.options[0]);
        w.Int(l.options[1]);
        w.Int(l.numPoints);
        if (l.numPoints > 0) {
            w.Floats(l.points.data(), 2 * l.numPoints);
            w.Floats(l.pointValues.data(), l.numPoints);
        }
        w.Int(l.numSegs);
        if (l.numSegs > 0) {
            w.Ints(l.segs.data(), 2 * l.numSegs);
            w.Floats(l.segValues.data(), l.numSegs);
        }
        w.Int(l.numFaces);
        if (l.numFaces > 0) {
            w.Int(l.numFaceEntries);
            w.Ints(l.faceEntries.data(), l.numFaceEntries);
            w.Int(hasValues ? l.numFaces : 0);
            if (hasValues) w.Floats(l.faceValues.data(), l.numFaces);
        }
        w.Int(l.numTexts);
        if (l.numTexts > 0) {
            w.Int(l.textFont);
            w.Float(l.textSize);
            w.Floats(l.textPositions.data(), 2 * l.numTexts);
            w.Ints(l.textAlignments.data(), l.numTexts);
            w.Floats(l.textSizes.data(), l.numTexts);
            w.Floats(l.textAngles.data(), l.numTexts);
            w.Strings(l.textStrings);
        }
    }
    if (d.hasImage()) {
        const ImageRecord& im = *d.image;
        w.Begin(Tok::IMAGE, 9);
        w.Floats(im.position, 2);
        w.Float(im.scale);
        w.Int(im.placement);
        w.Int(im.colourConversion);
        w.Int(im.alignment);
        w.Ints(im.keyColour, 3);
        w.Float(im.transparency);
        w.Image(im.width, im.height, im.pixels);
    }
    if (d.texture && d.texture->width > 0 && d.texture->height > 0) {
        const TextureRecord& t = *d.texture;
        w.Begin(Tok::TEXTURE, 9);
        w.Floats(t.direction, 3);
        w.Floats(t.origin, 2);
        w.Float(t.size);
        w.Float(t.angle);
        w.Int(t.kind);
        w.Float(t.transparency);
        w.Int(t.repeat);
        w.Image(t.width, t.height, t.pixels);
    }
    // False if any token or block failed to write. Items skipped as empty or mis-sized do not
    // count as failures.
    return w.ok;
}

// ---------------------------------------------------------------- image files

bool GeometryLoader::LoadImage(GraphicData& data, const unsigned char* bytes, int size) {
    // The old image is dropped first, so a null buffer, a non-positive size or a failed decode
    // leaves the object with no image.
    auto img = std::make_unique<ImageRecord>();
    data.image.reset();
    if (!bytes || size <= 0 ||
        !readImage(bytes, size_t(size), nullptr, 0.0f, img->width, img->height, img->pixels) || !img->present())
        return false;
    data.image = std::move(img);
    return true;
}
