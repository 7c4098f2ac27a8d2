// A new colouring of a 2M-triangle result from the window (another field,
// then back): the time from the choice to the frame drawn with the new
// colours (goal: 0.3 s), beside sending the same surface with its geometry
// in the same run.  Both end when the viewer has executed everything sent,
// drawn, and answered.  Needs a display (xvfb-run -a).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "BestReporter.h"
#include "GuiViewer/src/ViewerQtWidget.h"
#include "GuiViewer/src/host/EngineProcess.h"
#include "viewer/vkoViewer.h"

namespace {

constexpr int kSide = 1000;  // vertices per side: 1 000 000 vertices, 1 996 002 triangles

// A wavy square of triangles with two point fields.
engine::Surface Sheet() {
    engine::Surface s;
    s.name = "sheet";
    engine::Field a{"a", 1, {}}, b{"b", 1, {}};
    for (int j = 0; j < kSide; ++j)
        for (int i = 0; i < kSide; ++i) {
            const float x = float(i) / (kSide - 1), y = float(j) / (kSide - 1);
            s.xyz.insert(s.xyz.end(), {x, y, 0.05f * std::sin(12.0f * x) * std::cos(9.0f * y)});
            a.values.push_back(x + y);
            b.values.push_back(std::sin(20.0f * x * y));
        }
    for (int j = 0; j + 1 < kSide; ++j)
        for (int i = 0; i + 1 < kSide; ++i) {
            const int v = j * kSide + i;
            s.faceEntries.insert(s.faceEntries.end(), {3, v, v + 1, v + kSide + 1, 3, v, v + kSide + 1, v + kSide});
            s.numFaces += 2;
        }
    s.pointFields = {a, b};
    return s;
}

struct Scene {
    EngineProcess engine;
    std::unique_ptr<ViewerQtWidget> widget;
    engine::Mesh mesh;  // the surface as sent, for the baseline
    bool ok = false;

    Scene() {
        static const engine::Surface sheet = Sheet();
        engine.setResultReader([](const std::string&, std::vector<engine::Surface>& out, std::string&, int) {
            out = {sheet};
            return true;
        });
        widget = std::make_unique<ViewerQtWidget>(engine.viewerReadSocket(), engine.viewerWriteSocket(), nullptr);
        widget->resize(800, 600);
        widget->show();
        // The reader is ours; the file only has to be there.
        QFile placeholder(QDir::temp().filePath("colouring_bench_sheet.vtu"));
        if (placeholder.open(QIODevice::WriteOnly)) placeholder.close();
        QString why, domain;
        ok = engine.loadFile(placeholder.fileName(), why, &domain) && sync();
        if (!ok) std::fprintf(stderr, "cannot load the sheet: %s\n", qPrintable(why));
        std::vector<engine::Mesh> objects;
        std::string reason;
        engine::ResultOptions options;
        if (engine::BuildResultObjects({sheet}, options, objects, reason)) mesh = objects.front();
    }
    // Everything sent is executed and drawn.
    bool sync() {
        auto f = engine.requestCamera("");
        const bool done = QTest::qWaitFor(
            [&] { return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 60000);
        QCoreApplication::processEvents();
        return done && f.get().ok;
    }
};

// Made at the first benchmark, gone before the application object.
std::unique_ptr<Scene> theScene;

Scene& TheScene() {
    if (!theScene) theScene = std::make_unique<Scene>();
    return *theScene;
}

void BM_Recolour(benchmark::State& state) {
    Scene& s = TheScene();
    if (!s.ok) {
        state.SkipWithError("no scene");
        return;
    }
    int turn = 0;
    for (auto _ : state) {
        EngineProcess::Colouring c = s.engine.colouring();
        c.field = (turn++ % 2) ? "a" : "b";
        c.range = EngineProcess::Colouring::ThisStep;
        QString why;
        QElapsedTimer clock;
        clock.start();
        const bool set = s.engine.setColouring(c, why);
        const double built = clock.nsecsElapsed() * 1e-9;
        if (!set || !s.sync()) state.SkipWithError(qPrintable(why));
        state.counters["built_s"] = built;
    }
}

void BM_SendWithGeometry(benchmark::State& state) {
    Scene& s = TheScene();
    if (!s.ok || s.mesh.xyz.empty()) {
        state.SkipWithError("no scene");
        return;
    }
    static int copies = 0;
    for (auto _ : state) {
        if (!s.engine.addMesh(QString("copy%1").arg(++copies), s.mesh) || !s.sync()) state.SkipWithError("not sent");
    }
}

BENCHMARK(BM_Recolour)->Unit(benchmark::kMillisecond)->Iterations(4)->Repetitions(3)->UseRealTime();
BENCHMARK(BM_SendWithGeometry)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    BestReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    theScene.reset();
    const double recolour = reporter.best("BM_Recolour"), geometry = reporter.best("BM_SendWithGeometry");
    std::printf("new colours on the screen: %.3f s (goal <= 0.3 s); sending the surface with its geometry: %.3f s; "
                "ratio %.3f\n",
                recolour, geometry, recolour / geometry);
    return 0;
}
