// engine: the simulation engine for a stand-alone viewer.  It reads
// simulation results (through VTK's readers, in a child process of its own:
// the surfaces coloured by a field, with a legend) and model files, listens
// on a port, starts "viewer -r PORT" (or waits for one started by hand),
// completes the handshake and sends them as graphic objects, followed by a
// scripted command sequence.  It can also write a model as a graphic data
// file, or hand the objects to a viewer of its own without a window, which
// writes them as a scene file (--kvf) or renders them into a picture
// (--output).  Run as "engine --reader-child ..." it is that reading child.
#include <QApplication>
#include <QCommandLineParser>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "link/LinkStream.h"
#include "engine/EngineMesh.h"
#include "engine/Parallel.h"
#include "engine/ResultScene.h"
#include "engine/SurfaceStream.h"
#include "engine/vtk/VtkResult.h"
#include "platform/ProgramOptions.h"
#include "viewer/RasterFrame.h"
#include "viewer/ViewerExports.h"
#include "viewer/krvViewer.h"
#include "viewer/vkoViewer.h"

namespace {

using Cmd = LinkStream::Cmd;
using Tok = LinkStream::Tok;

// Printed with the error when no file is named, and handed to ParseProgramOptions for help and
// refusals.
const char kUsage[] =
    "usage: engine [options] file...\n"
    "  files: results (VTK .vtu .vtp .vts .vtr .vti .pvtu .pvtp .vtm .pvd .vtk and .series indexes, EnSight .case,\n"
    "         an OpenFOAM case folder or its .foam file, .cgns, Fluent .cas, Exodus .exo .e)\n"
    "         or models (OBJ, STL, PLY, 3DS ...)\n"
    "  --port N        listen on port N (default: a free port, printed)\n"
    "  --viewer PATH   start PATH -n -r PORT (without it: wait for a viewer started by hand)\n"
    "  --window        start the viewer with its window (no -n)\n"
    "  --compress K    compressed transfers in K-byte chunks (the started viewer gets COMPRESSBUFFERSIZE=K)\n"
    "  --color MODE    none | height | distance: a colour value per vertex of a model under a colour map\n"
    "  --field NAME    colour results by this field (NAME:0, :1, :2 a component; a vector by its magnitude;\n"
    "                  default: the file's active scalars, else p or pressure, else the first point scalar,\n"
    "                  else the first cell scalar)\n"
    "  --points        draw a cell field smooth, averaged onto the vertices (default: flat, one colour per face)\n"
    "  --range MIN:MAX the colour range (default: the field's range over all objects)\n"
    "  --step N        time step N (0 the first) of a file with times (.pvd, .series: default the first;\n"
    "                  EnSight, OpenFOAM: default the latest) or of numbered files (r_0001.vtu ...)\n"
    "  --list          print the results' blocks and fields with their ranges and end\n"
    "  --kvf FILE      write the scene (what would be sent) as a scene file FILE and end\n"
    "  --output FILE   render the scene without a window into FILE (png, jpg, bmp, ppm, ps, eps, wrl, kvf) and end\n"
    "  --size WxH      the picture's size for --output (default 700x700)\n"
    "  --script TEXT   commands separated by ';' after the models:\n"
    "                  center | area | camera [NAME] | layout N | background R G B | suspend 0|1 |\n"
    "                  update (waits for UPDATE_DONE: needs a viewer that draws, --window) | dump FILE | views FILE | select NAME | delete NAME | sleep SECONDS | shutdown\n"
    "  --write FILE    write the first model as a graphic data file and exit\n";

// Drops the folders and the last extension; a name whose only dot is its first character keeps
// that dot, so "/a/.cfg" gives ".cfg" and "run/case.vtu" gives "case".
std::string BaseName(const std::string& path) {
    size_t slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    size_t dot = name.find_last_of('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

// Listens on loopback only; with port 0 the system picks a free port, which getsockname reports
// into actualPort. The backlog of one suits a single viewer.
int ListenOn(int port, int& actualPort) {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    int on = 1;
    setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    socklen_t len = sizeof a;
    if (s < 0 || bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(s, 1) != 0 ||
        getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        std::perror("engine: listen");
        if (s >= 0) close(s);
        return -1;
    }
    actualPort = ntohs(a.sin_port);
    return s;
}

// Waits for the viewer's connection; gives up when a started viewer ends first.
int AcceptViewer(int listener, pid_t child) {
    for (;;) {
        pollfd p{listener, POLLIN, 0};
        // The 200 ms timeout lets the loop notice a started viewer that ended, so a viewer that
        // fails to start does not leave the engine waiting forever.
        int n = poll(&p, 1, 200);
        if (n > 0) return accept(listener, nullptr, nullptr);
        if (n < 0 && errno != EINTR) return -1;
        int status;
        // With no started viewer (child -1) only the poll ends the wait.
        if (child > 0 && waitpid(child, &status, WNOHANG) == child) {
            std::fprintf(stderr, "engine: the viewer ended before connecting\n");
            return -1;
        }
    }
}

int ConnectBack(int port) {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    if (s < 0 || connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        std::perror("engine: connect back");
        if (s >= 0) close(s);
        return -1;
    }
    return s;
}

// Reads replies until the wanted command; UPDATE_DONE on the way is reported.
bool AwaitReply(LinkStream& link, int wanted) {
    // A negative command means the link ended; other commands met on the way are printed by name,
    // or as unknown when outside the name table.
    for (;;) {
        int c = link.ReadCommand();
        if (c < 0) return false;
        if (c == wanted) return true;
        std::printf("%s\n", c < LinkStream::kNumCommands ? LinkStream::kCommandNames[c] : "(unknown reply)");
    }
}

// Each step runs only if the previous one succeeded: a new graphic named after the mesh, its
// geometry, a parameter block that turns face drawing on, then a centring of the view.
bool SendModel(LinkStream& link, const engine::Mesh& mesh) {
    return link.SendStringCommand(Cmd::NEW_GRAPHIC, mesh.name.c_str()) && link.BeginLoadGraphic() &&
           engine::WriteGeometry(link, mesh) && link.EndLoadGraphic() && link.BeginParameters() &&
           link.WriteIntToken(Tok::DRAW_FACES, 1, false) && link.EndParameters() && link.SendCommand(Cmd::CENTER_VIEW);
}

// Everything read, as sent on the live link and into --kvf scenes: the
// models one by one, then the result objects and one centring.
bool SendAll(LinkStream& link, const std::vector<engine::Mesh>& models, const std::vector<engine::Mesh>& results) {
    for (const engine::Mesh& mesh : models)
        if (!SendModel(link, mesh)) return false;
    for (const engine::Mesh& object : results)
        if (!engine::SendObject(link, object)) return false;
    // Models were centred one by one in SendModel; result objects get one centring after all of
    // them, and none when there are none.
    return results.empty() || link.SendCommand(Cmd::CENTER_VIEW);
}

// A viewer without a window takes the objects over a socket pair, exactly
// as over the link, and writes its scene (--kvf) or one frame of it
// rendered without a window (--output).
int WriteHeadless(int argc, char** argv, const std::string& kvfPath, const std::string& outputPath, int width,
                  int height, const std::vector<engine::Mesh>& models, const std::vector<engine::Mesh>& results) {
    // Without any display named, Qt is told to run offscreen so QApplication can start; a
    // QT_QPA_PLATFORM already set is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    vkoViewer* viewer = CreateViewer(nullptr, true, !outputPath.empty(), "engine -n");
    if (!viewer) return 1;
    // box owns the viewer's widget and deletes it when this function returns.
    std::unique_ptr<krvViewer> box(viewer->Widget());
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) {
        std::perror("engine: socketpair");
        return 1;
    }
    // The viewer reads and answers on pair[0]; the writer thread sends on pair[1].
    viewer->link.readHandle = viewer->link.writeHandle = pair[0];
    viewer->link.readIsSocket = viewer->link.writeIsSocket = true;
    viewer->link.compressBufferSize = 0;
    std::atomic<bool> done{false};
    bool sent = false;
    // The sends run on their own thread while this one keeps the viewer reading through
    // CheckForCommand, so a send that fills the socket's buffer waits for the viewer instead of
    // stalling both.
    std::thread writer([&] {
        LinkStream out;
        out.writeHandle = pair[1];
        out.writeIsSocket = true;
        out.compressBufferSize = 0;
        sent = SendAll(out, models, results);
        // The descriptor is left to this function to close below, not to out.
        out.writeHandle = -1;
        done = true;
    });
    while (!done.load()) {
        viewer->CheckForCommand(0);
        usleep(1000);
    }
    writer.join();
    // One more poll takes whatever arrived between the last poll and done being set.
    viewer->CheckForCommand(0);
    viewer->link.readHandle = viewer->link.writeHandle = -1;
    close(pair[0]);
    close(pair[1]);
    if (!sent) {
        std::fprintf(stderr, "engine: the viewer did not take the scene\n");
        return 1;
    }
    // When both are given, --output is written and --kvf is not.
    if (!outputPath.empty()) return rasterframe::WriteOutputFile(*viewer, outputPath, width, height);
    if (!viewer->WriteScene(kvfPath.c_str())) {
        std::fprintf(stderr, "engine: cannot write %s\n", kvfPath.c_str());
        return 1;
    }
    std::printf("engine: wrote %s\n", kvfPath.c_str());
    return 0;
}

// The first word is the verb and the rest, leading blanks removed, its argument; an empty step, as
// from ";;" or a trailing ';', does nothing and succeeds. atoi turns a non-number into 0.
bool RunStep(LinkStream& link, const std::string& step) {
    std::istringstream words(step);
    std::string verb, rest;
    words >> verb;
    std::getline(words >> std::ws, rest);
    if (verb.empty()) return true;
    if (verb == "center") return link.SendCommand(Cmd::CENTER_VIEW);
    if (verb == "shutdown") return link.SendCommand(Cmd::SHUTDOWN);
    if (verb == "suspend") return link.SendIntCommand(Cmd::DONT_UPDATE, std::atoi(rest.c_str()));
    if (verb == "dump") return link.SendStringCommand(Cmd::DUMP_STATE, rest.c_str());
    if (verb == "views") return link.SendStringCommand(Cmd::READ_VIEWS, rest.c_str());
    if (verb == "select") return link.SendStringCommand(Cmd::SELECT_GRAPHIC, rest.c_str());
    if (verb == "delete") return link.SendStringCommand(Cmd::DELETE_GRAPHIC, rest.c_str());
    if (verb == "layout") return link.WriteIntToken(Tok::VIEWER_LAYOUT, std::atoi(rest.c_str()), true);
    if (verb == "background") return link.WriteStringToken(Tok::BACKGROUND_COLOR, rest.c_str(), true);
    if (verb == "sleep") {
        // Seconds may be fractional: "0.5" sleeps 500000 microseconds.
        usleep(static_cast<useconds_t>(std::atof(rest.c_str()) * 1e6));
        return true;
    }
    if (verb == "update") {
        // An empty parameter block ends with one frame, which answers.
        if (!link.SendCommand(Cmd::RESPOND_AFTER_UPDATE) || !link.BeginParameters() || !link.EndParameters() ||
            !AwaitReply(link, Cmd::UPDATE_DONE))
            return false;
        std::printf("UPDATE_DONE\n");
        return true;
    }
    if (verb == "area") {
        float area = 0;
        // The projected area comes as a float after the CALC_DONE reply.
        if (!link.SendCommand(Cmd::GET_PROJECTED_AREA) || !AwaitReply(link, Cmd::CALC_DONE) || !link.ReadFloat(area))
            return false;
        std::printf("CALC_DONE %g\n", area);
        return true;
    }
    if (verb == "camera") {
        float scale, defScale, pivot[3], pan[2], q[4];
        if (!link.SendGetCamera(rest.empty() ? "" : rest.c_str(), scale, defScale, pivot, pan, q)) return false;
        std::printf("camera %s: scale %g defscale %g pivot %g %g %g pan %g %g quaternion %g %g %g %g\n",
                    rest.c_str(), scale, defScale, pivot[0], pivot[1], pivot[2], pan[0], pan[1], q[0], q[1], q[2],
                    q[3]);
        return true;
    }
    // An unknown verb fails the step, which ends the script in main.
    std::fprintf(stderr, "engine: unknown script step \"%s\"\n", step.c_str());
    return false;
}

}  // namespace

// One of the processes a parallel read starts under mpirun (see
// ReadResult): "--reader-gather FILE surfaces PATH STEP NAME".  Each reads
// its share in a reading child of its own; the first puts the shares
// together and writes the stream, or every process's failure, to FILE.
int ReadGathered(int argc, char** argv) {
    engine::Processes processes;
    std::string why;
    std::vector<engine::Surface> read;
    // StartProcesses is given argc and argv by address, so the count below is checked on what it
    // leaves.
    bool ok = engine::StartProcesses(&argc, &argv, processes, why);
    // Seven words are needed: the program, --reader-gather, FILE and the four read words; the
    // processes are ended before returning 2.
    if (argc < 7) {
        engine::EndProcesses(processes);
        return 2;
    }
    const std::string file = argv[2];
    const std::vector<std::string> words(argv + 3, argv + argc);
    // A failed start leaves ok false, so the read is skipped but this process still joins the
    // gather.
    ok = ok && engine::ReadResultShareWords(words, processes.rank, processes.count, read, why);
    // Every process takes part in the gather whatever its own outcome, so each share or failure
    // reaches the first process.
    ok = engine::GatherSurfaces(processes, ok, why, read, why);
    bool written = true;
    if (processes.first()) {
        if (ok) engine::AssembleSurfaces(read);
        std::string stream;
        if (ok)
            engine::WriteStreamSurfaces(stream, read);
        else
            engine::WriteStreamFailure(stream, why);
        std::FILE* out = std::fopen(file.c_str(), "wb");
        // An open that failed, a short write or a failed close each make written false; the other
        // processes keep written true and return 0.
        written = out && std::fwrite(stream.data(), 1, stream.size(), out) == stream.size();
        if (out && std::fclose(out) != 0) written = false;
    }
    engine::EndProcesses(processes);
    return written ? 0 : 1;
}

int main(int argc, char** argv) {
    // The reading child: no Qt, no viewer, only VTK (see ReadResult).
    if (argc >= 2 && std::strcmp(argv[1], "--reader-child") == 0) return engine::RunReaderChild(argc - 2, argv + 2);
    if (argc >= 2 && std::strcmp(argv[1], "--reader-gather") == 0) return ReadGathered(argc, argv);
    // With SIGPIPE ignored, a write to a viewer that has closed its socket fails with an error
    // instead of ending the engine.
    signal(SIGPIPE, SIG_IGN);
    engine::SetForkedReader(engine::RunReaderChild);

    // Options are parsed before any application object exists, so that
    // help and refusals need no display.
    QCommandLineParser parser;
    const QCommandLineOption window("window"), list("list"), points("points");
    const QCommandLineOption port("port", "", "N"), viewer("viewer", "", "PATH"), compress("compress", "", "K"),
        colour(QStringList{"color", "colour"}, "", "MODE", "none"), script("script", "", "TEXT"),
        write("write", "", "FILE"), field("field", "", "NAME"), kvf("kvf", "", "FILE"), step("step", "", "N"),
        range("range", "", "MIN:MAX"), output("output", "", "FILE"), size("size", "", "WxH");
    parser.addOptions({window, list, points, port, viewer, compress, colour, script, write, field, kvf, step, range,
                       output, size});
    // A value of 0 or more means help was shown or the options were refused, and the engine ends
    // with that code.
    const int early = platform::ParseProgramOptions(parser, platform::ArgumentList(argc, argv), "engine", kUsage);
    if (early >= 0) return early;
    auto text = [&parser](const QCommandLineOption& o) { return parser.value(o).toStdString(); };
    const int portWanted = std::atoi(text(port).c_str());
    int listenPort = portWanted;
    // A negative --compress counts as 0.
    const int compressSize = std::max(0, std::atoi(text(compress).c_str()));
    const std::string viewerPath = text(viewer), colourMode = text(colour), scriptText = text(script),
                      writePath = text(write), kvfPath = text(kvf), outputPath = text(output);
    const bool withWindow = parser.isSet(window), listOnly = parser.isSet(list);
    engine::ResultOptions resultOptions;
    resultOptions.field = text(field);
    resultOptions.cellsOnPoints = parser.isSet(points);
    // -1 stands for no --step, leaving the choice to the reader for each file type.
    int timeStep = -1;
    if (parser.isSet(step)) {
        const std::string value = text(step);
        char* end = nullptr;
        const long n = std::strtol(value.c_str(), &end, 10);
        // The whole value must be digits, so "3x" is refused, and the limit keeps the number
        // within an int.
        if (value.empty() || *end || n < 0 || n > 1000000000) {
            std::fprintf(stderr, "engine: --step needs a step number, not %s\n", value.c_str());
            return 2;
        }
        timeStep = int(n);
    }
    if (parser.isSet(range) && !engine::ParseRange(text(range), resultOptions)) {
        std::fprintf(stderr, "engine: --range needs MIN:MAX, not %s\n", text(range).c_str());
        return 2;
    }
    int outputWidth = -1, outputHeight = -1;
    if (parser.isSet(size) && (std::sscanf(text(size).c_str(), "%dx%d", &outputWidth, &outputHeight) != 2 ||
                               outputWidth < 1 || outputHeight < 1 || outputWidth > 16384 || outputHeight > 16384)) {
        std::fprintf(stderr, "engine: --size wants WIDTHxHEIGHT, not %s\n", text(size).c_str());
        return 2;
    }
    if (!outputPath.empty() && rasterframe::OutputTypeOfFile(outputPath) < 0) {
        std::fprintf(stderr, "engine: --output %s: unknown picture type (png, jpg, bmp, ppm, ps, eps, wrl, kvf)\n",
                     outputPath.c_str());
        return 2;
    }
    std::vector<std::string> models;
    for (const QString& f : parser.positionalArguments()) models.push_back(f.toStdString());
    // The live link may start with no files; listing and headless output need at least one.
    if (models.empty() && (listOnly || !outputPath.empty() || !kvfPath.empty())) {
        std::fprintf(stderr, "engine: no file named\n%s", kUsage);
        return 2;
    }

    // Under mpirun every process reads its share of each result and the
    // first gathers them; from then on it alone goes on, as one process.
    engine::Processes processes;
    if (std::string why; !engine::StartProcesses(&argc, &argv, processes, why)) {
        std::fprintf(stderr, "engine: %s\n", why.c_str());
        return 1;
    }
    if (listOnly && processes.count > 1 && processes.first()) std::printf("%d processes\n", processes.count);
    std::vector<engine::Mesh> meshes, results;
    std::vector<engine::Surface> surfaces;
    for (const std::string& path : models) {
        // Results are read first, by every process; models are read afterwards by the first
        // process alone.
        if (!engine::IsResultFile(path)) continue;
        std::string why;
        std::vector<engine::Surface> read;
        bool ok;
        // Each process reads its share and gathers it. The first assembles and checks the
        // surfaces, and ShareOutcome gives every process the same ok, so all stop together on a
        // failure.
        if (processes.count > 1) {
            ok = engine::ReadResultShare(path, read, why, timeStep, processes.rank, processes.count);
            ok = engine::GatherSurfaces(processes, ok, why, read, why);
            if (ok && processes.first()) {
                engine::AssembleSurfaces(read);
                ok = engine::CheckDrawn(path, read, why);
            }
            ok = engine::ShareOutcome(processes, ok);
        } else {
            ok = engine::ReadResult(path, read, why, timeStep);
        }
        if (!ok) {
            // The first process says every process's reason.
            if (processes.first()) std::fprintf(stderr, "engine: %s\n", why.c_str());
            engine::EndProcesses(processes);
            return 1;
        }
        if (listOnly && processes.first()) std::fputs(engine::DescribeResult(read).c_str(), stdout);
        for (engine::Surface& s : read) surfaces.push_back(std::move(s));
    }
    engine::EndProcesses(processes);
    // Processes other than the first end here, after the results are gathered.
    if (!processes.first()) return 0;
    for (const std::string& path : models) {
        if (engine::IsResultFile(path)) continue;
        engine::Mesh mesh;
        std::string why;
#ifdef ENGINE_MODELS
        if (!engine::ReadModel(path, mesh, why)) {
            std::fprintf(stderr, "engine: %s: %s\n", path.c_str(), why.c_str());
            return 1;
        }
#else
        // In this build any model file ends the run with status 1.
        std::fprintf(stderr, "engine: %s: model files need assimp, which this build lacks\n", path.c_str());
        return 1;
#endif
        if (!engine::ColourBy(colourMode, mesh)) {
            std::fprintf(stderr, "engine: unknown colour mode %s\n", colourMode.c_str());
            return 2;
        }
        mesh.name = BaseName(path);
        std::printf("%s: %d vertices, %d faces, %zu lines\n", mesh.name.c_str(), mesh.numVertices(), mesh.numFaces,
                    mesh.lines.size() / 2);
        meshes.push_back(std::move(mesh));
    }
    // A listing ends after the results and the model summaries are printed.
    if (listOnly) return 0;
    if (!surfaces.empty()) {
        std::string why;
        if (!engine::BuildResultObjects(std::move(surfaces), resultOptions, results, why)) {
            std::fprintf(stderr, "engine: %s\n", why.c_str());
            return 2;
        }
        // Objects with hasLabel set are left out of the summary.
        for (const engine::Mesh& m : results)
            if (!m.hasLabel)
                std::printf("%s: %d vertices, %d faces, %zu lines\n", m.name.c_str(), m.numVertices(), m.numFaces,
                            m.lines.size() / 2);
    }
    // Headless output is checked before --write, so --kvf or --output takes precedence over it.
    if (!kvfPath.empty() || !outputPath.empty())
        return WriteHeadless(argc, argv, kvfPath, outputPath, outputWidth, outputHeight, meshes, results);

    if (!writePath.empty()) {
        if (meshes.empty()) {
            std::fprintf(stderr, "engine: --write needs a model\n");
            return 2;
        }
        int fd = open(writePath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        LinkStream file;
        file.writeHandle = fd;
        file.compressBufferSize = 0;
        // A failed open shows only as fd < 0 here, so it gives the same message as a failed write.
        bool ok = fd >= 0 && engine::WriteGeometry(file, meshes[0]) && file.WriteToken(Tok::DONE);
        file.writeHandle = -1;
        if (fd >= 0 && close(fd) != 0) ok = false;
        if (!ok) {
            std::fprintf(stderr, "engine: cannot write %s\n", writePath.c_str());
            return 1;
        }
        return 0;
    }

    // portWanted 0 (no --port, or a non-number) lets the system choose, and the printed port is
    // the one to give a viewer started by hand.
    int listener = ListenOn(portWanted, listenPort);
    if (listener < 0) return 1;
    std::printf("engine: listening on port %d\n", listenPort);
    // Flushed before fork so the child does not inherit and print the same buffered output again.
    std::fflush(stdout);

    pid_t child = -1;
    if (!viewerPath.empty()) {
        // In the child, the viewer gets -r and the port, plus -n unless --window was given, and
        // COMPRESSBUFFERSIZE when --compress is set.
        child = fork();
        if (child == 0) {
            if (compressSize > 0) setenv("COMPRESSBUFFERSIZE", std::to_string(compressSize).c_str(), 1);
            const std::string portText = std::to_string(listenPort);
            if (withWindow)
                execl(viewerPath.c_str(), viewerPath.c_str(), "-r", portText.c_str(), (char*)nullptr);
            else
                execl(viewerPath.c_str(), viewerPath.c_str(), "-n", "-r", portText.c_str(), (char*)nullptr);
            std::perror("engine: starting the viewer");
            // _exit ends the failed child without flushing stdio buffers copied from the parent or
            // running its exit handlers.
            _exit(127);
        }
    }

    // Handshake: the viewer connects, tells its port (4 bytes, big-endian,
    // never compressed), and we connect back to it.
    LinkStream link;
    link.compressBufferSize = compressSize;
    link.readHandle = AcceptViewer(listener, child);
    // Only one connection is accepted, so the listener is closed either way.
    close(listener);
    unsigned char bytes[4];
    if (link.readHandle < 0 || !LinkStream::RawRead(link.readHandle, bytes, 4)) {
        std::fprintf(stderr, "engine: handshake failed\n");
        return 1;
    }
    // Big-endian bytes to a number; example: 0x00 0x00 0x1F 0x90 give port 8080.
    const int viewerPort = (bytes[0] << 24) | (bytes[1] << 16) | (bytes[2] << 8) | bytes[3];
    link.writeHandle = ConnectBack(viewerPort);
    link.readIsSocket = link.writeIsSocket = true;
    if (link.writeHandle < 0) return 1;
    std::printf("engine: viewer connected (its port %d)\n", viewerPort);

    bool ok = SendAll(link, meshes, results);
    // Steps are split on ';' and run in order until one fails.
    std::stringstream steps(scriptText);
    std::string scriptStep;
    while (ok && std::getline(steps, scriptStep, ';')) ok = RunStep(link, scriptStep);
    std::fflush(stdout);

    // Stay connected until the viewer goes (a stand-alone viewer ends when
    // its engine does); report what it still sends.
    while (link.ReadCommand() >= 0) {
    }
    int status = 0;
    // Waits only for a viewer this engine started, and reports how it ended.
    if (child > 0 && waitpid(child, &status, 0) == child) {
        if (WIFEXITED(status))
            std::printf("viewer exit status %d\n", WEXITSTATUS(status));
        else
            std::printf("viewer ended by signal %d\n", WTERMSIG(status));
    }
    close(link.readHandle);
    close(link.writeHandle);
    link.readHandle = link.writeHandle = -1;
    // The exit status reflects the sends and the script, not the viewer's own status.
    return ok ? 0 : 1;
}
