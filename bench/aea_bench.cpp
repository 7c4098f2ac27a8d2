// The software raster renderer drawing the lit, smooth-shaded mesh of about
// one million triangles (the scene of the OpenGL benchmark) at 1920 x 1080,
// opaque and without antialiasing, beside OSMesa drawing the same triangles
// from one display list at the same size in the same run (OSMesa is used
// here only, never linked into the library).  Also the frame with
// antialiasing (3840 x 2160) and 30 % of the faces translucent, against the
// same OSMesa frame, and the peak memory of one frame of each, measured in a
// child process.  The raster frames use one thread per core; the opaque
// frame is also timed on one thread.  Prints the ratios.
#include <benchmark/benchmark.h>

#include <GL/osmesa.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "BenchMesh.h"
#include "output/GraphicsAEARaster.h"

namespace {

using benchmesh::MakeFaceSet;
using benchmesh::Mesh;
using benchmesh::SharedMesh;

// Frame size shared by both renderers; the antialiased translucent frames use twice each side
// (3840 x 2160).
constexpr int kW = 1920, kH = 1080;
// Passed both to Graphics::smoothNormal for the OSMesa list and to the raster's creaseThreshold,
// so the two renderers smooth the same corners.
constexpr float kCrease = 0.2588f;

// ---- OSMesa, reached through its own entry points ------------------------------------

struct Osmesa {
    OSMesaContext context = nullptr;
    std::vector<unsigned char> buffer;
// Each GLFN line declares a null function-pointer member of the given signature; create fills them
// all, so none may be called before create returns true.
#define GLFN(ret, name, ...) ret (*name)(__VA_ARGS__) = nullptr;
    GLFN(GLuint, GenLists, GLsizei)
    GLFN(void, NewList, GLuint, GLenum)
    GLFN(void, EndList)
    GLFN(void, CallList, GLuint)
    GLFN(void, DeleteLists, GLuint, GLsizei)
    GLFN(void, Enable, GLenum)
    GLFN(void, Disable, GLenum)
    GLFN(void, PolygonOffset, GLfloat, GLfloat)
    GLFN(void, Begin, GLenum)
    GLFN(void, End)
    GLFN(void, Normal3fv, const GLfloat*)
    GLFN(void, Color4f, GLfloat, GLfloat, GLfloat, GLfloat)
    GLFN(void, Vertex3fv, const GLfloat*)
    GLFN(void, Lightfv, GLenum, GLenum, const GLfloat*)
    GLFN(void, LightModelfv, GLenum, const GLfloat*)
    GLFN(void, LightModeli, GLenum, GLint)
    GLFN(void, ColorMaterial, GLenum, GLenum)
    GLFN(void, DepthFunc, GLenum)
    GLFN(void, MatrixMode, GLenum)
    GLFN(void, PushMatrix)
    GLFN(void, PopMatrix)
    GLFN(void, LoadIdentity)
    GLFN(void, Ortho, GLdouble, GLdouble, GLdouble, GLdouble, GLdouble, GLdouble)
    GLFN(void, Rotatef, GLfloat, GLfloat, GLfloat, GLfloat)
    GLFN(void, Viewport, GLint, GLint, GLsizei, GLsizei)
    GLFN(void, Clear, GLbitfield)
    GLFN(void, Finish)
#undef GLFN

    bool create(int w, int h) {
        // RGBA colour with a 24-bit depth buffer, no stencil or accumulation buffer, and no shared
        // context.
        context = OSMesaCreateContextExt(OSMESA_RGBA, 24, 0, 0, nullptr);
        if (!context) return false;
        // Four bytes per pixel, counted in size_t; the buffer must stay alive while the context
        // draws into it, which holds because both live in this struct.
        buffer.assign(size_t(w) * h * 4, 0);
        // On failure the context is kept and the destructor still destroys it.
        if (!OSMesaMakeCurrent(context, buffer.data(), GL_UNSIGNED_BYTE, w, h)) return false;
        bool ok = true;
        // Casts each looked-up address to the member's own pointer type; every lookup still runs
        // after one fails, and ok stays false from then on.
        auto get = [&](auto& fn, const char* name) {
            fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(OSMesaGetProcAddress(name));
            ok = ok && fn;
        };
        get(GenLists, "glGenLists"), get(NewList, "glNewList"), get(EndList, "glEndList");
        get(CallList, "glCallList"), get(DeleteLists, "glDeleteLists"), get(Enable, "glEnable");
        get(Disable, "glDisable"), get(PolygonOffset, "glPolygonOffset"), get(Begin, "glBegin");
        get(End, "glEnd"), get(Normal3fv, "glNormal3fv"), get(Color4f, "glColor4f");
        get(Vertex3fv, "glVertex3fv"), get(Lightfv, "glLightfv"), get(LightModelfv, "glLightModelfv");
        get(LightModeli, "glLightModeli"), get(ColorMaterial, "glColorMaterial"), get(DepthFunc, "glDepthFunc");
        get(MatrixMode, "glMatrixMode"), get(PushMatrix, "glPushMatrix"), get(PopMatrix, "glPopMatrix");
        get(LoadIdentity, "glLoadIdentity"), get(Ortho, "glOrtho"), get(Rotatef, "glRotatef");
        get(Viewport, "glViewport"), get(Clear, "glClear"), get(Finish, "glFinish");
        return ok;
    }
    ~Osmesa() {
        if (context) OSMesaDestroyContext(context);
    }

    // One list of the triangles with smooth normals and mapped colours, and
    // the lighting state of the renderer.
    GLuint buildList(const Mesh& m) {
        // Each face takes four entries, and only offsets 1 to 3 (the three corners) are read, so
        // at advances by 4 per face.
        const GLuint list = GenLists(1);
        NewList(list, GL_COMPILE);
        // The polygon offset is recorded inside the list, so each CallList applies it and the
        // Disable after End turns it off again.
        Enable(GL_POLYGON_OFFSET_FILL);
        PolygonOffset(1.0f, 0.0f);
        Begin(GL_TRIANGLES);
        for (int f = 0, at = 0; f < m.numFaces; ++f, at += 4)
            for (int k = 1; k <= 3; ++k) {
                const int v = m.entries[size_t(at + k)];
                float n[3], rgb[3];
                // Corner normal from the face normals around vertex v, limited by kCrease, the
                // same inputs the raster renderer gets.
                Graphics::smoothNormal(v, f, m.faceNormals.data(), m.vfStart.data(), m.vfList.data(), kCrease, n);
                Normal3fv(n);
                benchmesh::MapColour(m.colourMap, m.colours[size_t(v)], rgb);
                Color4f(rgb[0], rgb[1], rgb[2], 1.0f);
                Vertex3fv(&m.vertices[size_t(3 * v)]);
            }
        End();
        Disable(GL_POLYGON_OFFSET_FILL);
        EndList();
        // w = 0 makes light 0 directional.
        const GLfloat white[4] = {1, 1, 1, 1}, ambient[4] = {0.3f, 0.3f, 0.3f, 1}, pos[4] = {0, 0.7f, 0.7f, 0};
        // Everything from here on is set immediately rather than compiled, since EndList has
        // already run; it persists in the context for every later frame.
        Enable(GL_LIGHT0);
        Lightfv(GL_LIGHT0, GL_DIFFUSE, white);
        LightModelfv(GL_LIGHT_MODEL_AMBIENT, ambient);
        LightModeli(GL_LIGHT_MODEL_TWO_SIDE, GL_TRUE);
        ColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
        Enable(GL_COLOR_MATERIAL);
        Enable(GL_LIGHTING);
        Enable(GL_NORMALIZE);
        Enable(GL_DEPTH_TEST);
        DepthFunc(GL_LEQUAL);
        MatrixMode(GL_MODELVIEW);
        // The light position is transformed by the current modelview, so it is given under an
        // identity matrix, fixing the light in eye space rather than turning it with the -60
        // degree rotation; Push and Pop leave the modelview as it was.
        PushMatrix();
        LoadIdentity();
        Lightfv(GL_LIGHT0, GL_POSITION, pos);
        PopMatrix();
        Viewport(0, 0, kW, kH);
        // Waits until the list and state are complete, so none of this work falls into the timed
        // frames.
        Finish();
        return list;
    }

    void frame(GLuint list) {
        Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        MatrixMode(GL_PROJECTION);
        LoadIdentity();
        // Orthographic box matching the frame's aspect: 1920 / 1080 gives x from -1.778 to 1.778,
        // y from -1 to 1.
        Ortho(-double(kW) / kH, double(kW) / kH, -1, 1, -1000, 1000);
        MatrixMode(GL_MODELVIEW);
        LoadIdentity();
        // Same turn as RasterFrame's rotate(1, 0, 0, -60), so both draw the same view.
        Rotatef(-60, 1, 0, 0);
        CallList(list);
        // Waits for the drawing to finish, so the timing includes the rasterisation and not only
        // the submission.
        Finish();
    }
};

// ---- the raster renderer -------------------------------------------------------------

// The mesh split for the translucent frame: every face f with f % 10 < 3
// goes to the translucent part; each part has its own face normals and
// vertex-face adjacency, so both stay smooth.
struct Part {
    // entries keep the mesh's four-per-face layout; normals hold three floats per face; vfStart[v]
    // indexes vfList, where a count is followed by that many face indices local to this part.
    std::vector<int> entries, vfStart, vfList;
    std::vector<float> normals;
    int faces = 0;
    // Starts from the whole mesh's face set and swaps in this part's arrays; the result points
    // into these vectors, so the Part must outlive it, which the static parts in SharedParts do.
    FaceSet set(const Mesh& m, float transparency) const {
        FaceSet f = MakeFaceSet(m);
        f.numFaces = faces;
        f.faceEntries = entries.data();
        f.numFaceEntries = int(entries.size());
        f.faceNormals = normals.data();
        f.vertexFaceStart = vfStart.data();
        f.vertexFaces = vfList.data();
        f.transparency = transparency;
        return f;
    }
};

// Built once, on the first call, by the static initialiser; later calls return the same two parts
// (index 0 opaque, index 1 translucent).
const Part* SharedParts() {
    static Part parts[2] = {};
    static bool built = [] {
        const Mesh& m = SharedMesh();
        std::vector<std::vector<int>> byVertex[2];
        for (auto& b : byVertex) b.resize(size_t(m.numVertices));
        for (int f = 0, at = 0; f < m.numFaces; ++f, at += 4) {
            // Faces 0, 1, 2, 10, 11, 12 and so on go to part 1: three of every ten.
            Part& p = parts[f % 10 < 3 ? 1 : 0];
            p.entries.insert(p.entries.end(), &m.entries[size_t(at)], &m.entries[size_t(at)] + 4);
            p.normals.insert(p.normals.end(), &m.faceNormals[size_t(3 * f)], &m.faceNormals[size_t(3 * f)] + 3);
            // &p - parts is 0 or 1; p.faces is the face's index inside its part, so each part's
            // adjacency names only its own faces.
            for (int k = 1; k <= 3; ++k) byVertex[&p - parts][size_t(m.entries[size_t(at + k)])].push_back(p.faces);
            ++p.faces;
        }
        for (int i = 0; i < 2; ++i)
            for (int v = 0; v < m.numVertices; ++v) {
                // Every vertex gets an entry in both parts, with count 0 when none of the part's
                // faces use it; a vertex on local faces 4 and 7 adds 2, 4, 7 to vfList.
                parts[i].vfStart.push_back(int(parts[i].vfList.size()));
                parts[i].vfList.push_back(int(byVertex[i][size_t(v)].size()));
                parts[i].vfList.insert(parts[i].vfList.end(), byVertex[i][size_t(v)].begin(), byVertex[i][size_t(v)].end());
            }
        return true;
    }();
    (void)built;
    return parts;
}

// One frame: viewport, clear, orthographic view turned by -60 degrees about
// x, the lit faces, the picture read out.  Translucent: 70 % of the faces
// opaque, then 30 % with transparency 0.5.
std::vector<unsigned char> RasterFrame(GraphicsAEARaster& r, bool translucent) {
    const Mesh& m = SharedMesh();
    // The frame state is set up anew each call, so one renderer can draw frame after frame.
    r.setViewport(0, 0, 1, 1);
    r.beginFrame(0, true);
    r.setProjection(true);
    r.loadIdentity();
    r.rotate(1, 0, 0, -60);
    if (!translucent) {
        const FaceSet f = MakeFaceSet(m);
        r.beginCall(1, LIST_FACES, false, true, false, false, nullptr, CULL_NO);
        r.emitFaces(f);
        r.endCall();
    } else {
        const Part* p = SharedParts();
        const FaceSet a = p[0].set(m, 0.0f), b = p[1].set(m, 0.5f);
        r.beginCall(1, LIST_FACES, false, true, false, false, nullptr, CULL_NO);
        r.emitFaces(a);
        r.endCall();
        // Flushes the opaque pass before the translucent faces are begun.
        r.flushPass(0);
        // Differs from the opaque call only in its third argument, and draws part 1 with
        // transparency 0.5.
        r.beginCall(1, LIST_FACES, true, true, false, false, nullptr, CULL_NO);
        r.emitFaces(b);
        r.endCall();
    }
    r.setLighting(false, false);
    r.endFrame();
    r.finishFrame();
    // The read-out is part of the frame, so the timings include it.
    return r.readPixels();
}

// threads: GraphicsAEA::drawThreads (0 one per core).
std::unique_ptr<GraphicsAEARaster> MakeRaster(int w, int h, int threads = 0) {
    const Mesh& m = SharedMesh();
    // drawThreads is set before any frame; 0 means one thread per core.
    auto r = std::make_unique<GraphicsAEARaster>(nullptr, w, h, 1.0f, 1, false, 0);
    r->drawThreads = threads;
    // The mesh's colour map, so the raster colours match MapColour in the OSMesa list.
    r->setColourMap(m.colourMap.data(), 3);
    r->creaseThreshold = kCrease;
    r->setLightAngles(90, 45);
    return r;
}

// Mean wall seconds per frame by benchmark name, written by Timed and read by main for the ratios;
// a later run of the same name replaces the earlier one.
std::map<std::string, double>& Means() {
    static std::map<std::string, double> m;
    return m;
}

double ProcessCpuSeconds() {
    timespec t{};
    // CPU time of every thread of this process, so the renderer's worker threads and OSMesa's own
    // threads count too.
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

// Wall time per frame (ms) and the CPU time of all threads of the process
// per frame (cpu_ms; OSMesa's own threads included).
template <typename F>
void Timed(benchmark::State& state, const char* name, F&& frame) {
    double total = 0, cpu = 0;
    int n = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        const double c0 = ProcessCpuSeconds();
        frame();
        cpu += ProcessCpuSeconds() - c0;
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        ++n;
    }
    // Stored in seconds for the ratios; the counters show milliseconds.
    Means()[name] = total / n;
    state.counters["ms"] = total / n * 1000.0;
    state.counters["cpu_ms"] = cpu / n * 1000.0;
}

void BM_OsmesaFrame(benchmark::State& state) {
    Osmesa gl;
    // A failed context skips the benchmark before Timed, so no "osmesa" mean exists and main omits
    // every ratio that needs it.
    if (!gl.create(kW, kH)) return state.SkipWithError("no OSMesa context");
    // The list is built outside the timed loop; only frame() is timed.
    const GLuint list = gl.buildList(SharedMesh());
    Timed(state, "osmesa", [&] { gl.frame(list); });
    gl.DeleteLists(list, 1);
}

void BM_RasterFrame(benchmark::State& state) {
    auto r = MakeRaster(kW, kH);
    // An unusable renderer skips the benchmark, leaving no mean under its name.
    if (!r->usable) return state.SkipWithError("no store");
    // DoNotOptimize keeps the returned pixels from being discarded unused.
    Timed(state, "raster", [&] { benchmark::DoNotOptimize(RasterFrame(*r, false)); });
}

void BM_RasterFrameOneThread(benchmark::State& state) {
    // One draw thread, for the thread-scaling ratio.
    auto r = MakeRaster(kW, kH, 1);
    if (!r->usable) return state.SkipWithError("no store");
    Timed(state, "raster_1thread", [&] { benchmark::DoNotOptimize(RasterFrame(*r, false)); });
}

void BM_RasterFrameAntialiasedTranslucent(benchmark::State& state) {
    auto r = MakeRaster(2 * kW, 2 * kH);
    if (!r->usable) return state.SkipWithError("no store");
    Timed(state, "raster_aa_translucent", [&] { benchmark::DoNotOptimize(RasterFrame(*r, true)); });
}

// Fixed iteration counts keep the million-triangle frames few; UseRealTime reports wall time,
// matching Timed.
BENCHMARK(BM_OsmesaFrame)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RasterFrame)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RasterFrameOneThread)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RasterFrameAntialiasedTranslucent)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- peak memory -----------------------------------------------------------------------

long StatusKilobytes(const char* key) {
    // /proc/self/status holds lines such as "VmRSS: 12345 kB"; the key must include its colon.
    std::ifstream in("/proc/self/status");
    std::string k;
    long v = 0;
    std::string unit;
    while (in >> k) {
        if (k == key) {
            in >> v;
            return v;
        }
        // Skips the rest of a non-matching line so the next read is the next key; -1 when the key
        // never appears or the file cannot be read.
        std::getline(in, unit);
    }
    return -1;
}

// Peak resident memory that one frame adds, in MB, measured in a child
// process (the mesh is built before the fork and not counted).
double PeakMegabytes(const std::function<void()>& work) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    // The child inherits the already built mesh and parts, so only memory added by work counts.
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        const long start = StatusKilobytes("VmRSS:");
        work();
        const long peak = StatusKilobytes("VmHWM:");
        // Rise of the high-water mark over the starting resident size, kB to MB: start 500000,
        // peak 800000 gives 292.97 MB.
        const double mb = (peak - start) / 1024.0;
        // _exit leaves without running static destructors or exit handlers in the child.
        if (write(fds[1], &mb, sizeof mb) != sizeof mb) _exit(1);
        _exit(0);
    }
    close(fds[1]);
    double mb = -1;
    // -1 when the child wrote nothing, for instance when it died before writing.
    if (read(fds[0], &mb, sizeof mb) != sizeof mb) mb = -1;
    close(fds[0]);
    int status = 0;
    // Reaps the child; its exit status is not checked.
    waitpid(pid, &status, 0);
    return mb;
}

}  // namespace

int main(int argc, char** argv) {
    // With no display and no platform chosen, the offscreen platform lets QApplication start.
    if (!std::getenv("DISPLAY") && !std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    // Builds the mesh and the split before forking and timing, so neither the memory figures nor
    // the frames include that work.
    SharedMesh();
    SharedParts();
    // Memory first, in children forked before any renderer threads exist.
    const double osmesaMb = PeakMegabytes([] {
        Osmesa gl;
        if (gl.create(kW, kH)) gl.frame(gl.buildList(SharedMesh()));
    });
    const double rasterMb = PeakMegabytes([] {
        auto r = MakeRaster(kW, kH);
        RasterFrame(*r, false);
    });
    const double rasterAaMb = PeakMegabytes([] {
        auto r = MakeRaster(2 * kW, 2 * kH);
        RasterFrame(*r, true);
    });
    // After the forks, so the children never carry benchmark state.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    auto& m = Means();
    // Each ratio is printed only when both its means exist; skipped benchmarks leave theirs out.
    if (m.count("osmesa") && m.count("raster"))
        std::printf("frame ratio GraphicsAEARaster / OSMesa at %d x %d: %.3f (goal <= 1.0)\n", kW, kH,
                    m["raster"] / m["osmesa"]);
    // MakeRaster(16, 16) only reports the thread count that drawThreads = 0 resolves to; 0.0 is
    // printed in place of the OSMesa ratio when OSMesa was skipped.
    if (m.count("raster") && m.count("raster_1thread"))
        std::printf("frame on %d threads / frame on one thread: %.3f (one thread / OSMesa: %.3f)\n",
                    MakeRaster(16, 16)->drawThreadCount(), m["raster"] / m["raster_1thread"],
                    m.count("osmesa") ? m["raster_1thread"] / m["osmesa"] : 0.0);
    if (m.count("osmesa") && m.count("raster_aa_translucent"))
        std::printf("antialiased, 30 %% translucent frame / OSMesa frame: %.3f\n",
                    m["raster_aa_translucent"] / m["osmesa"]);
    // Always printed; a failed measurement shows as -1.
    std::printf("peak memory of one frame: OSMesa %.0f MB (list and buffers), raster %.0f MB, raster antialiased "
                "and translucent %.0f MB\n",
                osmesaMb, rasterMb, rasterAaMb);
    return 0;
}
