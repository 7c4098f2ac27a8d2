// Colouring results from the window: the "Colouring" bar lists every field,
// a change sends colour values and the legend but never the geometry, and
// the value under a pick is the field's, with its name.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTest>
#include <QStatusBar>
#include <QToolBar>

#include <cmath>

#include "GuiTestSupport.h"
#include "GuiViewer/app/HostPickHandler.h"
#include "GuiViewer/app/HostPicking.h"
#include "GuiViewer/app/ParamPanel.h"
#include "GuiViewer/src/ViewerWindow.h"
#include "render/GLWindow.h"
#include "HostMainWindowFixture.h"
#include "scene/GraphicData.h"
#include "scene/vkoGraphicObj.h"
#include "viewer/vkoViewer.h"

namespace {

// One hexahedron 2 x 1 x 1 (8 points, a surface of 6 faces) with a point
// field p = 10 x, a vector U = (x, 2, 0) and a cell field p = 7 (the same
// name as the point field, as a solver's converter writes them).
QByteArray Hexahedron() {
    return "# vtk DataFile Version 3.0\nbox\nASCII\nDATASET UNSTRUCTURED_GRID\n"
           "POINTS 8 float\n0 0 0 2 0 0 2 1 0 0 1 0 0 0 1 2 0 1 2 1 1 0 1 1\n"
           "CELLS 1 9\n8 0 1 2 3 4 5 6 7\nCELL_TYPES 1\n12\n"
           "POINT_DATA 8\nSCALARS p float 1\nLOOKUP_TABLE default\n0 20 20 0 0 20 20 0\n"
           "VECTORS U float\n0 2 0 2 2 0 2 2 0 0 2 0 0 2 0 2 2 0 2 2 0 0 2 0\n"
           "CELL_DATA 1\nSCALARS p float 1\nLOOKUP_TABLE default\n7\n";
}

class ResultColouringTest : public guitest::HostMainWindowFixture {
protected:
    void SetUp() override {
        StartHost({});
        if (!Ready()) return;
        const QString dir = QString::fromStdString(testsupport::ScratchDir("result_colouring"));
        path = dir + "/box.vtk";
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(Hexahedron());
        f.close();
        ASSERT_EQ(host->openFiles({path}), QStringList({"box"}));
        ASSERT_TRUE(Sync());
        host->readBack();
        object = viewer->FindGraphic(EngineProcess::viewerNameFor("box").toStdString().c_str());
        ASSERT_NE(object, nullptr);
        ASSERT_TRUE(object->data);
    }
    int Choose(const QString& text) {
        const int i = host->fieldChoice()->findText(text);
        if (i >= 0) {
            host->fieldChoice()->setCurrentIndex(i);
            emit host->fieldChoice()->activated(i);
        }
        return i;
    }
    QString path;
    vkoGraphicObj* object = nullptr;
};

TEST_F(ResultColouringTest, TheBarColoursWithoutSendingTheGeometryAgain) {
    EXPECT_TRUE(host->colouringBar()->isVisible());
    QStringList items;
    for (int i = 0; i < host->fieldChoice()->count(); ++i) items << host->fieldChoice()->itemText(i);
    EXPECT_EQ(items, QStringList({"p (point)", "U magnitude (point)", "U[0] (point)", "U[1] (point)", "U[2] (point)",
                                  "p (cell)"}));
    EXPECT_EQ(host->fieldChoice()->currentText(), "p (point)") << "the field that colours at the start";
    const std::vector<float> coords = object->data->vertexCoords;
    const GraphicData* geometry = object->data.get();
    const std::vector<float> start = object->data->vertexColours;
    ASSERT_EQ(start.size(), coords.size() / 3);

    // The x component of U runs as p does: the same colours.
    ASSERT_GE(Choose("U[0] (point)"), 0);
    ASSERT_TRUE(Sync());
    EXPECT_EQ(object->data.get(), geometry) << "the object's data is recoloured, not made again";
    EXPECT_EQ(object->data->vertexCoords, coords);
    EXPECT_EQ(object->data->vertexColours, start);

    // The cell field of the same name: one constant value, one colour, and
    // a legend that shows that value.
    ASSERT_GE(Choose("p (cell)"), 0);
    ASSERT_TRUE(Sync());
    EXPECT_EQ(object->data.get(), geometry);
    EXPECT_TRUE(object->data->vertexColours.empty()) << host->statusBar()->currentMessage().toStdString();
    EXPECT_GE(object->data->faceColour, 0.0f) << "six faces of one value collapse to one colour";
    vkoGraphicObj* legend = viewer->FindGraphic("Legend");
    ASSERT_TRUE(legend && legend->data && legend->data->label);
    EXPECT_NE(std::find(legend->data->label->textStrings.begin(), legend->data->label->textStrings.end(), "7"),
              legend->data->label->textStrings.end());

    // A typed range and another colour map: new values and a new map.
    ASSERT_GE(Choose("p (point)"), 0);
    host->rangeChoice()->setCurrentIndex(2);
    emit host->rangeChoice()->activated(2);
    host->rangeLow()->setText("0");
    host->rangeHigh()->setText("40");
    emit host->rangeHigh()->editingFinished();
    host->colourMapChoice()->setCurrentIndex(host->colourMapChoice()->findText("Grey"));
    emit host->colourMapChoice()->activated(host->colourMapChoice()->currentIndex());
    ASSERT_TRUE(Sync());
    ASSERT_EQ(object->data->vertexColours.size(), start.size());
    for (size_t i = 0; i < start.size(); ++i)
        EXPECT_NEAR(object->data->vertexColours[i], start[i] < 0.5f ? 0.1f : 0.6f, 1e-4) << "p 0 or 20 of 0..40";
    ASSERT_TRUE(object->data->colourMap);
    const std::vector<float>& map = object->data->colourMap->entries;
    ASSERT_GE(map.size(), 12u);
    EXPECT_FLOAT_EQ(map[5], map[6]) << "a grey map";
    EXPECT_EQ(object->data.get(), geometry);

    // The legend off and on again.
    host->legendAction()->trigger();
    ASSERT_TRUE(Sync());
    EXPECT_EQ(viewer->FindGraphic("Legend"), nullptr);
    host->legendAction()->trigger();
    ASSERT_TRUE(Sync());
    EXPECT_NE(viewer->FindGraphic("Legend"), nullptr);
}

TEST_F(ResultColouringTest, ThePickedValueIsTheColouringField) {
    const float corner[3] = {2, 1, 1}, middle[3] = {1, 0.5f, 1};
    double value = 0;
    QString field;
    ASSERT_TRUE(engine->resultValue("/DOMAIN:box", corner, true, value, field));
    EXPECT_EQ(field, "p");
    EXPECT_DOUBLE_EQ(value, 20.0);
    // On the top face, halfway: interpolated.
    ASSERT_TRUE(engine->resultValue("/DOMAIN:box", middle, false, value, field));
    EXPECT_NEAR(value, 10.0, 1e-4);

    ASSERT_GE(Choose("U magnitude (point)"), 0);
    ASSERT_TRUE(Sync());
    ASSERT_TRUE(engine->resultValue("/DOMAIN:box", corner, true, value, field));
    EXPECT_EQ(field, "U magnitude");
    EXPECT_NEAR(value, std::sqrt(8.0), 1e-5);

    ASSERT_GE(Choose("p (cell)"), 0);
    ASSERT_TRUE(Sync());
    ASSERT_TRUE(engine->resultValue("/DOMAIN:box", middle, false, value, field));
    EXPECT_EQ(field, "p (cell)");
    EXPECT_DOUBLE_EQ(value, 7.0);
    EXPECT_FALSE(engine->resultValue("/DOMAIN:nothing", middle, false, value, field));
}

// A pick in the window names the field and its value in the status bar
// and in the "Parameters" dock.
TEST_F(ResultColouringTest, APickShowsTheValueWithTheFieldsName) {
    host->activateWindow();
    (void)QTest::qWaitForWindowActive(host.get());
    QTest::qWait(GLWindow::kActivationClickMs + 50);
    host->viewerWindow()->setMode(ViewerWindow::PickingMode);
    GLWindow* gl = viewer->glWindow;
    QTest::mouseClick(gl, Qt::LeftButton, {}, QPoint(gl->width() / 2, gl->height() / 2));
    QCoreApplication::processEvents();
    HostPickHandler* handler = host->picking()->pickHandler();
    ASSERT_TRUE(handler && handler->infoLabel());
    const QString info = handler->infoLabel()->text();
    const QRegularExpression value(", p = ([-\\d.e]+)$");
    const QRegularExpressionMatch m = value.match(info);
    ASSERT_TRUE(m.hasMatch()) << info.toStdString();
    EXPECT_GE(m.captured(1).toDouble(), 0.0);
    EXPECT_LE(m.captured(1).toDouble(), 20.0);
    EXPECT_TRUE(host->picking()->paramPanel()->pickedLabel()->text().contains(", p = "))
        << host->picking()->paramPanel()->pickedLabel()->text().toStdString();
}

}  // namespace
