// Off-screen raster output through the output control on the software
// renderer, in a viewer without a window: the size with and without
// antialias, the renderer and drawing state put back, a size that cannot be
// held refused, the headless job's file types, and level-of-detail
// reduction only for what an output draws.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <QImage>

#include <cmath>
#include <vector>

#include <memory>
#include <string>

#include "ViewerFixtures.h"
#include "link/LinkStream.h"
#include "platform/MessageSink.h"
#include "render/Graphics.h"
#include "scene/GraphicData.h"
#include "scene/vkoGraphicObj.h"
#include "scene/vkoViewport.h"
#include "viewer/RasterFrame.h"
#include "viewer/ViewerExports.h"
#include "viewer/krvViewer.h"
#include "viewer/vkoViewer.h"

namespace {

class RasterOutputTest : public testsupport::WindowlessViewerTest {
protected:
    void SetUp() override {
        if (!CreateWindowless()) return;
        // One red square filling the middle of the view.
        viewer->NewGraphic("square");
        vkoGraphicObj* o = viewer->currentGraphic;
        const float v[] = {-1, 0, -1, 1, 0, -1, 1, 0, 1, -1, 0, 1};
        const int f[] = {4, 0, 1, 2, 3};
        o->appendMesh(4, v, 0, nullptr, 1, 5, f);
        o->data->computeBounds();
        o->data->computeFaceNormals();
        o->data->buildAdjacency();
        o->faces = true;
        o->setSolidColour(1, 0, 0);
        dir = testsupport::ScratchDir(std::string("raster_output_") +
                                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
    }
    std::string dir;
};

TEST_F(RasterOutputTest, WritesTheSceneAtTheRequestedSizeWithAndWithoutAntialias) {
    Graphics* before = viewer->renderer;
    const bool suspended = viewer->drawingSuspended;
    for (bool antialias : {false, true}) {
        SCOPED_TRACE(antialias);
        viewer->output.outputAntialias = antialias;
        const std::string path = dir + (antialias ? "/aa.png" : "/plain.png");
        ASSERT_EQ(rasterframe::WriteOutputFile(*viewer, path, 60, 40), 0);
        QImage image(QString::fromStdString(path));
        ASSERT_EQ(image.width(), 60);
        ASSERT_EQ(image.height(), 40);
        // The square is in the middle, the corners show the background.
        EXPECT_GT(qRed(image.pixel(30, 20)), 100);
        EXPECT_EQ(qGreen(image.pixel(30, 20)), 0);
        EXPECT_EQ(qRed(image.pixel(2, 2)), 0);
        EXPECT_EQ(viewer->renderer, before);
        EXPECT_EQ(viewer->drawingSuspended, suspended);
    }
}

TEST_F(RasterOutputTest, ASizeWhoseStoreCannotBeHeldWritesNothing) {
    platform::MessageRecorder messages;
    Graphics* before = viewer->renderer;
    viewer->output.outputAntialias = true;
    const std::string path = dir + "/huge.png";
    EXPECT_EQ(rasterframe::WriteOutputFile(*viewer, path, 15000, 15000), 1);
    EXPECT_EQ(viewer->renderer, before);
    EXPECT_FALSE(QImage(QString::fromStdString(path)).width() > 0);
    ASSERT_EQ(messages.entries().size(), 1u);
    // The output control refuses it first, naming the size asked for.
    EXPECT_NE(messages.entries()[0].text.find("15000 x 15000"), std::string::npos) << messages.entries()[0].text;
}

// LOAD_GRAPHIC of a flat disc of n triangles into a new object, read from a
// file.
vkoGraphicObj* LoadDisc(vkoViewer* viewer, const char* name, int n) {
    using Tok = LinkStream::Tok;
    std::vector<float> xyz = {0, 0, 0};
    std::vector<int> faces;
    for (int i = 0; i < n; ++i) {
        const double a = 6.283185307179586 * i / n;
        xyz.insert(xyz.end(), {float(std::cos(a)), 0.0f, float(std::sin(a))});
        faces.insert(faces.end(), {3, 0, 1 + i, 1 + (i + 1) % n});
    }
    const int v = n + 1, e = int(faces.size());
    char path[] = "/tmp/raster_discXXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) return nullptr;
    unlink(path);
    LinkStream out;
    out.writeHandle = fd;
    out.WriteToken(Tok::VERTICES);
    out.WriteIntDataBlock(&v, 1, 1);
    out.WriteIntDataBlock(xyz.data(), 3 * v, 0);
    out.WriteToken(Tok::FACES);
    out.WriteIntDataBlock(&n, 1, 2);
    out.WriteIntDataBlock(&e, 1, 1);
    out.WriteIntDataBlock(faces.data(), e, 0);
    out.WriteToken(Tok::DONE);
    lseek(fd, 0, SEEK_SET);
    viewer->NewGraphic(name);
    vkoGraphicObj* o = viewer->currentGraphic;
    viewer->link.readHandle = fd;
    viewer->LoadCurGraphic();
    viewer->link.readHandle = -1;
    close(fd);
    return o;
}

TEST_F(RasterOutputTest, OnlyLodAlwaysObjectsAreReducedAndOnlyForAnOutput) {
    // Nothing draws a sparse frame without a window: a load reduces nothing.
    vkoGraphicObj* always = LoadDisc(viewer, "always", 400);
    vkoGraphicObj* full = LoadDisc(viewer, "full", 400);
    ASSERT_TRUE(always && full && always->data && full->data);
    for (vkoGraphicObj* o : {always, full}) {
        EXPECT_FALSE(o->data->isReducing());
        EXPECT_FALSE(o->data->reducedReady);
        EXPECT_EQ(o->data->reduced.numFaces, 0);
    }

    // An output draws the reduced mesh of a lodAlways object: that one is
    // reduced (once), the other is left alone.
    always->lodAlways = true;
    always->setSolidColour(0, 1, 0);
    ASSERT_EQ(rasterframe::WriteOutputFile(*viewer, dir + "/lod.png", 60, 40), 0);
    ASSERT_TRUE(always->data->reducedReady);
    EXPECT_GT(always->data->reduced.numFaces, 0);
    EXPECT_LT(always->data->reduced.numFaces, 400);
    EXPECT_FALSE(full->data->reducedReady);
    EXPECT_EQ(full->data->reduced.numFaces, 0);
    const float* reducedCoords = always->data->reduced.vertexCoords.data();
    ASSERT_EQ(rasterframe::WriteOutputFile(*viewer, dir + "/again.png", 60, 40), 0);
    EXPECT_EQ(always->data->reduced.vertexCoords.data(), reducedCoords) << "not reduced a second time";

    // And the reduced disc is what the picture shows.
    viewer->RemoveGraphicFromViewports("full");
    viewer->RemoveGraphicFromViewports("square");
    ASSERT_EQ(rasterframe::WriteOutputFile(*viewer, dir + "/disc.png", 60, 40), 0);
    const QImage image(QString::fromStdString(dir + "/disc.png"));
    ASSERT_EQ(image.width(), 60);
    EXPECT_GT(qGreen(image.pixel(30, 20)), 100) << "the reduced disc covers the middle";
    EXPECT_EQ(qRed(image.pixel(30, 20)), 0);
}

TEST(RasterOutputTypes, OutputTypeFollowsTheExtension) {
    EXPECT_EQ(rasterframe::OutputTypeOfFile("a/b.png"), OUTPUT_PNG);
    EXPECT_EQ(rasterframe::OutputTypeOfFile("B.JPEG"), OUTPUT_JPG);
    EXPECT_EQ(rasterframe::OutputTypeOfFile("x.bmp"), OUTPUT_BMP);
    EXPECT_EQ(rasterframe::OutputTypeOfFile("x.wrl"), OUTPUT_VRML);
    EXPECT_EQ(rasterframe::OutputTypeOfFile("dir.v2/name"), -1);
    EXPECT_EQ(rasterframe::OutputTypeOfFile("x.tiff"), -1);
}

}  // namespace
