// The stand-alone viewer program: turns its command line into the argument
// string of CreateViewer and runs the event loop.
#include <QApplication>
#include <QCommandLineParser>
#include <QGuiApplication>
#include <QFileInfo>
#include <QOpenGLWidget>
#include <QPixmap>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <memory>

#include <string>
#include <vector>

#include "platform/ProgramOptions.h"
#include "scene/ViewAxes.h"
#include "viewer/RasterFrame.h"
#include "viewer/ViewerExports.h"
#include "viewer/ViewerStart.h"
#include "viewer/krvViewer.h"
#include "viewer/vkoViewer.h"

namespace {

// Words holding blanks or quotes are quoted so that they survive the
// splitting rule of CreateViewer (a double quote toggles a quoted section).
std::string quoteWord(const std::string& word) {
    bool needsQuotes = word.empty() || word.find_first_of(" \t\r\n\v\f") != std::string::npos;
    if (!needsQuotes) return word;
    std::string out = "\"";
    for (char c : word)
        if (c != '"') out += c;  // a quote cannot be carried inside a quoted section
    out += '"';
    return out;
}

// Whether the viewer words start a viewer that shows a window: "-d" and
// "-n" do not.
bool wantsWindow(const std::vector<std::string>& words) {
    for (size_t i = 1; i < words.size(); ++i)
        if (words[i] == "-d" || words[i] == "-n") return false;
    return true;
}

// The options of the program itself, shown with --help and beside the
// viewer's own usage text (-h).
const char kProgramOptions[] =
    "Program options:\n"
    "  --snapshot FILE.png          write the first frame shown in the window and quit\n"
    "  --output FILE [--size WxH]   render one frame without a window into FILE (png, jpg, bmp, ppm)\n"
    "  --print FILE.pdf             print one frame to the PDF file (no dialogs, no display needed)\n"
    "  --print                      print one frame through the print dialog\n"
    "  --replay[=MS]                with -e: replay viewerEvent.key, one event every MS ms (20)\n"
    "  --up AXIS                    the axis up the screen in the start view, the reset and the\n"
    "                               views along the axes: +X, +Y, +Z, -X, -Y or -Z (default: the\n"
    "                               start view +Y up, the views along the axes +Z up)\n";

bool endsWithPdf(const std::string& word) {
    return word.size() > 4 && QString::fromStdString(word.substr(word.size() - 4)).compare(".pdf", Qt::CaseInsensitive) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Options of the program itself start with "--" and never reach CreateViewer.
    // --snapshot FILE: write the first drawn frame as a PNG and quit.
    // --output FILE [--size WxH]: render one frame of the scene without a
    // window (software renderer) into FILE, its type from the extension.
    // --print [FILE.pdf]: print one frame of the scene, to the PDF file when
    // one is named (no dialogs), else through the print dialog, and quit.
    // --replay[=MS] (with -e): replay "viewerEvent.key" on the loaded
    // "viewerEvent.dmp", one event every MS milliseconds (20).
    // Words after "-activex" or "-dumpidl" are the host's: they go to
    // CreateViewer unread.
    QStringList argList, hostWords;
    for (int i = 0; i < argc; ++i) {
        const QString word = QString::fromLocal8Bit(argv[i]);
        if (i > 0 && (word == "-activex" || word == "-dumpidl")) {
            for (int j = i; j < argc; ++j) hostWords << QString::fromLocal8Bit(argv[j]);
            break;
        }
        // The two options whose value may be left out are given one here, as
        // the parser knows only options that always or never take one.
        if (word == "--replay") {
            argList << "--replay=20";
        } else if (word == "--print") {
            argList << "--print=" + (i + 1 < argc && endsWithPdf(argv[i + 1]) ? QString::fromLocal8Bit(argv[++i]) : "");
        } else {
            argList << word;
        }
    }
    QCommandLineParser parser;
    for (const char* name : {"snapshot", "output", "size", "print", "replay", "up", "r"})
        parser.addOption(QCommandLineOption(name, "", "value"));
    for (const char* name : {"n", "t", "e", "d"}) parser.addOption(QCommandLineOption(name));
    parser.addPositionalArgument("viewer_state_file", "");
    const std::string usage = std::string(viewerstart::kUsage) + "\n" + kProgramOptions;
    const int early = platform::ParseProgramOptions(parser, argList, "viewer", usage.c_str());
    if (early >= 0) return early;

    const std::string snapshot = parser.value("snapshot").toStdString();
    const std::string outputFile = parser.value("output").toStdString();
    const std::string size = parser.value("size").toStdString();
    const bool print = parser.isSet("print");
    const std::string printFile = parser.value("print").toStdString();
    int replayMs = -1;
    if (parser.isSet("replay")) replayMs = std::max(0, parser.value("replay").toInt());
    const bool eventStart = parser.isSet("e");
    int upAxis = -1;
    if (parser.isSet("up") && !viewaxes::Parse(parser.value("up").toStdString(), upAxis)) {
        std::fprintf(stderr, "viewer: --up wants +X, +Y, +Z, -X, -Y or -Z\n%s", usage.c_str());
        return 2;
    }
    // The viewer's own words, in the form CreateViewer reads them.
    std::vector<std::string> words;
    words.push_back(argc > 0 ? argv[0] : "viewer");
    if (parser.isSet("r")) {
        words.push_back("-r");
        words.push_back(parser.value("r").toStdString());
    }
    for (const char* flag : {"t", "e", "d", "n"})
        if (parser.isSet(flag)) words.push_back(std::string("-") + flag);
    for (const QString& file : parser.positionalArguments()) words.push_back(file.toStdString());
    for (const QString& word : hostWords) words.push_back(word.toStdString());
    int outputWidth = -1, outputHeight = -1;
    if (!size.empty() && (std::sscanf(size.c_str(), "%dx%d", &outputWidth, &outputHeight) != 2 || outputWidth < 1 ||
                          outputHeight < 1)) {
        std::fprintf(stderr, "viewer: --size wants WIDTHxHEIGHT, not %s\n", size.c_str());
        return 1;
    }
    // A start that needs no window must work where there is no display:
    // without a platform of the user's choice it takes one that needs none.
    const bool headless = !outputFile.empty() || print || !wantsWindow(words);
    if (headless && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::string args;
    for (size_t i = 0; i < words.size(); ++i) {
        if (i) args += ' ';
        args += quoteWord(words[i]);
    }

    if (replayMs >= 0 && !eventStart) {
        std::fprintf(stderr, "viewer: --replay needs -e\n");
        return 1;
    }

    // The scene must be there: a viewer without it would write an empty picture.
    auto sceneReadable = [&words] {
        for (size_t i = 1; i < words.size(); ++i) {
            if (words[i].empty() || words[i][0] == '-' || (i > 1 && words[i - 1] == "-r")) continue;
            if (!QFileInfo(QString::fromStdString(words[i])).isReadable()) {
                std::fprintf(stderr, "viewer: cannot read the scene %s\n", words[i].c_str());
                return false;
            }
        }
        return true;
    };

    if (print) {
        if (!sceneReadable()) return 1;
        const QString platformName = QGuiApplication::platformName();
        if (printFile.empty() && (platformName == "offscreen" || platformName == "minimal")) {
            std::fprintf(stderr, "viewer: --print without a PDF file opens the print dialog, which needs a display\n");
            return 1;
        }
        vkoViewer* viewer = CreateViewer(nullptr, true, true, args.c_str());
        if (!viewer) {
            std::fprintf(stderr, "viewer: cannot load the scene to print\n");
            return 1;
        }
        std::unique_ptr<krvViewer> box(viewer->Widget());
        viewer->flatStartFaceOn = true;
        viewer->SetUpAxis(upAxis);
        viewer->output.printFileName = printFile;
        if (!viewer->writeOutput(false, false, -1, -1)) {
            if (viewer->outputFailure.empty())
                std::fprintf(stderr, "viewer: nothing printed%s%s\n", printFile.empty() ? "" : " to ", printFile.c_str());
            return 1;
        }
        std::printf("viewer: printed to %s\n", printFile.empty() ? "the printer" : printFile.c_str());
        return 0;
    }

    if (!outputFile.empty()) {
        if (!sceneReadable()) return 1;
        vkoViewer* viewer = CreateViewer(nullptr, true, true, args.c_str());
        if (!viewer) {
            std::fprintf(stderr, "viewer: cannot load the scene for %s\n", outputFile.c_str());
            return 1;
        }
        std::unique_ptr<krvViewer> box(viewer->Widget());
        viewer->flatStartFaceOn = true;
        viewer->SetUpAxis(upAxis);
        return rasterframe::WriteOutputFile(*viewer, outputFile, outputWidth, outputHeight);
    }

    vkoViewer* viewer = CreateViewer(nullptr, false, true, args.c_str());
    if (!viewer) return 1;
    krvViewer* box = viewer->Widget();
    viewer->flatStartFaceOn = true;
        viewer->SetUpAxis(upAxis);
    if (box && !viewer->NoWindow()) {
        box->resize(900, 700);
        box->show();
    }
    if (replayMs >= 0) {
        // The replay waits for the window to have its size.
        if (!box || viewer->NoWindow() || !viewer->ReplayEvents(nullptr, replayMs)) {
            std::fprintf(stderr, "viewer: cannot replay viewerEvent.key\n");
            return 1;
        }
    }
    if (!snapshot.empty()) {
        if (!box || viewer->NoWindow()) {
            std::fprintf(stderr, "viewer: --snapshot needs a window\n");
            return 1;
        }
        // After the first frame reaches the screen (or, failing that, after
        // a while) the window is grabbed, written and the program ends.
        auto takeSnapshot = [box, snapshot] {
            static bool taken = false;
            if (taken) return;
            taken = true;
            const bool ok = box->grab().save(QString::fromStdString(snapshot), "PNG");
            if (ok)
                std::printf("viewer: wrote the first frame to %s\n", snapshot.c_str());
            else
                std::fprintf(stderr, "viewer: cannot write %s\n", snapshot.c_str());
            std::fflush(stdout);
            QApplication::exit(ok ? 0 : 1);
        };
        if (auto* gl = box->findChild<QOpenGLWidget*>())
            QObject::connect(gl, &QOpenGLWidget::frameSwapped, box,
                             [takeSnapshot] { QTimer::singleShot(200, takeSnapshot); });
        QTimer::singleShot(15000, box, takeSnapshot);
    }
    return app.exec();
}
