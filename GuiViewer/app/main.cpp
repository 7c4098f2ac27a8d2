// guiviewer: a host application around the viewer.  A main window with a
// workspace, the engine process's object tree and a viewer window; the
// meshes or scenes named on the command line are read by the engine
// process and sent to the viewer over the link.
#include <QApplication>
#include <QCommandLineParser>
#include <QFileInfo>
#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "GuiViewer/app/HostMainWindow.h"
#include "GuiViewer/app/HostPicking.h"
#include "GuiViewer/app/SelectionCoordinator.h"
#include "GuiViewer/src/host/EngineProcess.h"
#include "engine/EngineMesh.h"
#include "platform/ProgramOptions.h"
#include "scene/ViewAxes.h"
#include "viewer/ViewerExports.h"

namespace {

// Printed after each refusal.
const char kUsage[] =
    "usage: guiviewer [options] [model...]\n"
    "  model            a mesh file (OBJ, STL, PLY, ... read by the engine process) or a\n"
    "                   scene or graphic data file (.kvf, loaded by the viewer itself)\n"
    "                   (several may be given; File > Open and drops on the window open more)\n"
    "  --layout I       start with layout I (1 to 8)\n"
    "  --maximize N     start with viewport N maximized\n"
    "  --size WxH       size of the main window (default 1100x800)\n"
    "  --color MODE     colour values of the meshes: height (default), distance or none\n"
    "  --field NAME     colour simulation results (.vtu .vtp .vts .vtr .vti .pvtu .pvtp .vtm\n"
    "                   .pvd .vtk .cgns) by this field (NAME:0, :1, :2 a component; default: the first\n"
    "                   point scalar); --range MIN:MAX sets the colour range\n"
    "  --up AXIS        the axis that points up in the standard views, the reset and the start\n"
    "                   view: +X, +Y, +Z, -X, -Y or -Z (default:\n"
    "                   the start view +Y up, the views along the axes +Z up)\n"
    "  --processes N    read results with N engine processes under mpirun (default 1;\n"
    "                   partitioned results: pieces, processor folders, blocks)\n"
    "  --snapshot FILE  write a PNG of the main window once the models are shown, then end\n"
    "  --menu NAME      open the menu bar's menu NAME (File, Viewer) once the models are\n"
    "                   shown; with --snapshot the picture shows it\n"
    "  --click KIND@X,Y once the models are shown, a pick (KIND pick) or a right click\n"
    "                   for the context menu (KIND menu) at X, Y (fractions of the\n"
    "                   viewer's drawing area from its top left); may be repeated\n";

}  // namespace

int main(int argc, char** argv) {
    // Options are read before the application object exists, so that the
    // usage and the refusal of an unknown option need no display.
    QCommandLineParser parser;
    // Every option takes a value; their descriptions stay empty because kUsage is the help text.
    const auto valued = [&parser](const char* name) { parser.addOption(QCommandLineOption(name, "", "value")); };
    // Both spellings of the colour option are accepted.
    for (const char* name : {"layout", "maximize", "size", "color", "colour", "field", "range", "up", "processes",
                             "snapshot", "menu", "click"})
        valued(name);
    parser.addPositionalArgument("model", "");
    // A non-negative result ends the program at once with that status.
    const int early = platform::ParseProgramOptions(parser, platform::ArgumentList(argc, argv), "guiviewer", kUsage);
    if (early >= 0) return early;
    // Refusals print the reason and the usage and exit with status 2.
    auto refuse = [](const char* why) {
        std::fprintf(stderr, "guiviewer: %s\n%s", why, kUsage);
        return 2;
    };

    int layout = 0, maximize = -1, width = 1100, height = 800;
    std::string colour = "height";
    engine::ResultOptions resultOptions;
    if (parser.isSet("field")) resultOptions.field = parser.value("field").toStdString();
    // A --range that does not parse as MIN:MAX is refused.
    if (parser.isSet("range") && !engine::ParseRange(parser.value("range").toStdString(), resultOptions))
        return refuse(qPrintable("--range needs MIN:MAX, not " + parser.value("range")));
    if (parser.isSet("layout")) {
        layout = parser.value("layout").toInt();
        if (layout < 1 || layout > 8) return refuse("the layout is 1 to 8");
        // Made zero-based: --layout 1 gives 0, which is never chosen later since only values above
        // 0 are applied.
        --layout;
    }
    // Not checked here; only values above 0 are applied after the models open.
    if (parser.isSet("maximize")) maximize = parser.value("maximize").toInt();
    if (parser.isSet("size")) {
        const QStringList wh = parser.value("size").split('x');
        // "1280x720" passes; "80x600" or a non-number, which reads as 0, is refused.
        if (wh.size() != 2 || wh[0].toInt() < 100 || wh[1].toInt() < 100)
            return refuse("--size wants WxH, each at least 100");
        width = wh[0].toInt();
        height = wh[1].toInt();
    }
    for (const char* name : {"color", "colour"})
        if (parser.isSet(name)) colour = parser.value(name).toStdString();
    if (colour != "height" && colour != "distance" && colour != "none")
        return refuse(("unknown colour mode " + colour).c_str());
    int up = -1;
    if (parser.isSet("processes")) {
        bool number = false;
        const int processes = parser.value("processes").toInt(&number);
        // 1 to 4096 processes; anything else, or a non-number, is refused.
        if (!number || processes < 1 || processes > 4096)
            return refuse(qPrintable("--processes needs a number of processes, not " + parser.value("processes")));
        engine::SetReadingProcesses(processes);
    }
    // up stays -1 when not given, which chooseUpAxis receives as is.
    if (parser.isSet("up") && !viewaxes::Parse(parser.value("up").toStdString(), up))
        return refuse("--up wants +X, +Y, +Z, -X, -Y or -Z");
    const QString snapshot = parser.value("snapshot");
    const QString menu = parser.value("menu");
    const QStringList clicks = parser.values("click");
    // Checked before the application exists, so a bad click fails without needing a display.
    for (const QString& click : clicks) {
        bool isMenu = false;
        QPointF at;
        if (!HostPicking::parseClick(click, isMenu, at))
            return refuse("--click wants pick@X,Y or menu@X,Y with X, Y in 0..1");
    }
    const QStringList models = parser.positionalArguments();

    QApplication app(argc, argv);

    EngineProcess engine;
    engine.setResultOptions(resultOptions);
    // Without the socket to the viewer the program ends with status 1.
    if (engine.viewerReadSocket() < 0) return 1;
    engine.setModelReader(engine::ReadModel);
    engine.setColourMode(QString::fromStdString(colour));
    int status = 0;
    {
        // The window lives in this block, so it is destroyed before engine, which was declared
        // earlier.
        std::unique_ptr<HostMainWindow> host;
        try {
            host = std::make_unique<HostMainWindow>(&engine);
        } catch (const char* why) {
            std::fprintf(stderr, "guiviewer: %s\n", why);
            return 1;
        }
        // Further parts of the program (pick handling, panels, highlighting)
        // attach to the main window's accessors here.
        new SelectionCoordinator(host.get());
        host->chooseUpAxis(up);

        host->resize(width, height);
        host->show();

        QStringList failures;
        for (const QString& name : host->openFiles(models, &failures)) {
            const QString domain = "/DOMAIN:" + name;
            // Counts are printed only for models whose parameters include Faces.
            if (engine.getParameters(domain, false).contains("Faces"))
                std::printf("%s: %s vertices, %s faces\n", qPrintable(name),
                            qPrintable(engine.getParameter(domain, "Vertices")),
                            qPrintable(engine.getParameter(domain, "Faces")));
        }
        for (const QString& failure : failures) std::fprintf(stderr, "guiviewer: %s\n", qPrintable(failure));
        // A failed model sets status 1, but the program still runs.
        if (!failures.isEmpty()) status = 1;
        if (layout > 0) host->chooseLayout(layout);
        if (maximize > 0) host->chooseMaximized(maximize);

        QMenu* opened = nullptr;
        if (!menu.isEmpty()) {
            for (QAction* a : host->menuBar()->actions())
                if (a->menu() && a->text().remove('&').compare(menu, Qt::CaseInsensitive) == 0) opened = a->menu();
            if (!opened) {
                std::fprintf(stderr, "guiviewer: no menu %s\n", qPrintable(menu));
                // An unknown menu ends with 2 after the window was shown; host is destroyed on
                // return.
                return 2;
            }
            // Deferred until the event loop runs.
            QTimer::singleShot(0, host.get(), [&host, opened] { host->menuBar()->setActiveAction(opened->menuAction()); });
        }

        // The scripted clicks, each once the viewer has drawn what came before.
        int clicksDone = 0;
        // A menu click opens a separate window, which the snapshot must grab from the screen.
        const bool clickedMenu = clicks.join(' ').contains("menu@");
        if (!clicks.isEmpty()) {
            auto* clicker = new QTimer(host.get());
            // Every 100 ms; settled counts ticks in a row with the engine idle, so each click
            // needs about one quiet second, and the count restarts after each click.
            QObject::connect(clicker, &QTimer::timeout, host.get(), [&, clicker, settled = 0]() mutable {
                settled = engine.isActive() ? 0 : settled + 1;
                if (settled < 10) return;
                settled = 0;
                host->picking()->click(clicks[clicksDone++]);
                if (clicksDone == clicks.size()) clicker->stop();
            });
            clicker->start(100);
        }

        if (!snapshot.isEmpty()) {
            // Once the engine process has sent everything and the viewer has
            // drawn it, grab the window as the screen shows it.
            auto* poll = new QTimer(host.get());
            QObject::connect(poll, &QTimer::timeout, host.get(), [&, poll, settled = 0]() mutable {
                // The snapshot also waits for every scripted click; clicksDone is shared with the
                // click timer.
                settled = engine.isActive() || clicksDone < clicks.size() ? 0 : settled + 1;
                if (settled < 10) return;
                poll->stop();
                // An open menu is a window of its own: take the screen's pixels.
                const QRect g = host->frameGeometry();
                // The screen region of the window frame also holds an open menu; otherwise the
                // window alone is grabbed.
                QImage image = opened || clickedMenu ? host->screen()->grabWindow(0, g.x(), g.y(), g.width(), g.height()).toImage()
                                      : host->screen()->grabWindow(host->winId()).toImage();
                // Falls back to rendering the widget when the screen grab gives nothing.
                if (image.isNull()) image = host->grab().toImage();
                if (!image.save(snapshot, "PNG")) {
                    std::fprintf(stderr, "guiviewer: cannot write %s\n", qPrintable(snapshot));
                    status = 1;
                } else {
                    std::printf("guiviewer: wrote %s\n", qPrintable(snapshot));
                }
                // The program quits whether or not the file was written.
                app.quit();
            });
            poll->start(100);
        }
        const int loop = app.exec();
        // The event loop's status counts only when nothing failed earlier.
        if (status == 0) status = loop;
    }
    return status;
}
