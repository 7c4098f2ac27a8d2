// Results with time steps: the engine process shows a step in place of the
// one shown and reads each step once; guiviewer's main window shows a time
// slider for a series and steps through it.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QAction>
#include <QSlider>
#include <QSpinBox>
#include <QTest>
#include <QToolBar>

#include "GuiTestSupport.h"
#include "HostMainWindowFixture.h"
#include "platform/MessageSink.h"
#include "scene/GraphicData.h"
#include "scene/vkoGraphicObj.h"

namespace {

// Two hexahedra (12 points) with a point field "temp"; the steps differ in
// how temp runs over the points, so the colours of the vertices differ and
// not only the legend's numbers.
QByteArray StepFile(bool reversed) {
    QByteArray temp;
    for (int i = 0; i < 12; ++i) temp += QByteArray::number(reversed ? 11 - i : i) + " ";
    return "<?xml version=\"1.0\"?>\n<VTKFile type=\"UnstructuredGrid\" version=\"1.0\" byte_order=\"LittleEndian\">\n"
           "<UnstructuredGrid><Piece NumberOfPoints=\"12\" NumberOfCells=\"2\"><PointData Scalars=\"temp\">"
           "<DataArray type=\"Float64\" Name=\"temp\" NumberOfComponents=\"1\" format=\"ascii\">" +
           temp +
           "</DataArray></PointData><Points><DataArray type=\"Float32\" NumberOfComponents=\"3\" format=\"ascii\">"
           "0 0 0 1 0 0 2 0 0 0 1 0 1 1 0 2 1 0 0 0 1 1 0 1 2 0 1 0 1 1 1 1 1 2 1 1</DataArray></Points><Cells>"
           "<DataArray type=\"Int64\" Name=\"connectivity\" format=\"ascii\">0 1 4 3 6 7 10 9 1 2 5 4 7 8 11 10"
           "</DataArray><DataArray type=\"Int32\" Name=\"offsets\" format=\"ascii\">8 16</DataArray>"
           "<DataArray type=\"UInt8\" Name=\"types\" format=\"ascii\">12 12</DataArray></Cells></Piece>"
           "</UnstructuredGrid></VTKFile>\n";
}

void Write(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    f.write(bytes);
}

// A fresh folder holding r_0001.vtu .. r_0003.vtu (steps 0 and 2 alike, step
// 1 reversed), a .pvd over them at times 0, 0.5 and 1, and single.vtu.
QString WriteSeries(const std::string& name) {
    const QString dir = QString::fromStdString(testsupport::ScratchDir(name));
    for (const QString& old : QDir(dir).entryList(QDir::Files)) QFile::remove(dir + "/" + old);
    QByteArray pvd = "<?xml version=\"1.0\"?>\n<VTKFile type=\"Collection\" version=\"0.1\"><Collection>\n";
    for (int i = 0; i < 3; ++i) {
        const QString file = QString("r_%1.vtu").arg(i + 1, 4, 10, QChar('0'));
        Write(dir + "/" + file, StepFile(i == 1));
        pvd += "<DataSet timestep=\"" + QByteArray::number(0.5 * i) + "\" file=\"" + file.toUtf8() + "\"/>\n";
    }
    Write(dir + "/case.pvd", pvd + "</Collection></VTKFile>\n");
    Write(dir + "/single.vtu", StepFile(false));
    return dir;
}

class ResultSeriesTest : public guitest::HostFixture {
protected:
    void SetUp() override {
        HostFixture::SetUp();
        if (IsSkipped()) return;
        dir = WriteSeries("result_series");
        engine->setResultReader([this](const std::string& path, std::vector<engine::Surface>& surfaces,
                                       std::string& why, int step) {
            reads.push_back(step);
            return engine::ReadResult(path, surfaces, why, step);
        });
    }
    std::vector<float> Colours(const QString& domain) {
        vkoGraphicObj* o = viewer->FindGraphic(EngineProcess::viewerNameFor(domain).toStdString().c_str());
        return o && o->data ? o->data->vertexColours : std::vector<float>{};
    }

    QString dir;
    std::vector<int> reads;  // the step of each read, in order
};

// Opening any file of a series opens the series at that file; a single file
// or a numbered name alone is no series.
TEST_F(ResultSeriesTest, StepsOfNumberedFilesAndOfACollection) {
    QString why, domain;
    ASSERT_TRUE(engine->loadFile(dir + "/single.vtu", why, &domain)) << why.toStdString();
    EXPECT_TRUE(engine->resultSteps().isEmpty());
    EXPECT_FALSE(engine->showResultStep(0, why));

    ASSERT_TRUE(engine->loadFile(dir + "/r_0002.vtu", why)) << why.toStdString();
    EXPECT_EQ(engine->resultSteps(), QStringList({"r_0001.vtu", "r_0002.vtu", "r_0003.vtu"}));
    EXPECT_EQ(engine->resultStep(), 1);

    ASSERT_TRUE(engine->loadFile(dir + "/case.pvd", why)) << why.toStdString();
    EXPECT_EQ(engine->resultSteps(), QStringList({"t = 0", "t = 0.5", "t = 1"}));
    EXPECT_EQ(engine->resultStep(), 0);
    EXPECT_EQ(engine->resultSeries(), dir + "/case.pvd");

    // A numbered file alone in its folder.
    QFile::remove(dir + "/r_0001.vtu");
    QFile::remove(dir + "/r_0003.vtu");
    ASSERT_TRUE(engine->loadFile(dir + "/r_0002.vtu", why)) << why.toStdString();
    EXPECT_EQ(engine->resultSteps().size(), 3) << "the series opened before stays";
    EXPECT_EQ(engine->resultSeries(), dir + "/case.pvd");
}

// A step replaces the colours of the same domain (no new domain, no new
// legend), each step is read once however often it is shown, and a step
// that cannot be read names its file and leaves what is shown.
TEST_F(ResultSeriesTest, StepsReplaceTheDomainAndAreReadOnce) {
    // Numbered files, then a collection over the same files (its domain is
    // named after the collection, so the two do not meet).
    for (const char* opened : {"/r_0001.vtu", "/case.pvd"}) {
        SCOPED_TRACE(opened);
        reads.clear();
        QString why, domain;
        ASSERT_TRUE(engine->loadFile(dir + opened, why, &domain)) << why.toStdString();
        ASSERT_TRUE(Sync());
        const QStringList domains = engine->getObjectNames("DOMAIN");
        const std::vector<float> first = Colours(domain);
        ASSERT_EQ(first.size(), 12u);

        ASSERT_TRUE(engine->showResultStep(1, why)) << why.toStdString();
        ASSERT_TRUE(Sync());
        const std::vector<float> second = Colours(domain);
        EXPECT_NE(second, first);
        EXPECT_EQ(std::vector<float>(second.rbegin(), second.rend()), first) << "the field runs the other way";
        EXPECT_EQ(engine->getObjectNames("DOMAIN"), domains);
        EXPECT_NE(viewer->FindGraphic("Legend"), nullptr);
        EXPECT_EQ(engine->resultStep(), 1);

        ASSERT_TRUE(engine->showResultStep(0, why));
        ASSERT_TRUE(engine->showResultStep(1, why));
        ASSERT_TRUE(engine->showResultStep(0, why));
        ASSERT_TRUE(Sync());
        EXPECT_EQ(Colours(domain), first);
        EXPECT_EQ(reads, (std::vector<int>{-1, 1})) << "the opened step and step 1, once each";

        // Step 2 damaged: the message names it, step 0 stays, and it is read
        // again when asked again (it may have been mended).
        Write(dir + "/r_0003.vtu", "<VTKFile type=\"UnstructuredGrid\"><UnstructuredGrid><Piece");
        EXPECT_FALSE(engine->showResultStep(2, why));
        EXPECT_TRUE(why.contains(dir + "/r_0003.vtu: ")) << why.toStdString();
        EXPECT_FALSE(engine->showResultStep(2, why));
        EXPECT_EQ(engine->resultStep(), 0);
        EXPECT_FALSE(engine->showResultStep(3, why));
        ASSERT_TRUE(Sync());
        EXPECT_EQ(Colours(domain), first);
        EXPECT_EQ(engine->getObjectNames("DOMAIN"), domains);
        EXPECT_EQ(reads, (std::vector<int>{-1, 1, 2, 2}));
        Write(dir + "/r_0003.vtu", StepFile(false));
    }
}

class TimeSliderTest : public guitest::HostMainWindowFixture {
protected:
    void SetUp() override {
        StartHost({});
        if (!Ready()) return;
        dir = WriteSeries("time_slider");
    }
    std::vector<float> Colours(const QString& domain) {
        vkoGraphicObj* o = viewer->FindGraphic(EngineProcess::viewerNameFor(domain).toStdString().c_str());
        return o && o->data ? o->data->vertexColours : std::vector<float>{};
    }
    QString dir;
};

TEST_F(TimeSliderTest, ShownForASeriesAndStepsThroughIt) {
    QSlider* slider = host->timeSlider();
    ASSERT_NE(slider, nullptr);
    EXPECT_EQ(host->openFiles({dir + "/single.vtu"}), QStringList({"single"}));
    EXPECT_FALSE(host->timeBar()->isVisible());

    // Named after the series, not after the file of the step shown.
    ASSERT_EQ(host->openFiles({dir + "/r_0001.vtu"}), QStringList({"r"}));
    ASSERT_TRUE(Sync());
    EXPECT_TRUE(host->timeBar()->isVisible());
    EXPECT_EQ(slider->minimum(), 0);
    EXPECT_EQ(slider->maximum(), 2);
    EXPECT_EQ(slider->value(), 0);
    EXPECT_EQ(host->timeLabel()->text().simplified(), "Step 1 of 3 r_0001.vtu");
    const std::vector<float> first = Colours("r");
    const QStringList domains = engine->getObjectNames("DOMAIN");

    // By the keyboard, as the user steps.
    slider->setFocus();
    QTest::keyClick(slider, Qt::Key_Right);
    ASSERT_TRUE(Sync());
    EXPECT_EQ(engine->resultStep(), 1);
    EXPECT_EQ(host->timeLabel()->text().simplified(), "Step 2 of 3 r_0002.vtu");
    EXPECT_NE(Colours("r"), first);
    EXPECT_EQ(engine->getObjectNames("DOMAIN"), domains);

    // A damaged step: one message naming it, the slider back on the step
    // shown.
    Write(dir + "/r_0003.vtu", "not a result");
    platform::MessageRecorder messages;
    slider->setValue(2);
    ASSERT_TRUE(Sync());
    ASSERT_EQ(messages.entries().size(), 1u);
    EXPECT_NE(messages.entries()[0].text.find("r_0003.vtu"), std::string::npos) << messages.entries()[0].text;
    EXPECT_EQ(slider->value(), 1);
    EXPECT_EQ(engine->resultStep(), 1);
    EXPECT_EQ(host->timeLabel()->text().simplified(), "Step 2 of 3 r_0002.vtu");

    slider->setValue(0);
    ASSERT_TRUE(Sync());
    EXPECT_EQ(Colours("r"), first);
    EXPECT_EQ(engine->getObjectNames("DOMAIN"), domains) << "the domain keeps the series' name";
}

// A collection's steps show their times; Play steps through them at the
// rate chosen, starts again after the last with Loop, stops there without.
TEST_F(TimeSliderTest, TimesAndPlay) {
    ASSERT_FALSE(host->openFiles({dir + "/case.pvd"}).isEmpty());
    ASSERT_TRUE(Sync());
    EXPECT_EQ(host->timeLabel()->text().simplified(), "t = 0 (step 1 of 3)");
    host->stepRate()->setValue(20);
    host->loopAction()->setChecked(true);
    std::vector<int> seen;
    QObject::connect(host->timeSlider(), &QSlider::valueChanged, [&](int v) { seen.push_back(v); });
    host->playAction()->trigger();
    EXPECT_EQ(host->playAction()->text(), "Pause");
    ASSERT_TRUE(QTest::qWaitFor([&] { return seen.size() >= 4; }, 10000));
    EXPECT_EQ(std::vector<int>(seen.begin(), seen.begin() + 4), (std::vector<int>{1, 2, 0, 1})) << "looped";
    host->playAction()->trigger();
    EXPECT_FALSE(host->playAction()->isChecked());
    const size_t paused = seen.size();
    QTest::qWait(300);
    EXPECT_EQ(seen.size(), paused) << "paused";

    // Without Loop the last step ends the play.
    host->loopAction()->setChecked(false);
    host->timeSlider()->setValue(1);
    host->playAction()->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !host->playAction()->isChecked(); }, 10000));
    EXPECT_EQ(host->timeSlider()->value(), 2);
    EXPECT_EQ(engine->resultStep(), 2);
    EXPECT_EQ(host->timeLabel()->text().simplified(), "t = 1 (step 3 of 3)");
}

}  // namespace
