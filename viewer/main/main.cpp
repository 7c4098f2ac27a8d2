// The stand-alone viewer program: turns its command line into the argument
// string of CreateViewer and runs the event loop.
#include <QApplication>
#include <QGuiApplication>
#include <QFileInfo>
#include <QOpenGLWidget>
#include <QPixmap>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include <string>
#include <vector>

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

// Value of a program option given as "--name VALUE" or "--name=VALUE";
// advances i past a separate value.
bool optionValue(const std::string& word, const char* name, int& i, int argc, char** argv, std::string& value) {
    const std::string option = std::string("--") + name;
    if (word == option && i + 1 < argc) {
        value = argv[++i];
        return true;
    }
    if (word.rfind(option + "=", 0) == 0) {
        value = word.substr(option.size() + 1);
        return true;
    }
    return false;
}

bool IsViewerWord(const std::string& w) {
    static const char* const known[] = {"-r", "-t", "-e", "-d", "-n", "-activex", "-dumpidl"};
    for (const char* k : known)
        if (w == k) return true;
    return false;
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
    "  --replay[=MS]                with -e: replay viewerEvent.key, one event every MS ms (20)\n";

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
    std::string snapshot, outputFile, size, printFile;
    bool print = false;
    int replayMs = -1;
    bool eventStart = false;
    bool hostWords = false;
    std::vector<std::string> words;
    words.push_back(argc > 0 ? argv[0] : "viewer");
    for (int i = 1; i < argc; ++i) {
        std::string word = argv[i];
        if (optionValue(word, "snapshot", i, argc, argv, snapshot)) continue;
        if (optionValue(word, "output", i, argc, argv, outputFile)) continue;
        if (optionValue(word, "size", i, argc, argv, size)) continue;
        // --print [FILE.pdf]: the file name is optional, so only a .pdf word is taken.
        if (word == "--print") {
            print = true;
            if (i + 1 < argc && endsWithPdf(argv[i + 1])) printFile = argv[++i];
            continue;
        }
        if (word.rfind("--print=", 0) == 0) {
            print = true;
            printFile = word.substr(8);
            continue;
        }
        if (word == "--replay" || word.rfind("--replay=", 0) == 0) {
            replayMs = word.size() > 9 ? std::atoi(word.c_str() + 9) : 20;
            if (replayMs < 0) replayMs = 0;
            continue;
        }
        // Help and refusals come before the application object exists, so
        // neither needs a display.  Words after "-activex" or "-dumpidl" are
        // the host's and are not checked.
        if (word == "--help" || (word == "-h" && !hostWords)) {
            std::printf("%s\n%s", viewerstart::kUsage, kProgramOptions);
            return 0;
        }
        if (!hostWords && !word.empty() && word[0] == '-' && !IsViewerWord(word)) {
            std::fprintf(stderr, "viewer: unknown option %s\n%s\n%s", word.c_str(), viewerstart::kUsage,
                         kProgramOptions);
            return 2;
        }
        if (word == "-activex" || word == "-dumpidl") hostWords = true;
        if (word == "-e" && !hostWords) eventStart = true;
        words.push_back(word);
    }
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
        return rasterframe::WriteOutputFile(*viewer, outputFile, outputWidth, outputHeight);
    }

    vkoViewer* viewer = CreateViewer(nullptr, false, true, args.c_str());
    if (!viewer) return 1;
    krvViewer* box = viewer->Widget();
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
