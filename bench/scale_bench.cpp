// How the viewer grows with the mesh: a lit mesh with a colour value per
// vertex of about 1M and 4M triangles (16M with SCALE_BENCH_16M=1: its
// stream alone is 400 MB and the run takes minutes), sent over a socket
// pair into a window-less stand-alone viewer drawing off-screen.  For each
// size: the load (until the object holds every face), the first full frame
// (its lists built), a steady full frame, the level-of-detail reduction, a
// sparse frame while the view moves, and the peak memory above the same
// viewer empty.  A plain receive of the same bytes into a fresh array is the
// time baseline; the per-triangle figures of each size beside those of the
// smallest show whether the costs grow linearly (ratio 1).
//
// Every size runs in a process of its own (this program started again), so
// that each peak is that size's own and no freed memory of a larger one is
// reused.  Needs an OpenGL context (a display, or the offscreen platform
// where it gives one).
#include <benchmark/benchmark.h>

#include <GL/gl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "link/LinkStream.h"
#include "platform/MessageSink.h"
#include "render/GraphicsOGL.h"
#include "render/OffscreenGL.h"
#include "scene/GraphicData.h"
#include "scene/vkoGraphicObj.h"
#include "scene/vkoViewport.h"
#include "viewer/ViewerExports.h"
#include "viewer/krvViewer.h"
#include "viewer/vkoViewer.h"

// The measuring process is spawned with this process's environment, so DISPLAY, QT_QPA_PLATFORM
// and SCALE_BENCH_16M reach it unchanged.
extern char** environ;

namespace {

using Cmd = LinkStream::Cmd;
using Tok = LinkStream::Tok;
using Clock = std::chrono::steady_clock;

// Seconds elapsed since t0 on the steady clock, as a double.
double Since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// Pixel size of both the off-screen framebuffer and the viewer's window.
constexpr int kW = 800, kH = 600;

// Vertices per side of the grid of about `triangles` triangles.
int GridSide(long long triangles) { return int(std::lround(std::sqrt(double(triangles) / 2.0))) + 1; }
// There are two triangles per grid cell. GridSide(1000000) gives lround(√500000) + 1 = 708, and 2
// × 707 × 707 = 999 698 triangles. For 4 000 000 the side is 1415 and the count 3 998 792.
long long Triangles(int side) { return 2LL * (side - 1) * (side - 1); }

// NEW_GRAPHIC "surface" and its LOAD_GRAPHIC: a wavy height field with a
// colour value per vertex and its colour map.
std::vector<char> Compose(int n) {
    // The stream is written through a LinkStream into a temporary file and read back whole, so its
    // bytes can be replayed over a socket. An empty result means that some step failed.
    std::vector<char> bytes;
    // mkstemp replaces the XXXXXX with a unique name and opens the file.
    char path[] = "/tmp/scale_benchXXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) return bytes;
    LinkStream out;
    out.writeHandle = fd;
    // The grid has n vertices per side, n² vertices in all and Triangles(n) faces.
    const int nv = n * n;
    const long long f = Triangles(n);
    // Every write is chained through ok, so nothing more is written after the first failure.
    bool ok = out.SendStringCommand(Cmd::NEW_GRAPHIC, "surface") && out.BeginLoadGraphic();
    {
        // This scope frees the vertex arrays before the face array is built.
        std::vector<float> xyz, values;
        xyz.reserve(size_t(nv) * 3);
        values.reserve(size_t(nv));
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i) {
                // z stays within ±0.1, so z·5 + 0.5 lies in 0..1: z = 0.1 gives 1 and z = −0.1
                // gives 0.
                const float z = 0.1f * std::sin(i * 0.05f) * std::cos(j * 0.07f);
                xyz.insert(xyz.end(), {i / float(n), j / float(n), z});
                values.push_back(z * 5.0f + 0.5f);
            }
        // The map holds three entries of four floats each.
        const float map[12] = {0, 0, 1, 1, 0, 1, 0, 1, 1, 0, 0, 1};
        const int entries = 3;
        // The last argument of each data block counts the item's blocks still to follow: the count
        // carries 1 and its data 0.
        ok = ok && out.WriteToken(Tok::COLOR_MAP) && out.WriteIntDataBlock(&entries, 1, 1) &&
             out.WriteIntDataBlock(map, 12, 0) && out.WriteToken(Tok::VERTICES) && out.WriteIntDataBlock(&nv, 1, 1) &&
             out.WriteIntDataBlock(xyz.data(), 3 * nv, 0) && out.WriteToken(Tok::VERTEX_COLORS) &&
             out.WriteIntDataBlock(&nv, 1, 1) && out.WriteIntDataBlock(values.data(), nv, 0);
    }
    {
        std::vector<int> faces;
        faces.reserve(size_t(f) * 4);
        for (int j = 0; j + 1 < n; ++j)
            for (int i = 0; i + 1 < n; ++i) {
                // a and b are neighbours on row j, and c and d lie above them on row j+1. The cell
                // splits along a–d into triangles (a,b,d) and (a,d,c). Each is written as its
                // vertex count 3 followed by its indices, so faces holds 4 ints per triangle.
                const int a = j * n + i, b = a + 1, c = a + n, d = c + 1;
                faces.insert(faces.end(), {3, a, b, d, 3, a, d, c});
            }
        // FACES carries the face count (2 blocks follow it), then the entry count (4·f, 1
        // follows), then the entries.
        const int fi = int(f), e = int(faces.size());
        ok = ok && out.WriteToken(Tok::FACES) && out.WriteIntDataBlock(&fi, 1, 2) && out.WriteIntDataBlock(&e, 1, 1) &&
             out.WriteIntDataBlock(faces.data(), e, 0) && out.EndLoadGraphic();
    }
    // The stream lets go of the descriptor here; this function itself reads, closes and unlinks
    // the file.
    out.writeHandle = -1;
    // The file's end offset is its size. pread reads at explicit offsets, so the position that
    // lseek leaves at the end does not matter.
    bytes.resize(size_t(lseek(fd, 0, SEEK_END)));
    size_t got = 0;
    while (ok && got < bytes.size()) {
        const ssize_t r = pread(fd, bytes.data() + got, bytes.size() - got, off_t(got));
        if (r <= 0) ok = false;
        else got += size_t(r);
    }
    close(fd);
    // The file name is removed once the bytes are in memory.
    unlink(path);
    if (!ok) bytes.clear();
    return bytes;
}

// kB of a /proc/self/status field.
long long StatusKb(const char* key) {
    // Returns the number after "key:", e.g. "VmRSS:   123456 kB" gives 123456, or -1 when no line
    // matches. Requiring ':' right after the key keeps a longer field that shares the prefix from
    // matching.
    std::ifstream in("/proc/self/status");
    std::string line;
    const size_t len = std::strlen(key);
    while (std::getline(in, line))
        if (line.compare(0, len, key) == 0 && line.size() > len && line[len] == ':') return std::atoll(line.c_str() + len + 1);
    return -1;
}

// ------------------------------------------------------------ the measured process

int Child(long long triangles, int sock, int resultFd) {
    // With no display and no platform chosen, Qt is pointed at its offscreen platform so that
    // QApplication can start.
    if (!std::getenv("DISPLAY") && !std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    int argc = 1;
    char name[] = "scale_bench";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    // Viewer messages go to stderr, prefixed with "Viewer: ".
    platform::SetMessageHandler([](platform::MessageIcon, const std::string&, const std::string& text) {
        std::fprintf(stderr, "Viewer: %s", text.c_str());
    });
    // Exit status 2 means no OpenGL context or no viewer, 3 means the object never arrived whole,
    // and 4 means the figures could not be written.
    OffscreenGL gl;
    if (!gl.create(kW, kH)) return 2;
    vkoViewer* viewer = CreateViewer(nullptr, true, true, "prog -n");
    if (!viewer) return 2;
    // The widget is owned here and destroyed when Child returns.
    std::unique_ptr<krvViewer> box(viewer->Widget());
    // The renderer draws into the off-screen framebuffer and shares the viewer's fonts.
    auto* renderer = new GraphicsOGL(viewer, nullptr);
    renderer->targetFramebuffer = gl.framebufferId();
    renderer->fontCount = viewer->fontCount;
    renderer->fonts = viewer->fonts;
    viewer->renderer = renderer;
    viewer->drawingSuspended = false;
    viewer->WindowResized(kW, kH);
    viewer->currentViewport->isAxisVisibleFlag = 0;
    viewer->currentViewport->isRulerVisibleFlag = 0;
    viewer->RefreshAll(true, true);  // the empty viewer has drawn once
    glFinish();

    // The empty viewer is the reference; the peak is counted from here.
    const long long emptyKb = StatusKb("VmRSS");
    { std::ofstream("/proc/self/clear_refs") << "5"; }

    // Writing 5 to clear_refs above resets VmHWM to the current RSS, so every later peak reading
    // counts from the empty viewer.
    const int side = GridSide(triangles);
    const long long want = Triangles(side);
    // The viewer reads the stream from the socket end that the driver passed down.
    viewer->link.readHandle = sock;
    viewer->link.readIsSocket = true;
    // The load alone: the commands' own redraws wait for the frames below.
    viewer->drawingSuspended = true;
    auto t0 = Clock::now();
    vkoGraphicObj* object = nullptr;
    // Commands are processed until an object named "surface" exists with all want faces, or until
    // the link's read handle has gone negative. poll waits up to one second for bytes before each
    // CheckForCommand.
    while (!(object = viewer->FindGraphic("surface")) || !object->data || object->data->numFaces != want) {
        if (viewer->link.readHandle < 0) break;
        pollfd p{sock, POLLIN, 0};
        ::poll(&p, 1, 1000);
        viewer->CheckForCommand(-1);
    }
    const double load = Since(t0);
    // Stops the viewer from reading the socket any further.
    viewer->link.readHandle = -1;
    if (!object || !object->data || object->data->numFaces != want) return 3;
    // loadedKb is the resident size with the mesh loaded, before any drawing lists exist.
    const long long loadedKb = StatusKb("VmRSS");
    // For the frames below, faces are drawn lit and without lines.
    object->faces = true;
    object->lines = false;
    object->lighting = true;
    viewer->drawingSuspended = false;

    t0 = Clock::now();
    // The first refresh builds the drawing lists. glFinish makes the time include the GPU's work.
    viewer->RefreshAll(true, true);
    glFinish();
    const double firstFrame = Since(t0);
    // framePeakKb is the peak since the empty viewer, up to and including the first frame.
    const long long drawnKb = StatusKb("VmRSS"), framePeakKb = StatusKb("VmHWM");
    t0 = Clock::now();
    // A second refresh reuses the lists, which gives the steady full-frame time.
    viewer->RefreshAll(true, true);
    glFinish();
    const double fullFrame = Since(t0);

    // The reduced copy, as the window's worker would build it.
    GraphicData& d = *object->data;
    t0 = Clock::now();
    // The reduction runs at the viewer's lodError. It counts only if it started and the object
    // reports it finished; otherwise reducedTris is 0.
    bool reduced = d.startReduction(viewer->lodError);
    d.waitForReduction();
    reduced = reduced && object->reductionFinished();
    const double reduction = Since(t0);
    const long long reducedTris = reduced ? d.reduced.numFaces : 0;

    // Sparse frames of a moving view: the first builds the reduced list.
    viewer->interacting = true;
    viewer->currentViewport->sparse = 1;
    t0 = Clock::now();
    // Each TransformView call moves the view and redraws. The first call includes building the
    // reduced list; of the next three, the fastest is kept, with 1e30 starting the minimum above
    // any real time.
    viewer->TransformView(0, 1.0f, 0.5f, 0.0f, 0.0f, true);
    glFinish();
    const double firstSparse = Since(t0);
    double sparse = 1e30;
    for (int i = 0; i < 3; ++i) {
        t0 = Clock::now();
        viewer->TransformView(0, 1.0f, 0.5f, 0.0f, 0.0f, true);
        glFinish();
        sparse = std::min(sparse, Since(t0));
    }
    viewer->currentViewport->sparse = 0;
    viewer->interacting = false;
    // peakKb also covers the reduction and the sparse frames.
    const long long peakKb = StatusKb("VmHWM");

    // One line of 13 space-separated fields, in the order that RunSize's sscanf reads them.
    char line[512];
    const int len = std::snprintf(line, sizeof line, "%lld %.6f %.6f %.6f %.6f %.6f %.6f %lld %lld %lld %lld %lld %lld\n",
                                  want, load, firstFrame, fullFrame, reduction, firstSparse, sparse, reducedTris,
                                  emptyKb, loadedKb, drawnKb, framePeakKb, peakKb);
    if (write(resultFd, line, size_t(len)) != len) return 4;
    // The viewer is switched back to its base renderer before the GraphicsOGL is deleted, so it no
    // longer points at it.
    viewer->renderer = viewer->baseRenderer;
    delete renderer;
    return 0;
}

// ------------------------------------------------------------ the driver

struct Figures {
    // Per size, times are in seconds, memory is in kB as read from /proc, and the stream length is
    // in bytes. All fields except receive and streamBytes come from the measuring process.
    long long triangles = 0;
    double receive = 0, load = 0, firstFrame = 0, fullFrame = 0, reduction = 0, firstSparse = 0, sparse = 0;
    long long reducedTris = 0, emptyKb = 0, loadedKb = 0, drawnKb = 0, framePeakKb = 0, peakKb = 0;
    double streamBytes = 0;
};

// Figures are keyed by requested size. std::map keeps them in ascending order, so begin() is the
// smallest size, which is the report's baseline.
std::map<long long, Figures>& Results() {
    static std::map<long long, Figures> results;
    return results;
}

// Path of this program, used to spawn the measuring process; main sets it.
std::string g_self;

// Sends until all bytes are out, or until send fails or returns 0. MSG_NOSIGNAL makes a closed
// peer give an error instead of SIGPIPE.
void SendAll(int fd, const std::vector<char>& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return;
        sent += size_t(n);
    }
}

// One plain receive of the stream into a fresh array, in seconds.
double PlainReceive(const std::vector<char>& bytes) {
    // Returns 0 when no socket pair can be made. The writer thread sends while this thread
    // receives, so a full socket buffer never stalls the transfer. The measured time includes
    // allocating the array.
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) return 0;
    std::thread writer(SendAll, sv[0], std::cref(bytes));
    const auto t0 = Clock::now();
    std::unique_ptr<char[]> sink(new char[bytes.size()]);
    size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = recv(sv[1], sink.get() + got, bytes.size() - got, 0);
        if (n <= 0) break;
        got += size_t(n);
    }
    const double s = Since(t0);
    writer.join();
    close(sv[0]);
    close(sv[1]);
    return s;
}

// Composes the stream, times the plain receive, spawns this program as the measuring process and
// feeds it the stream. Returns false with why set on any failure.
bool RunSize(long long triangles, Figures& fig, std::string& why) {
    const std::vector<char> bytes = Compose(GridSide(triangles));
    if (bytes.empty()) return why = "composing the stream failed", false;
    fig.streamBytes = double(bytes.size());
    fig.receive = PlainReceive(bytes);
    int sv[2], result[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0 || pipe(result) != 0) return why = "no socket pair", false;
    // The child gets the size plus the descriptor numbers of its socket end and of the result
    // pipe's write end. It inherits both, since neither was opened close-on-exec.
    const std::string arg = "--scale-child=" + std::to_string(triangles) + "," + std::to_string(sv[1]) + "," +
                            std::to_string(result[1]);
    char* argv[] = {g_self.data(), const_cast<char*>(arg.c_str()), nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, g_self.c_str(), nullptr, nullptr, argv, environ) != 0) return why = "spawn failed", false;
    // The parent closes its copies of the child's ends, so the read loop below sees end-of-file
    // once the child exits.
    close(sv[1]);
    close(result[1]);
    // The sender feeds the stream while this thread waits for the result line.
    std::thread sender(SendAll, sv[0], std::cref(bytes));
    std::string text;
    char buf[512];
    for (ssize_t n; (n = read(result[0], buf, sizeof buf)) > 0;) text.append(buf, size_t(n));
    int status = 0;
    waitpid(pid, &status, 0);
    // A child that failed before reading everything leaves the sender blocked.
    shutdown(sv[0], SHUT_RDWR);
    sender.join();
    close(sv[0]);
    close(result[0]);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return why = "measuring process failed (status " + std::to_string(status) + ")", false;
    // All 13 fields must parse for the size to count.
    const int got = std::sscanf(text.c_str(), "%lld %lf %lf %lf %lf %lf %lf %lld %lld %lld %lld %lld %lld", &fig.triangles,
                                &fig.load, &fig.firstFrame, &fig.fullFrame, &fig.reduction, &fig.firstSparse,
                                &fig.sparse, &fig.reducedTris, &fig.emptyKb, &fig.loadedKb, &fig.drawnKb, &fig.framePeakKb,
                                &fig.peakKb);
    if (got != 13) return why = "no figures from the measuring process", false;
    return true;
}

// Runs one iteration per size. The reported time, set manually, is load plus first frame, and the
// counters are per triangle of the size actually built, e.g. 999 698 for the 1000000 argument.
void BM_Scale(benchmark::State& state) {
    const long long triangles = state.range(0);
    Figures fig;
    for (auto _ : state) {
        std::string why;
        if (!RunSize(triangles, fig, why)) {
            state.SkipWithError(why.c_str());
            return;
        }
        state.SetIterationTime(fig.load + fig.firstFrame);
    }
    const double t = double(fig.triangles);
    state.counters["triangles"] = t;
    state.counters["load_ns_per_tri"] = fig.load / t * 1e9;
    state.counters["first_frame_ns_per_tri"] = fig.firstFrame / t * 1e9;
    // The peak above the empty viewer, converted from kB to bytes and divided by the triangle
    // count.
    state.counters["peak_B_per_tri"] = double(fig.peakKb - fig.emptyKb) * 1024.0 / t;
    // Stored for the tables that main prints after all benchmarks have run.
    Results()[triangles] = fig;
}

}  // namespace

// With Iterations(1) and UseManualTime, each size runs once and its time is the one BM_Scale sets.
BENCHMARK(BM_Scale)->Arg(1000000)->Arg(4000000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
// Without SCALE_BENCH_16M, main adds the filter BM_Scale/, which matches BM_Scale/1000000 and
// BM_Scale/4000000 but not BM_Scale16M/16000000.
BENCHMARK(BM_Scale)->Name("BM_Scale16M")->Arg(16000000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    // A --scale-child=triangles,socket,result argument makes this run the measuring process and
    // return its exit status, before the benchmark library sees the arguments.
    for (int i = 1; i < argc; ++i) {
        long long triangles = 0;
        int sock = -1, resultFd = -1;
        if (std::sscanf(argv[i], "--scale-child=%lld,%d,%d", &triangles, &sock, &resultFd) == 3)
            return Child(triangles, sock, resultFd);
    }
    // The running program's absolute path; /proc/self/exe stays if readlink fails. readlink writes
    // no terminator, hence the size minus one and the assign with n.
    g_self = "/proc/self/exe";
    {
        char path[4096];
        const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
        if (n > 0) g_self.assign(path, size_t(n));
    }
    const bool big = std::getenv("SCALE_BENCH_16M") && std::atoi(std::getenv("SCALE_BENCH_16M")) != 0;
    std::vector<char*> args(argv, argv + argc);
    std::string filter = "--benchmark_filter=BM_Scale/";
    if (!big) args.push_back(filter.data());
    int count = int(args.size());
    benchmark::Initialize(&count, args.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    auto& r = Results();
    if (r.empty()) return 0;
    // The smallest size is the baseline. Each column is nanoseconds per triangle, and the bracket
    // divides it by the baseline's, so 1.00 means the cost grows in proportion.
    const Figures& base = r.begin()->second;
    auto per = [](double seconds, const Figures& f) { return seconds / double(f.triangles) * 1e9; };
    std::printf("\nper triangle (ns), and in brackets the ratio to the %lld-triangle figure (1 = linear):\n",
                base.triangles);
    std::printf("%11s %15s %15s %15s %15s %15s %15s %15s\n", "triangles", "plain receive", "load", "first frame",
                "full frame", "reduction", "first sparse", "sparse frame");
    for (const auto& [size, f] : r) {
        std::printf("%11lld", f.triangles);
        const double a[7] = {f.receive, f.load, f.firstFrame, f.fullFrame, f.reduction, f.firstSparse, f.sparse};
        const double b[7] = {base.receive, base.load, base.firstFrame, base.fullFrame,
                             base.reduction, base.firstSparse, base.sparse};
        for (int k = 0; k < 7; ++k) std::printf(" %7.1f (%5.2f)", per(a[k], f), per(a[k], f) / per(b[k], base));
        std::printf("\n");
    }
    std::printf("\nmemory above the empty viewer, bytes per triangle (goal: peak <= 60 for a lit coloured mesh): after\n"
                "the load, after the first frame (its lists), the peak up to then, and the peak with the reduction\n"
                "and the sparse frames:\n");
    std::printf("%11s %12s %12s %14s %12s %14s %16s\n", "triangles", "loaded", "drawn", "peak to drawn", "peak",
                "peak (ratio)", "reduced tris");
    for (const auto& [size, f] : r) {
        const double t = double(f.triangles);
        auto bpt = [&](long long kb) { return double(kb - f.emptyKb) * 1024.0 / t; };
        // bpt computes (kb − emptyKb)·1024 / triangles; e.g. 60 000 kB above empty for 999 698
        // triangles is about 61.5 bytes each.
        const double basePeak = double(base.peakKb - base.emptyKb) * 1024.0 / double(base.triangles);
        std::printf("%11lld %12.1f %12.1f %14.1f %12.1f %14.2f %16lld\n", f.triangles, bpt(f.loadedKb),
                    bpt(f.drawnKb), bpt(f.framePeakKb), bpt(f.peakKb), bpt(f.peakKb) / basePeak, f.reducedTris);
    }
    std::printf("\nload / plain receive of the same bytes:");
    // A value above 1 means the viewer's load takes longer than moving the same bytes alone.
    for (const auto& [size, f] : r) std::printf(" %lld: %.2f", f.triangles, f.load / f.receive);
    std::printf("\n");
    return 0;
}
