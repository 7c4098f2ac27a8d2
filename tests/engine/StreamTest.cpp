// The two readers of our own bytes on the engine side: the reading child's
// surface stream (what a child that dies half-way leaves must not parse)
// and the .series index.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "engine/SeriesIndex.h"
#include "engine/SurfaceStream.h"

namespace {

// Five points (fifteen coordinates) and two count-prefixed faces, a quad 0-1-2-3 and a triangle
// 0-1-4, plus one line from vertex 3 to 4. The point field has one value per point, and the cell
// field has three tuples of three components: one for each face, then one for the line.
engine::Surface Sample() {
    engine::Surface s;
    s.name = "wall";
    s.xyz = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 0, 0, 1};
    s.faceEntries = {4, 0, 1, 2, 3, 3, 0, 1, 4};
    s.numFaces = 2;
    s.lines = {3, 4};
    s.pointFields = {{"p", 1, {1, 2, 3, 4, 5}}};
    s.cellFields = {{"U", 3, {1, 0, 0, 0, 1, 0, 0, 0, 1}}};
    s.sourcePoints = 7;
    s.sourceCells = 3;
    s.hidden = true;
    s.activeScalars = "p";
    s.time = 0.5;
    return s;
}

// Writes the sample next to an empty surface, so the round trip also covers a surface with no
// geometry.
TEST(SurfaceStream, RoundTripAndEveryCutFails) {
    std::string bytes;
    engine::WriteStreamSurfaces(bytes, {Sample(), engine::Surface{}});
    engine::StreamContents back;
    std::string why;
    ASSERT_TRUE(engine::ParseSurfaceStream(bytes.data(), bytes.size(), back, why)) << why;
    ASSERT_EQ(back.surfaces.size(), 2u);
    const engine::Surface& s = back.surfaces[0];
    const engine::Surface want = Sample();
    EXPECT_EQ(s.name, want.name);
    EXPECT_EQ(s.xyz, want.xyz);
    EXPECT_EQ(s.faceEntries, want.faceEntries);
    EXPECT_EQ(s.lines, want.lines);
    EXPECT_EQ(s.cellFields[0].values, want.cellFields[0].values);
    EXPECT_EQ(s.cellFields[0].components, 3);
    EXPECT_TRUE(s.hidden);
    EXPECT_EQ(s.activeScalars, "p");
    EXPECT_EQ(s.time, 0.5);
    EXPECT_EQ(s.sourceCells, 3);
    // A child that died at any byte leaves a stream that does not parse.
    for (size_t cut = 0; cut < bytes.size(); ++cut) {
        engine::StreamContents part;
        EXPECT_FALSE(engine::ParseSurfaceStream(bytes.data(), cut, part, why)) << cut;
        EXPECT_TRUE(part.surfaces.empty());
    }
}

// Each case spoils one count or index before writing. The writer still emits the bytes, and the
// reader's own checks must refuse them with a reason that fits on one line.
TEST(SurfaceStream, IndexesAndSizesAreChecked) {
    struct Case {
        const char* what;
        std::function<void(engine::Surface&)> damage;
    };
    // With five points the valid vertex indices are 0 to 4, so 5 is out of range. A numFaces of 3
    // disagrees with the two faces encoded, and six cell values cover only the two faces, not the
    // line's tuple.
    const Case cases[] = {
        {"a face names a missing vertex", [](engine::Surface& s) { s.faceEntries[2] = 5; }},
        {"a face of two vertices", [](engine::Surface& s) { s.faceEntries = {2, 0, 1, 3, 0, 1, 4}; }},
        {"the face count", [](engine::Surface& s) { s.numFaces = 3; }},
        {"a line names a missing vertex", [](engine::Surface& s) { s.lines[1] = -1; }},
        {"a point field short of a tuple", [](engine::Surface& s) { s.pointFields[0].values.pop_back(); }},
        {"a cell field without the line's tuple", [](engine::Surface& s) { s.cellFields[0].values.resize(6); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        engine::Surface s = Sample();
        c.damage(s);
        std::string bytes, why;
        engine::WriteStreamSurfaces(bytes, {s});
        engine::StreamContents back;
        EXPECT_FALSE(engine::ParseSurfaceStream(bytes.data(), bytes.size(), back, why));
        EXPECT_EQ(why.find('\n'), std::string::npos);
    }
    std::string steps, failure, why;
    // Step streams carry labels and a current step index instead of surfaces, and they parse on
    // their own.
    engine::WriteStreamSteps(steps, {"t = 0", "t = 1"}, 1);
    engine::WriteStreamFailure(failure, "line 3: bad");
    engine::StreamContents back;
    ASSERT_TRUE(engine::ParseSurfaceStream(steps.data(), steps.size(), back, why)) << why;
    EXPECT_EQ(back.stepLabels, (std::vector<std::string>{"t = 0", "t = 1"}));
    EXPECT_EQ(back.currentStep, 1);
    // The same StreamContents is reused here, so this only checks that a failure stream sets the
    // failed flag and its message.
    ASSERT_TRUE(engine::ParseSurfaceStream(failure.data(), failure.size(), back, why)) << why;
    EXPECT_TRUE(back.failed);
    EXPECT_EQ(back.failure, "line 3: bad");
}

TEST(SeriesIndex, StrictJson) {
    struct Case {
        const char* text;
        const char* why;  // empty: accepted
    };
    const Case cases[] = {
        {R"({ "file-series-version" : "1.0", "files" : [ { "name" : "a_0.vtu", "time" : 0 },
            { "name" : "sub/a_1.vtu", "time" : 2.5e-1, "extra" : [null, true] } ] })", ""},
        {R"({ "files" : [ { "name" : "\u0061.vtu", "time" : -1 } ] })", ""},
        {R"({ "files" : [ ] })", "the \"files\" list is empty"},
        {R"({ "files" : [ { "name" : "/etc/a.vtu", "time" : 0 } ] })", "file 1 has no relative \"name\""},
        {R"({ "files" : [ { "name" : "a.vtu", "time" : "0" } ] })", "file 1 has no numeric \"time\""},
        {R"({ "files" : [ { "name" : "a.vtu", "time" : 0 } ] } x)", "line 1: text after the index"},
        {"{ \"files\" : [ { \"name\" : \"a.vtu\",\n \"time\" : 0 }", "line 2: ']' expected"},
        {R"({ "files" : [ { "name" : "a.vtu", "time" : 0. } ] })", "line 1: digits expected"},
        {"[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[", "line 1: nested too deep"},
        {"", "line 1: the index ends early"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<engine::SeriesEntry> entries;
        std::string why;
        const bool ok = engine::ParseSeries(c.text, std::strlen(c.text), entries, why);
        // An empty expected reason means the text must be accepted, so ok must equal the reason
        // string being empty.
        EXPECT_EQ(ok, !*c.why);
        EXPECT_EQ(why, c.why);
        // Acceptance always yields at least one entry, since an empty "files" list is rejected.
        if (ok) EXPECT_FALSE(entries.empty());
    }
    std::vector<engine::SeriesEntry> entries;
    std::string why;
    // Compact JSON with no whitespace must parse too. The entries keep file order, and a relative
    // name in a subdirectory keeps its path.
    const char* two = R"({"files":[{"name":"a_0.vtu","time":0},{"name":"sub/a_1.vtu","time":0.25}]})";
    ASSERT_TRUE(engine::ParseSeries(two, std::strlen(two), entries, why)) << why;
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1].name, "sub/a_1.vtu");
    EXPECT_EQ(entries[1].time, 0.25);
}

}  // namespace
