// Geometry items through a real LinkStream on a temporary file: round trips,
// colour normalisation, glyph instances, textures and backdrops, and the
// handling of malformed items.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "common/TestSupport.h"
#include "geometry/GeometryActions.h"
#include "geometry/GeometryLoader.h"
#include "geometry/GlyphShapes.h"
#include "geometry/ImageCodecs.h"
#include "link/LinkStream.h"
#include "platform/MessageSink.h"
#include "scene/GraphicData.h"
#include "scene/vkoGraphicObj.h"

using Tok = LinkStream::Tok;

namespace {

// A stream whose write side fills a file that the read side then reads.
class StreamFile {
public:
    // Creates one temporary file and points both the write side and the read side at the same
    // descriptor. Whatever the helpers below write is then what the loader reads once finish has
    // rewound it. Both sides get the same compressBufferSize, so the reader expects exactly the
    // framing the writer produced; 0 leaves blocks uncompressed.
    explicit StreamFile(int compress = 0) {
        // mkstemp rewrites the XXXXXX in place, so the template must be a writable array rather
        // than a string literal.
        char path[] = "/tmp/geometry_loaderXXXXXX";
        fd_ = mkstemp(path);
        // The path is removed at once. The open descriptor keeps the file alive until the
        // destructor closes it, so nothing is left in /tmp whether the test passes or not.
        unlink(path);
        out.writeHandle = fd_;
        in.readHandle = fd_;
        out.compressBufferSize = in.compressBufferSize = compress;
    }
    ~StreamFile() { close(fd_); }
    // Ends the item list and rewinds for reading.
    void finish() {
        // DONE ends the item list for LoadData. The seek is needed because the shared descriptor's
        // offset sits at the end after writing, and reading from there would find nothing.
        ASSERT_TRUE(out.WriteToken(Tok::DONE));
        lseek(fd_, 0, SEEK_SET);
    }
    // These helpers wrap their writes in ASSERT_TRUE, and in a void helper a failed fatal
    // assertion returns from the helper only, so the calling test goes on. The trailing argument
    // is the block's remaining count: Object and Texture pass it counting down to 0 on an item's
    // last block, while several tests leave the default 0.
    void ints(std::vector<int> v, int remaining = 0) { ASSERT_TRUE(out.WriteIntDataBlock(v.data(), int(v.size()), remaining)); }
    void floats(std::vector<float> v, int remaining = 0) {
        ASSERT_TRUE(out.WriteIntDataBlock(v.data(), int(v.size()), remaining));
    }
    void token(int t) { ASSERT_TRUE(out.WriteToken(t)); }
    // A byte array goes out as a one-int length block with one block still to come, then the bytes
    // themselves as the last block.
    void bytes(const std::vector<unsigned char>& b) {
        ints({int(b.size())}, 1);
        ASSERT_TRUE(out.WriteDataBlock(b.data(), int(b.size()), 0));
    }
    // Writes a bare block header promising size bytes with no data behind it, which lets tests
    // announce arrays that never arrive.
    void rawHeader(int remaining, int size) { ASSERT_TRUE(out.WriteDataBlockHeader(remaining, size)); }

    LinkStream out, in;

private:
    int fd_ = -1;
};

// Builds a w by h RGBA image and encodes it as a PPM block. With gradient, the red byte is the
// column and green the row, both wrapped into a byte, so a sampled pixel tells which source column
// it came from. Without gradient every pixel is 10, 20, 30. Alpha is always 255.
std::vector<unsigned char> Ppm(int w, int h, bool gradient = true) {
    std::vector<unsigned char> rgba(size_t(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            unsigned char* p = &rgba[(size_t(y) * w + x) * 4];
            p[0] = gradient ? (unsigned char)(x) : 10;
            p[1] = gradient ? (unsigned char)(y) : 20;
            p[2] = 30;
            p[3] = 255;
        }
    std::vector<unsigned char> block;
    // The test fails here if encoding yields no bytes, rather than passing an empty block on to
    // the loader.
    EXPECT_GT(encodeImageBlock(kEncodePpm, w, h, rgba.data(), block), 0u);
    return block;
}

// Writes a TEXTURE item as blocks whose remaining counts fall from 8 to 0, with the image length
// and bytes taking the last two. Only kind, transparency and the image vary between tests; the
// planar test expects a normalised direction with z component 1 from the fixed values here.
void Texture(StreamFile& f, int kind, float transparency, const std::vector<unsigned char>& image) {
    f.token(Tok::TEXTURE);
    f.floats({0, 0, 2}, 8);
    f.floats({0, 0}, 7);
    f.floats({1}, 6);
    f.floats({0}, 5);
    f.ints({kind}, 4);
    f.floats({transparency}, 3);
    f.ints({0}, 2);
    f.bytes(image);
}

// Closes the item list, rewinds and loads through the read side. LoadData is expected to return
// true even when single items fail, as the failure tests show. singleList decides whether glyph
// instances are expanded into one mesh (true) or kept as a primitive (false).
std::unique_ptr<GraphicData> Load(StreamFile& f, bool singleList = true) {
    f.finish();
    auto d = std::make_unique<GraphicData>(nullptr, &f.in, &GeometryActions::Shared());
    EXPECT_TRUE(d->LoadData(singleList));
    return d;
}

// Writes an OBJECT item of n instances as ten blocks, remaining 9 down to 0. Instance i gets
// colour i, line colour 7, its scale, position (10 i, 0, 0) and the same pair of unit vectors as
// its frame. The fifth block, 8, is what the glyph test calls the resolution. For scales {1, 0, 2}
// the instances sit at x = 0, 10 and 20 with colours 0, 1 and 2.
void Object(StreamFile& f, int type, float a, std::vector<float> scales) {
    const int n = int(scales.size());
    f.token(Tok::OBJECT);
    f.ints({n}, 9);
    f.ints({type}, 8);
    f.floats({a}, 7);
    f.floats({0.5f}, 6);
    f.ints({8}, 5);
    // Every line colour is the same 7, so the loader collapses them to one lineColour, as
    // GlyphInstances checks.
    std::vector<float> colours(static_cast<size_t>(n), 0.0f), lineColours(static_cast<size_t>(n), 7.0f), pos, frames;
    for (int i = 0; i < n; ++i) {
        colours[size_t(i)] = float(i);
        pos.insert(pos.end(), {float(10 * i), 0, 0});
        frames.insert(frames.end(), {0, 0, 1, 0, 1, 0});
    }
    f.floats(colours, 4);
    f.floats(lineColours, 3);
    f.floats(scales, 2);
    f.floats(pos, 1);
    f.floats(frames, 0);
}

}  // namespace

// Fills every kind of item on a GraphicData, saves it with SaveData and loads it back, once plain
// and once with a compress buffer size of 16. src never computes normals, adjacency or bounds, so
// their presence after loading shows the loader derives them itself.
TEST(GeometryLoader, RoundTripKeepsEveryItem) {
    GraphicData src(nullptr, nullptr, &GeometryActions::Shared());
    src.colourMap = std::make_unique<ColourMapRecord>();
    src.colourMap->numEntries = 2;
    // Two map entries of four floats each give the eight values.
    src.colourMap->entries = {0, 0, 0, 1, 1, 1, 0, 0};
    src.numVertices = 4;
    src.vertexCoords = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0.5f};
    src.vertexColours = {0, 0.25f, 0.5f, 1};
    src.numLineSegs = 2;
    src.lineSegs = {0, 1, 2, 3};
    src.lineColour = 0.75f;
    src.numFaces = 2;
    src.faceEntries = {3, 0, 1, 2, 3, 0, 2, 3};
    src.numFaceEntries = 8;
    src.faceColours = {0.1f, 0.9f};
    src.texts = std::make_unique<TextsRecord>();
    *src.texts = TextsRecord{2, {"alpha", "beta"}, {0.1f, 0.2f, 0, 0.3f, 0.4f, 0}, {0.05f, 0.06f}, {0.5f, 0.6f},
                             {0, 45}, {0, 2}, 1, 0.5f, 0};
    src.numOverlays = 1;
    src.overlayPoints = {-1, 0, 0, 1, 0.5f, 0};
    src.overlayColours = {0.3f};
    src.overlaySegs = {0, 1};
    src.label = std::make_unique<LabelRecord>();
    LabelRecord& l = *src.label;
    l.position[0] = 0.1f;
    l.size = 0.4f;
    l.options[0] = 1;
    l.numPoints = 3;
    l.points = {0, 0, 1, 0, 0, 1};
    l.pointValues = {0, 0.5f, 1};
    l.numSegs = 1;
    l.segs = {0, 2};
    l.segValues = {0.2f};
    l.numFaces = 1;
    l.numFaceEntries = 4;
    l.faceEntries = {3, 0, 1, 2};
    l.faceValues = {0.7f};
    l.numTexts = 1;
    l.textSize = 0.02f;
    l.textPositions = {0.5f, 0.5f};
    l.textAlignments = {1};
    l.textSizes = {0.03f};
    l.textAngles = {10};
    l.textStrings = {"label"};

    for (int compress : {0, 16}) {
        SCOPED_TRACE(compress);
        StreamFile f(compress);
        ASSERT_TRUE(GeometryLoader::SaveData(src, f.out));
        // The recorder only sees messages issued while it exists, so it is created before Load.
        platform::MessageRecorder messages;
        auto d = Load(f);
        // The streamed texts()[0] is evaluated only when the expectation fails, that is, only when
        // there is at least one entry to index.
        EXPECT_TRUE(messages.entries().empty()) << messages.texts()[0];
        EXPECT_EQ(d->colourMap->entries, src.colourMap->entries);
        EXPECT_EQ(d->vertexCoords, src.vertexCoords);
        EXPECT_EQ(d->vertexColours, src.vertexColours);
        EXPECT_EQ(d->lineSegs, src.lineSegs);
        EXPECT_EQ(d->lineColour, 0.75f);
        EXPECT_EQ(d->faceEntries, src.faceEntries);
        EXPECT_EQ(d->faceColours, src.faceColours);
        // Three normal components for each of the two faces, and one adjacency start for each of
        // the four vertices.
        EXPECT_EQ(d->faceNormals.size(), 6u);
        EXPECT_EQ(d->vertexFaceStart.size(), 4u);
        // bounds holds a minimum and a maximum per axis. Index 0 is the smallest x, and index 5
        // the largest z, 0.5 from the last vertex.
        EXPECT_EQ(d->bounds[0], 0.0f);
        EXPECT_EQ(d->bounds[5], 0.5f);
        ASSERT_TRUE(d->texts);
        EXPECT_EQ(d->texts->strings, src.texts->strings);
        EXPECT_EQ(d->texts->angles, src.texts->angles);
        EXPECT_EQ(d->texts->alignments, src.texts->alignments);
        EXPECT_EQ(d->texts->font, 1);
        EXPECT_EQ(d->overlayPoints, src.overlayPoints);
        EXPECT_EQ(d->overlaySegs, src.overlaySegs);
        ASSERT_TRUE(d->label);
        EXPECT_FLOAT_EQ(d->label->size, 0.4f);
        EXPECT_EQ(d->label->faceEntries, l.faceEntries);
        EXPECT_EQ(d->label->faceValues, l.faceValues);
        EXPECT_EQ(d->label->textStrings, l.textStrings);
        EXPECT_EQ(d->label->segs, l.segs);
    }
}

TEST(GeometryLoader, ImageRoundTripThroughPpm) {
    GraphicData src(nullptr, nullptr, &GeometryActions::Shared());
    // Both Ppm calls give identical bytes, so the second call's size matches the first call's
    // data. The temporary lives until the end of the full expression, which covers the LoadImage
    // call.
    ASSERT_TRUE(src.LoadImage(Ppm(5, 3).data(), int(Ppm(5, 3).size())));
    src.image->scale = 2;
    src.image->alignment = 3;
    StreamFile f;
    ASSERT_TRUE(GeometryLoader::SaveData(src, f.out));
    auto d = Load(f);
    ASSERT_TRUE(d->hasImage());
    EXPECT_EQ(d->image->width, 5);
    EXPECT_EQ(d->image->alignment, 3);
    EXPECT_EQ(d->image->pixels, src.image->pixels);

    // the object's entry point keeps placement and asks for colour conversion
    vkoGraphicObj o(nullptr, "\tWATERMARK");
    o.dataActions = &GeometryActions::Shared();
    const std::vector<unsigned char> ppm = Ppm(6, 2);
    const float pos[3] = {0.9f, 0.1f, 0};
    // This entry point is expected to set colourConversion to 1 and to keep the position and
    // alignment it is given.
    ASSERT_TRUE(o.loadImage(ppm.data(), int(ppm.size()), pos, 0.5f, 6));
    EXPECT_EQ(o.data->image->colourConversion, 1);
    EXPECT_EQ(o.data->image->alignment, 6);
    EXPECT_EQ(o.data->image->position[0], 0.9f);
    const unsigned char junk[] = "not an image";
    // sizeof includes the closing zero, so 13 bytes are passed. The failed load leaves the
    // object's data with no image, even though the previous call had given it one.
    EXPECT_FALSE(o.loadImage(junk, sizeof junk, pos, 1, 0));
    EXPECT_FALSE(o.data->image);
}

// Per-item values that are all equal collapse into the single value and leave the array empty:
// three 3.5s become vertexColour 3.5, kept although outside 0..1. Line values 1 and 2 differ, so
// they stay and lineColour reads -1. FACE_COLOR comes before FACE_COLORS in the stream and still
// wins.
TEST(GeometryLoader, ColourNormalisation) {
    StreamFile f;
    f.token(Tok::VERTICES);
    // A count block with one block to follow, then the data block on the default remaining 0.
    f.ints({3}, 1);
    f.floats({0, 0, 0, 1, 0, 0, 0, 1, 0});
    f.token(Tok::VERTEX_COLORS);
    f.ints({3}, 1);
    f.floats({3.5f, 3.5f, 3.5f});
    f.token(Tok::LINES);
    f.ints({2}, 1);
    f.ints({0, 1, 1, 2});
    f.token(Tok::LINE_COLORS);
    f.ints({2}, 1);
    f.floats({1, 2});
    f.token(Tok::FACE_COLOR);
    f.floats({0.5f});
    f.token(Tok::FACES);
    // FACES takes the face count, then the total entry count, then the entries, each face led by
    // its vertex count.
    f.ints({1}, 2);
    f.ints({4}, 1);
    f.ints({3, 0, 1, 2});
    f.token(Tok::FACE_COLORS);
    f.ints({1}, 1);
    f.floats({0.25f});
    auto d = Load(f);
    EXPECT_EQ(d->vertexColour, 3.5f);
    EXPECT_TRUE(d->vertexColours.empty());
    EXPECT_EQ(d->lineColour, -1.0f);
    EXPECT_EQ(d->lineColours, (std::vector<float>{1, 2}));
    EXPECT_EQ(d->faceColour, 0.5f);  // the single value wins
    EXPECT_TRUE(d->faceColours.empty());
}

// Three items fail, each with one message, and none of them stops the loop: colour counts that
// disagree with the vertex count, a token that is not a geometry item, and a LINES item with a
// zero count. The vertices read before them stay, and the LINE_COLOR written after them is still
// applied.
TEST(GeometryLoader, FailedItemsReportAndLoadingGoesOn) {
    StreamFile f;
    f.token(Tok::VERTICES);
    f.ints({3}, 1);
    f.floats({0, 0, 0, 1, 0, 0, 0, 1, 0});
    f.token(Tok::VERTEX_COLORS);  // count differs from the vertices
    f.ints({2}, 1);
    f.floats({1, 2});
    f.token(Tok::DRAW_FACES);  // a parameter token, not a geometry item
    f.ints({1});
    f.token(Tok::LINES);  // zero count
    // Only the count block is written for the empty LINES item.
    f.ints({0});
    f.token(Tok::LINE_COLOR);
    f.floats({0.5f});
    platform::MessageRecorder messages;
    auto d = Load(f);
    EXPECT_EQ(messages.texts(), (std::vector<std::string>{"ERROR in LoadData: VERTEX_COLORS\n",
                                                          "ERROR in LoadData: Token not recognized\n",
                                                          "ERROR in LoadData: LINES\n"}));
    EXPECT_TRUE(d->vertexColours.empty());
    EXPECT_EQ(d->numVertices, 3);
    EXPECT_EQ(d->numLineSegs, 0);
    EXPECT_EQ(d->lineColour, 0.5f);  // read after the failures
}

// Segments (1, 99) and (-4, 2) point outside the three vertices and go with their colours 2 and 3.
// That leaves segment (0, 1) with colour 1, which as the only value collapses to lineColour. Faces
// [0 1 7] and [2 1 1000000] go the same way with colours 5 and 7, leaving [0 1 2] with 6. Each
// item gives one warning naming how many elements it dropped.
TEST(GeometryLoader, IndicesOutOfRangeAreDroppedOncePerItem) {
    StreamFile f;
    f.token(Tok::VERTICES);
    f.ints({3}, 1);
    f.floats({0, 0, 0, 1, 0, 0, 0, 1, 0});
    f.token(Tok::LINES);
    f.ints({3}, 1);
    f.ints({0, 1, 1, 99, -4, 2});
    f.token(Tok::LINE_COLORS);
    f.ints({3}, 1);
    f.floats({1, 2, 3});
    f.token(Tok::FACES);
    // A face count of 3 with two blocks to follow, then 12 entries: three triangles of four
    // entries each.
    f.ints({3}, 2);
    f.ints({12}, 1);
    f.ints({3, 0, 1, 7, 3, 0, 1, 2, 3, 2, 1, 1000000});
    f.token(Tok::FACE_COLORS);
    f.ints({3}, 1);
    f.floats({5, 6, 7});
    platform::MessageRecorder messages;
    auto d = Load(f);
    EXPECT_EQ(d->lineSegs, (std::vector<int>{0, 1}));
    EXPECT_EQ(d->lineColour, 1.0f);  // 2 and 3 dropped with their segments, the rest collapsed
    EXPECT_EQ(d->faceEntries, (std::vector<int>{3, 0, 1, 2}));
    EXPECT_EQ(d->faceColour, 6.0f);  // the one kept face's value, collapsed
    ASSERT_EQ(messages.entries().size(), 2u);
    EXPECT_EQ(messages.entries()[0].icon, platform::MessageIcon::Warning);
    EXPECT_NE(messages.texts()[0].find("LINES: 2 element"), std::string::npos) << messages.texts()[0];
    EXPECT_NE(messages.texts()[1].find("FACES: 2 element"), std::string::npos) << messages.texts()[1];
}

// A label with two 2-D points, segments (0, 1) and (1, 5), and one face written as [2 0 9]; every
// block goes with remaining 0. The segment through 5 and the face through 9 point past the two
// points and are dropped, leaving one segment and no face. The whole label reports both in a
// single message of two elements.
TEST(GeometryLoader, LabelIndicesOutOfRangeAreDropped) {
    StreamFile f;
    f.token(Tok::LABEL);
    f.floats({0.5f, 0.5f});
    f.floats({0.1f});
    f.ints({0});
    f.ints({0});
    f.ints({2});
    f.floats({0, 0, 1, 1});
    f.floats({0, 1});
    f.ints({2});
    f.ints({0, 1, 1, 5});
    f.floats({0, 1});
    f.ints({1});
    f.ints({3});
    f.ints({2, 0, 9});
    f.ints({0});
    f.ints({0});
    platform::MessageRecorder messages;
    auto d = Load(f);
    ASSERT_TRUE(d->label);
    EXPECT_EQ(d->label->segs, (std::vector<int>{0, 1}));
    EXPECT_EQ(d->label->numFaces, 0);
    EXPECT_FLOAT_EQ(d->label->size, 0.2f);
    ASSERT_EQ(messages.texts().size(), 1u);
    EXPECT_NE(messages.texts()[0].find("LABEL: 2 element"), std::string::npos);
}

// Arrays come a megabyte at a time; one of several pieces, plain or
// compressed in chunks that do not line up with the pieces, must arrive
// whole and in order, and one cut short in a later piece must fail alone.
TEST(GeometryLoader, ArraysOfManyPiecesArriveWhole) {
    // 3n floats are 3,600,012 bytes, which makes three full megabyte pieces and a partial fourth.
    const int n = 300001;  // 3n floats: 3.6 MB, the last piece partial
    std::vector<float> coords(size_t(3) * n);
    // Each value is distinct and exact in a float; the largest, 224993.5, needs 19 significant
    // bits. A piece out of order or repeated therefore changes the comparison.
    for (size_t i = 0; i < coords.size(); ++i) coords[i] = float(i) * 0.25f - 7.0f;
    for (int compress : {0, 65536}) {
        SCOPED_TRACE(compress);
        StreamFile f(compress);
        f.token(Tok::VERTICES);
        f.ints({n}, 1);
        f.floats(coords);
        auto d = Load(f);
        EXPECT_EQ(d->numVertices, n);
        // EXPECT_TRUE on the comparison keeps a failure from printing both arrays of 900,003
        // floats, as EXPECT_EQ would.
        EXPECT_TRUE(d->vertexCoords == coords);
    }
    // A COLOR_MAP item goes first so the test can check that an item cut short does not undo the
    // ones read before it.
    StreamFile f;
    f.token(Tok::COLOR_MAP);
    f.ints({1}, 1);
    f.floats({0, 1, 0, 0});
    f.token(Tok::VERTICES);
    f.ints({n}, 1);
    // 12 n bytes is three 4-byte floats per vertex, matching the VERTICES count. This header is
    // the only block framing the vertices get.
    f.rawHeader(0, 12 * n);
    const std::vector<unsigned char> part(size_t(2500000), 0x3f);  // into the third piece, then the end
    // RawWrite puts the filler straight on the descriptor with no block framing, so it reads as
    // the body of the header above. The 2,500,000 bytes end inside the third megabyte piece, and
    // the DONE token from Load follows them.
    ASSERT_TRUE(LinkStream::RawWrite(f.out.writeHandle, part.data(), part.size()));
    platform::MessageRecorder messages;
    auto d = Load(f);
    EXPECT_EQ(d->numVertices, 0);
    EXPECT_TRUE(d->vertexCoords.empty());
    ASSERT_TRUE(d->colourMap);  // the item before it stays
    EXPECT_EQ(d->colourMap->numEntries, 1);
    EXPECT_FALSE(messages.entries().empty());
}

// Counts that promise more data than arrives must fail without committing
// the promised memory (the reads take bounded room and grow with what
// really arrives).
TEST(GeometryLoader, HugeCountsFailWithoutAllocating) {
    // Each row promises an array far larger than the file. A headerSize of -1 writes no array
    // header at all, so the data ends right after the count.
    struct Row {
        int token;
        int count;
        int headerSize;  // of the array block that follows; -1: none
    };
    // 150,000,000 vertices at 12 bytes make 1,800,000,000 bytes, and 100,000,000 map entries at
    // four floats make 1,600,000,000. Those headers therefore agree with their counts, and only
    // the data is missing.
    const Row rows[] = {
        {Tok::VERTICES, 0x7FFFFFFF, -1},            // 3n floats cannot be one block
        {Tok::VERTICES, 150000000, 1800000000},     // a valid header, then the data ends
        {Tok::LINES, 1000000000, -1},
        {Tok::COLOR_MAP, 100000000, 1600000000},
    };
    for (int compress : {0, 16}) {
        for (const Row& r : rows) {
            SCOPED_TRACE(compress);
            StreamFile f(compress);
            f.token(r.token);
            f.ints({r.count}, 1);
            if (r.headerSize >= 0) {
                f.rawHeader(0, r.headerSize);
                f.floats({1, 2, 3});  // a few bytes of the promised data
            }
            platform::MessageRecorder messages;
            // A loader that reserved or filled the promised size up front would be slow or fail to
            // allocate. The five-second limit checks the time, and the empty fields below check
            // the result.
            const auto start = std::chrono::steady_clock::now();
            auto d = Load(f);
            EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
            EXPECT_EQ(d->numVertices, 0);
            EXPECT_TRUE(d->vertexCoords.empty());
            EXPECT_EQ(d->numLineSegs, 0);
            EXPECT_FALSE(d->colourMap);
            EXPECT_FALSE(messages.entries().empty());
        }
    }
}

TEST(GeometryLoader, GlyphInstances) {
    {  // a = 1.5 is replaced by 1/3; single list expands two cubes (scale 0 skipped)
        StreamFile f;
        // The zero-scale instance gives nothing, so two cubes of 8 vertices, 12 edges and 6 faces
        // make 16, 24 and 12. Vertex 8 is the first vertex of the second emitted cube, which
        // belongs to instance 2 and so carries colour 2.
        Object(f, 2, 1.5f, {1, 0, 2});
        auto d = Load(f);
        EXPECT_FALSE(d->primitive.present());
        EXPECT_EQ(d->numVertices, 16);
        EXPECT_EQ(d->numLineSegs, 24);
        EXPECT_EQ(d->numFaces, 12);
        EXPECT_EQ(d->vertexColours.size(), 16u);
        EXPECT_EQ(d->vertexColours[8], 2.0f);  // the third instance's colour
        EXPECT_EQ(d->lineColour, 7.0f);        // all line values equal: collapsed
        EXPECT_EQ(d->faceColours.size(), 12u);
        // second cube: scale 2 about (20, 0, 0)
        EXPECT_FLOAT_EQ(d->bounds[0], -0.5f);
        // x runs from -0.5, the edge of the unit cube at the origin, to 21, the edge of the cube
        // at x = 20 scaled by 2.
        EXPECT_FLOAT_EQ(d->bounds[1], 21.0f);
    }
    {  // without single list the template stays a primitive
        StreamFile f;
        Object(f, 3, 1.5f, {1, 1});
        auto d = Load(f, false);
        ASSERT_TRUE(d->primitive.present());
        EXPECT_FLOAT_EQ(d->primitive.a, 1.0f / 3.0f);
        EXPECT_EQ(d->numVertices, 0);
        const MeshRecord& t = d->primitive.shape;
        const int a = 4, g = 2;  // resolution 8
        // 6 × 2 + 4 × 4 + 1 = 29 template vertices.
        EXPECT_EQ(t.numVertices, 6 * g + 4 * a + 1);
        EXPECT_EQ(t.faceNormals.size(), size_t(t.numFaces) * 3);
        // Bounds are not empty although numVertices is 0, so fitting takes the instances into
        // account without an expanded mesh.
        EXPECT_FALSE(d->boundsEmpty());  // the instances take up space
    }
    {  // type 52: no template, nothing generated
        StreamFile f;
        Object(f, 52, 0.5f, {1});
        auto d = Load(f);
        // The type stays 52 while the shape remains empty, unlike an unknown type, which is
        // replaced.
        EXPECT_EQ(d->primitive.type, 52);
        EXPECT_EQ(d->primitive.shape.numVertices, 0);
        EXPECT_EQ(d->numVertices, 0);
    }
    {  // unknown types become the axis cross, kept as type 49
        StreamFile f;
        Object(f, 7, 0.5f, {1});
        auto d = Load(f, false);
        // Type 7 is not known, so the loader replaces it with type 49, whose template has three
        // line segments.
        EXPECT_EQ(d->primitive.type, 49);
        EXPECT_EQ(d->primitive.shape.numLineSegs, 3);
    }
    {  // VIEWER_ONEDL overrides the caller
        // The variable is set just before Load and removed right after, so only this load sees
        // "0". It keeps the primitive even though true is passed.
        setenv("VIEWER_ONEDL", "0", 1);
        StreamFile f;
        Object(f, 2, 0.5f, {1});
        auto d = Load(f, true);
        unsetenv("VIEWER_ONEDL");
        EXPECT_TRUE(d->primitive.present());
    }
}

// An object kept as a primitive is saved and reloaded. Its type, per-instance scales and generated
// template coordinates all come back unchanged.
TEST(GeometryLoader, PrimitiveRoundTrip) {
    StreamFile f;
    Object(f, 4, 0.5f, {1, 3});
    auto d = Load(f, false);
    StreamFile g;
    ASSERT_TRUE(GeometryLoader::SaveData(*d, g.out));
    auto e = Load(g, false);
    EXPECT_EQ(e->primitive.type, 4);
    EXPECT_EQ(e->primitive.scales, (std::vector<float>{1, 3}));
    EXPECT_EQ(e->primitive.shape.vertexCoords, d->primitive.shape.vertexCoords);
}

// 300 by 200 becomes 256 by 128, the largest powers of two not above each side.
TEST(GeometryLoader, TextureReducedToPowersOfTwoAndPlanarBorder) {
    StreamFile f;
    Texture(f, TEXTURE_PLANAR, 0, Ppm(300, 200));
    auto d = Load(f);
    ASSERT_TRUE(d->texture);
    EXPECT_EQ(d->texture->width, 256);
    EXPECT_EQ(d->texture->height, 128);
    ASSERT_EQ(d->texture->pixels.size(), 256u * 128 * 4);
    const unsigned char* corner = &d->texture->pixels[0];
    // The corner texel belongs to the planar border: alpha 0 and red 255, where the inside is
    // opaque.
    EXPECT_EQ(corner[3], 0);
    EXPECT_EQ(corner[0], 255);
    const unsigned char* inside = &d->texture->pixels[(size_t(64) * 256 + 128) * 4];
    EXPECT_EQ(inside[3], 255);
    // Texel column 128 of 256 samples source column 128 × 300 / 256 = 150 in integer arithmetic.
    // Because Ppm puts the column in the red byte, red reads 150.
    EXPECT_EQ(inside[0], (unsigned char)(128 * 300 / 256));  // evenly spaced columns
    EXPECT_FLOAT_EQ(d->texture->direction[2], 1.0f);          // normalised
}

TEST(GeometryLoader, BackdropsReplaceTheMesh) {
    // The working directory moves to a scratch directory and is restored at the end, since the
    // sphere conversion writes a file into it.
    const std::string dir = testsupport::ScratchDir("geometry_backdrop");
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(dir);  // the sphere conversion also writes a file
    // Read by the rotating backdrop: from this value the test expects an angle of 30 and
    // offsetRotAxis[3] of 1.
    setenv("KRV_BACKGROUND_ROTATE", "1 0 0 30", 1);
    {
        StreamFile f;
        f.token(Tok::VERTICES);
        f.ints({1}, 1);
        f.floats({5, 5, 5});
        // The single vertex at (5, 5, 5) is discarded. The backdrop replaces it with 33 × 65 =
        // 2145 vertices and 32 × 64 = 2048 faces. The 256 by 1536 image becomes a 1024 by 512
        // texture, and the 0.5 transparency reads back as 0.
        Texture(f, TEXTURE_BACKDROP_ROTATING, 0.5f, Ppm(256, 1536, false));
        f.finish();
        vkoGraphicObj o(nullptr, "backdrop");
        o.dataActions = &GeometryActions::Shared();
        ASSERT_TRUE(o.loadData(&f.in));
        const GraphicData& d = *o.data;
        EXPECT_EQ(d.texture->width, 1024);
        EXPECT_EQ(d.texture->height, 512);
        EXPECT_EQ(d.numVertices, 33 * 65);
        EXPECT_EQ(d.numFaces, 32 * 64);
        EXPECT_EQ(d.texture->transparency, 0.0f);
        EXPECT_EQ(d.texture->repeat, 1);
        EXPECT_TRUE(d.boundsEmpty());  // backdrops do not take part in fitting
        EXPECT_EQ(o.cullingMode, CULL_FRONT);
        EXPECT_EQ(o.viewTransformMask, 2);
        EXPECT_EQ(o.offsetRotAxis[3], 1.0f);
        EXPECT_EQ(o.offsetAngle, 30.0f);
        EXPECT_TRUE(o.faces && o.dataLoaded);
    }
    unsetenv("KRV_BACKGROUND_ROTATE");
    {
        StreamFile f;
        // A fixed 40 by 20 backdrop becomes a single quad. Its first corner, (-15000, -7500,
        // -75000), keeps the image's 2:1 aspect, and viewTransformMask is 0 where the rotating
        // backdrop had 2.
        Texture(f, TEXTURE_BACKDROP_FIXED, 0, Ppm(40, 20));
        f.finish();
        vkoGraphicObj o(nullptr, "fixed");
        o.dataActions = &GeometryActions::Shared();
        ASSERT_TRUE(o.loadData(&f.in));
        EXPECT_EQ(o.data->faceEntries, (std::vector<int>{4, 2, 3, 1, 0}));
        EXPECT_EQ(o.data->vertexCoords[0], -15000.0f);
        EXPECT_EQ(o.data->vertexCoords[1], -7500.0f);
        EXPECT_EQ(o.data->vertexCoords[2], -75000.0f);
        EXPECT_EQ(o.viewTransformMask, 0);
    }
    std::filesystem::current_path(previous);
}

// Sweeps a five-point profile whose last point repeats the first, leaving four points per ring,
// along a path whose last point gives the largest z of 2. Three rings give 3 × 4 = 12 vertices,
// and the line count 3 × 4 + 2 × 4 is 20.
TEST(GeometryLoader, ExtrudeSweepsProfileAlongPath) {
    StreamFile f;
    f.token(Tok::EXTRUDE);
    f.ints({5}, 8);
    f.floats({-1, -1, 1, -1, 1, 1, -1, 1, -1, -1}, 7);  // closed square
    f.ints({1}, 6);
    f.ints({3}, 5);
    f.ints({3}, 4);
    f.floats({0, 1, 2}, 3);
    f.floats({1, 1, 2}, 2);
    f.floats({0, 1, 0, 0, 1, 0, 0, 1, 0}, 1);
    f.floats({0, 0, 0, 0, 0, 1, 0, 0, 2}, 0);
    auto d = Load(f);
    EXPECT_EQ(d->numVertices, 12);        // the repeated profile point is dropped
    EXPECT_EQ(d->numFaces, 2 * 2 * 4);    // two quads per ring step and side
    EXPECT_EQ(d->numLineSegs, 3 * 4 + 2 * 4);
    EXPECT_EQ(d->vertexColours.size(), 12u);
    EXPECT_FLOAT_EQ(d->bounds[0], -2.0f);  // the last ring has scale 2
    EXPECT_FLOAT_EQ(d->bounds[5], 2.0f);
    // every face points away from the path
    for (int i = 0; i < d->numFaces; ++i) {
        // Reading faces four entries apart relies on every face being a triangle stored as a count
        // and three indices. A positive dot product of the first corner's x and y with the normal
        // means the face looks away from the z axis the path runs along.
        const int* e = &d->faceEntries[size_t(4 * i)];
        const float* p = &d->vertexCoords[size_t(3 * e[1])];
        const float* n = &d->faceNormals[size_t(3 * i)];
        EXPECT_GT(p[0] * n[0] + p[1] * n[1], 0.0f) << i;
    }
}

// The good file holds a comment line, four vertices with a blank line among them, and then further
// counted blocks. The expected entries show its two index triples stored with a leading 3 each.
// The bad file's index 5 points past its two vertices.
TEST(GeometryLoader, TemplateFile) {
    const std::string dir = testsupport::ScratchDir("geometry_template");
    const std::string good = dir + "/good.obj", bad = dir + "/bad.obj";
    FILE* file = std::fopen(good.c_str(), "w");
    std::fputs("# a tetrahedron\n4\n0 0 0\n1 0 0\n\n0 1 0\n0 0 1\n1\n0 3\n2\n6\n0 2 1\n0 1 3\n", file);
    std::fclose(file);
    file = std::fopen(bad.c_str(), "w");
    std::fputs("2\n0 0 0\n1 0 0\n1\n0 5\n0\n", file);
    std::fclose(file);

    // For type 2 the template comes from this file, so the shape has the tetrahedron's four
    // vertices.
    setenv("DRAV_OBJ_FILE", good.c_str(), 1);
    StreamFile f;
    Object(f, 2, 0.5f, {1});
    auto d = Load(f, false);
    EXPECT_EQ(d->primitive.shape.numVertices, 4);
    EXPECT_EQ(d->primitive.shape.faceEntries, (std::vector<int>{3, 0, 2, 1, 3, 0, 1, 3}));

    // A file that cannot be read leaves no template (not the built-in dart)
    // and says which file it was.
    for (const std::string& path : {bad, dir + "/missing.obj"}) {
        // Both a file with a bad index and one that does not exist leave an empty shape and
        // exactly one message naming the path.
        SCOPED_TRACE(path);
        platform::MessageRecorder recorder;
        setenv("DRAV_OBJ_FILE", path.c_str(), 1);
        StreamFile g;
        Object(g, 51, 0.5f, {1});
        auto e = Load(g, false);
        EXPECT_EQ(e->primitive.shape.numVertices, 0);
        EXPECT_EQ(e->primitive.shape.numFaces, 0);
        ASSERT_EQ(recorder.entries().size(), 1u);
        EXPECT_NE(recorder.entries()[0].text.find(path), std::string::npos) << recorder.entries()[0].text;
    }
    unsetenv("DRAV_OBJ_FILE");

    MeshRecord m;
    bool failed = false;
    // Called directly, the reader returns false in both cases, and failed tells them apart: set
    // for the file that exists but is bad, cleared for the missing one. failed comes in true from
    // the first call and returns false, so the reader sets it on every call, not only on error.
    EXPECT_FALSE(GlyphShapes::ReadTemplateFile(bad, m, failed));
    EXPECT_TRUE(failed);
    EXPECT_EQ(m.numVertices, 0);
    EXPECT_FALSE(GlyphShapes::ReadTemplateFile(dir + "/missing", m, failed));
    EXPECT_FALSE(failed);
}

// An item of colours alone, read for an object that has its geometry,
// recolours it: the mesh stays, the values and the map are the new ones,
// a cell field's face values take the place of vertex values.  Values of
// the wrong count replace the object as any other item does; for an object
// without geometry they colour nothing.
TEST(GeometryLoader, ColoursAloneRecolourTheObjectLoadedBefore) {
    // Writes a four-vertex square of two triangles with its own vertex values, then closes the
    // item list.
    auto mesh = [](StreamFile& f) {
        f.token(Tok::VERTICES);
        f.ints({4}, 1);
        f.floats({0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0});
        f.token(Tok::VERTEX_COLORS);
        f.ints({4}, 1);
        f.floats({0.1f, 0.2f, 0.3f, 0.4f});
        f.token(Tok::FACES);
        f.ints({2}, 2);
        f.ints({8}, 1);
        f.ints({3, 0, 1, 2, 3, 0, 2, 3});
        f.finish();
    };
    // Writes a two-entry colour map with no geometry item at all. If asked, it adds vertex values
    // 0.5 + 0.125 i (0.5, 0.625, 0.75, 0.875 for four) and face values.
    auto colours = [](StreamFile& f, int vertexCount, const std::vector<float>& faceValues) {
        f.token(Tok::COLOR_MAP);
        f.ints({2}, 1);
        f.floats({0, 0, 0, 0, 1, 1, 1, 1});
        if (vertexCount > 0) {
            f.token(Tok::VERTEX_COLORS);
            f.ints({vertexCount}, 1);
            std::vector<float> values;
            for (int i = 0; i < vertexCount; ++i) values.push_back(0.5f + 0.125f * float(i));
            f.floats(values);
        }
        if (!faceValues.empty()) {
            f.token(Tok::FACE_COLORS);
            f.ints({int(faceValues.size())}, 1);
            f.floats(faceValues);
        }
        f.finish();
    };
    {
        vkoGraphicObj o(nullptr, "surface");
        o.dataActions = &GeometryActions::Shared();
        StreamFile first, second, third;
        mesh(first);
        ASSERT_TRUE(o.loadData(&first.in));
        // Copied before recolouring so the coordinates can be compared after the second load.
        const std::vector<float> coords = o.data->vertexCoords;
        colours(second, 4, {});
        ASSERT_TRUE(o.loadData(&second.in));
        EXPECT_EQ(o.data->numVertices, 4);
        EXPECT_EQ(o.data->numFaces, 2);
        EXPECT_EQ(o.data->vertexCoords, coords);
        EXPECT_EQ(o.data->vertexColours, (std::vector<float>{0.5f, 0.625f, 0.75f, 0.875f}));
        ASSERT_TRUE(o.data->colourMap);
        EXPECT_EQ(o.data->colourMap->numEntries, 2);
        // Then a cell field: face values, no vertex values any more.
        colours(third, 0, {0.25f, 0.75f});
        ASSERT_TRUE(o.loadData(&third.in));
        EXPECT_EQ(o.data->numFaces, 2);
        EXPECT_EQ(o.data->faceColours, (std::vector<float>{0.25f, 0.75f}));
        EXPECT_TRUE(o.data->vertexColours.empty());
        EXPECT_LT(o.data->vertexColour, 0.0f);
    }
    {
        // Three values for four vertices: not a recolouring.
        vkoGraphicObj o(nullptr, "surface");
        o.dataActions = &GeometryActions::Shared();
        StreamFile first, second;
        mesh(first);
        ASSERT_TRUE(o.loadData(&first.in));
        colours(second, 3, {});
        // Only the outcome is checked, not the return value: the three values replace the object,
        // leaving no vertices and no values.
        o.loadData(&second.in);
        EXPECT_EQ(o.data->numVertices, 0);
        EXPECT_TRUE(o.data->vertexColours.empty());
    }
    {
        // A new object: colours without geometry are dropped.
        vkoGraphicObj o(nullptr, "fresh");
        o.dataActions = &GeometryActions::Shared();
        StreamFile only;
        colours(only, 4, {0.25f, 0.75f});
        // The load succeeds, but with no geometry both the vertex and the face values are dropped.
        ASSERT_TRUE(o.loadData(&only.in));
        EXPECT_EQ(o.data->numVertices, 0);
        EXPECT_TRUE(o.data->vertexColours.empty());
        EXPECT_TRUE(o.data->faceColours.empty());
    }
}
