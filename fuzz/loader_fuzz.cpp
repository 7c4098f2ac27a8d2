// The geometry loader over arbitrary bytes: whatever arrives, the loaded
// data must keep its arrays exactly sized and every index inside them, and
// what it writes back must load again.
#include <unistd.h>

#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"
#include "geometry/GeometryActions.h"
#include "geometry/GeometryLoader.h"
#include "link/LinkStream.h"
#include "platform/MessageSink.h"
#include "scene/GraphicData.h"

namespace {

// An optional per-item array passes when it is empty, or when it holds exactly count items. A
// negative count with a non-empty array fails.
bool Sized(size_t size, long long count) { return size == 0 || (count >= 0 && size == size_t(count)); }

// Uses the same count-then-indices layout as the result surfaces, but allows n of 0. numEntries
// must equal the vector's length, and no entries may remain after numFaces faces.
void CheckFaces(const std::vector<int>& entries, int numFaces, int numEntries, int numVertices) {
    Check(entries.size() == size_t(numEntries));
    size_t pos = 0;
    for (int f = 0; f < numFaces; ++f) {
        Check(pos < entries.size());
        const int n = entries[pos];
        Check(n >= 0 && pos + 1 + size_t(n) <= entries.size());
        for (int k = 1; k <= n; ++k) Check(entries[pos + size_t(k)] >= 0 && entries[pos + size_t(k)] < numVertices);
        pos += size_t(n) + 1;
    }
    Check(pos == entries.size());
}

void CheckData(const GraphicData& d) {
    Check(d.vertexCoords.size() == size_t(d.numVertices) * 3);
    Check(Sized(d.vertexColours.size(), d.numVertices));
    Check(d.lineSegs.size() == size_t(d.numLineSegs) * 2);
    for (int v : d.lineSegs) Check(v >= 0 && v < d.numVertices);
    Check(Sized(d.lineColours.size(), d.numLineSegs));
    CheckFaces(d.faceEntries, d.numFaces, d.numFaceEntries, d.numVertices);
    Check(Sized(d.faceColours.size(), d.numFaces));
    // Face normals, three per face, and the per-vertex start table are checked only for data
    // without a backdrop.
    if (!d.hasBackdrop()) {
        Check(d.faceNormals.size() == size_t(d.numFaces) * 3);
        Check(d.vertexFaceStart.size() == size_t(d.numVertices));
    }
    // Each overlay takes six coordinates.
    Check(d.overlayPoints.size() == size_t(d.numOverlays) * 6 && Sized(d.overlayColours.size(), d.numOverlays));
    if (d.label) {
        const LabelRecord& l = *d.label;
        Check(l.points.size() == size_t(l.numPoints) * 2);
        for (int v : l.segs) Check(v >= 0 && v < l.numPoints);
        CheckFaces(l.faceEntries, l.numFaces, l.numFaceEntries, l.numPoints);
        Check(l.textStrings.size() == size_t(l.numTexts));
    }
    if (d.texts) Check(d.texts->strings.size() == size_t(d.texts->numTexts));
    // Images and textures are four bytes per pixel, with the product taken in size_t so large
    // sides do not overflow int.
    if (d.image) Check(d.image->pixels.size() == size_t(d.image->width) * size_t(d.image->height) * 4);
    if (d.texture) Check(d.texture->pixels.size() == size_t(d.texture->width) * size_t(d.texture->height) * 4);
    const PrimitiveRecord& p = d.primitive;
    if (p.present()) {
        const size_t n = size_t(p.numInstances);
        // Each instance has one scale, three position values and six frame values.
        Check(p.scales.size() == n && p.positions.size() == 3 * n && p.frames.size() == 6 * n);
        const MeshRecord& t = p.shape;
        Check(t.vertexCoords.size() == size_t(t.numVertices) * 3);
        for (int v : t.lineSegs) Check(v >= 0 && v < t.numVertices);
        CheckFaces(t.faceEntries, t.numFaces, t.numFaceEntries, t.numVertices);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The static initialiser installs the silent message handler once per process, not on every
    // input.
    static bool quiet = (platform::SetMessageHandler([](platform::MessageIcon, const std::string&, const std::string&) {}),
                         true);
    (void)quiet;
    const int in = MemoryFile("loader_fuzz", data, size);
    if (in < 0) return 0;
    LinkStream stream;
    stream.readHandle = in;
    stream.compressBufferSize = 0;
    GraphicData first(nullptr, &stream, &GeometryActions::Shared());
    // The parity of the input's length picks LoadData's argument, so both settings are reached.
    first.LoadData(size % 2 == 0);
    CheckData(first);
    close(in);

    // What was loaded writes out and loads again to the same counts; the
    // copy travels compressed so that both transfer forms are covered.
    const int out = MemoryFile("loader_fuzz", nullptr, 0);
    if (out < 0) return 0;
    LinkStream back;
    back.writeHandle = out;
    // One memory file serves as both ends. The lseek below rewinds it, so the second load reads
    // exactly what SaveData and the DONE token wrote.
    back.readHandle = out;
    back.compressBufferSize = 32;
    // When saving or the closing token fails, the round trip is skipped rather than treated as an
    // error.
    if (GeometryLoader::SaveData(first, back) && back.WriteToken(LinkStream::Tok::DONE)) {
        lseek(out, 0, SEEK_SET);
        GraphicData second(nullptr, &back, &GeometryActions::Shared());
        second.LoadData(false);
        CheckData(second);
        // Counts are compared only for plain geometry, because primitive and backdrop data are not
        // required to keep their counts after the round trip.
        if (!first.primitive.present() && !first.hasBackdrop()) {
            Check(second.numVertices == first.numVertices);
            Check(second.numFaces == first.numFaces);
            Check(second.numLineSegs == first.numLineSegs);
        }
    }
    close(out);
    return 0;
}
