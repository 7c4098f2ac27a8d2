// Loading a 1M-triangle mesh (500k vertices, triangle FACES, per-vertex
// colours) from a socket pair into a graphic object, normals and adjacency
// included, beside a plain receive of the same bytes into fresh arrays of the
// sizes the object's arrays have (coordinates, colours, face list), as a
// load must allocate them.  Prints the ratio of the medians.
#include <benchmark/benchmark.h>

#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "geometry/GeometryActions.h"
#include "geometry/GeometryLoader.h"
#include "link/LinkStream.h"
#include "platform/Memory.h"
#include "scene/GraphicData.h"
#include "scene/vkoGraphicObj.h"

namespace {

// The token stream of one object: a 1000 x 500 grid of vertices on a wavy
// surface, two triangles per cell, a colour value per vertex.
const std::vector<char>& Stream() {
    static std::vector<char> bytes = [] {
        const int nu = 1000, nv = 500;
        std::vector<float> coords;
        coords.reserve(size_t(3) * nu * nv);
        for (int j = 0; j < nv; ++j)
            for (int i = 0; i < nu; ++i) {
                coords.push_back(float(i));
                coords.push_back(float(j));
                coords.push_back(float(std::sin(i * 0.05) * std::cos(j * 0.05)));
            }
        std::vector<int> faces;
        int numFaces = 0;
        for (int j = 0; j + 1 < nv; ++j)
            for (int i = 0; i + 1 < nu; ++i) {
                int a = j * nu + i, b = a + 1, c = a + nu + 1, d = a + nu;
                faces.insert(faces.end(), {3, a, b, c, 3, a, c, d});
                numFaces += 2;
            }
        vkoGraphicObj source(nullptr, "mesh");
        source.appendMesh(nu * nv, coords.data(), 0, nullptr, numFaces, int(faces.size()), faces.data());
        GraphicData& d = *source.data;
        d.vertexColours.resize(size_t(nu) * nv);
        for (size_t k = 0; k < d.vertexColours.size(); ++k) d.vertexColours[k] = float(k % 977) / 977.0f;
        d.vertexColour = -1.0f;
        d.colourMap->entries = {0, 0, 0, 1, 0.5f, 0, 1, 0, 1, 1, 0, 0};
        d.colourMap->numEntries = 3;

        char path[] = "/tmp/loader_benchXXXXXX";
        int fd = mkstemp(path);
        LinkStream out;
        out.writeHandle = fd;
        GeometryLoader::SaveData(d, out);
        out.WriteToken(LinkStream::Tok::DONE);
        out.writeHandle = -1;
        std::vector<char> all(size_t(lseek(fd, 0, SEEK_END)));
        lseek(fd, 0, SEEK_SET);
        size_t got = 0;
        while (got < all.size()) {
            ssize_t n = read(fd, all.data() + got, all.size() - got);
            if (n <= 0) break;
            got += size_t(n);
        }
        close(fd);
        unlink(path);
        return all;
    }();
    return bytes;
}

std::vector<std::unique_ptr<char[]>> g_hold;

// CPU time of the whole process (every thread: the sender's too, in the
// load and in the receive alike), in seconds.  Steadier than the wall
// clock on a busy machine.
double ProcessCpu() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

std::vector<double> g_receiveCpu, g_loadCpu;

struct Pair {
    int sv[2];
    Pair() {
        socketpair(AF_UNIX, SOCK_STREAM, 0, sv);
        int size = 4 << 20;
        setsockopt(sv[0], SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
        setsockopt(sv[1], SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    }
    ~Pair() {
        close(sv[0]);
        close(sv[1]);
    }
};

void sendAll(int fd, const std::vector<char>& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return;
        sent += size_t(n);
    }
}

// The sizes in bytes of the arrays a load of the stream ends with that the
// wire carries (coordinates, colours, face list); the rest of the stream
// (tokens, counts, headers) goes to one more array.
std::vector<size_t> ArraySizes() {
    const size_t nv = 1000 * 500, nf = size_t(999) * 499 * 2;
    const size_t arrays[3] = {nv * 3 * 4, nv * 4, nf * 4 * 4};
    std::vector<size_t> sizes(arrays, arrays + 3);
    size_t sum = 0;
    for (size_t a : arrays) sum += a;
    sizes.push_back(Stream().size() > sum ? Stream().size() - sum : 0);
    return sizes;
}

// One plain receive of the stream into fresh arrays (allocated inside the
// timing, not filled beforehand), in seconds.
double PlainReceive() {
    const auto& bytes = Stream();
    static const std::vector<size_t> sizes = ArraySizes();
    Pair p;
    std::thread writer(sendAll, p.sv[0], std::cref(bytes));
    const double c0 = ProcessCpu();
    auto t0 = std::chrono::steady_clock::now();
    size_t got = 0;
    for (size_t size : sizes) {
        std::unique_ptr<char[]> array(new char[size + 1]);
        size_t filled = 0;
        while (filled < size && got < bytes.size()) {
            ssize_t n = recv(p.sv[1], array.get() + filled, size - filled, 0);
            if (n <= 0) break;
            filled += size_t(n);
            got += size_t(n);
        }
        benchmark::DoNotOptimize(array.get());
        // Held until the load would free its arrays: the object's destructor.
        g_hold.push_back(std::move(array));
    }
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    writer.join();
    g_receiveCpu.push_back(ProcessCpu() - c0);
    g_hold.clear();
    return s;
}

// One load of the stream into a new object, in seconds (negative: failed).
double LoadIntoObject() {
    const auto& bytes = Stream();
    Pair p;
    std::thread writer(sendAll, p.sv[0], std::cref(bytes));
    vkoGraphicObj object(nullptr, "loaded");
    object.dataActions = &GeometryActions::Shared();
    LinkStream in;
    in.readHandle = p.sv[1];
    in.readIsSocket = true;
    const double c0 = ProcessCpu();
    auto t0 = std::chrono::steady_clock::now();
    bool ok = object.loadData(&in);
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    in.readHandle = -1;
    writer.join();
    g_loadCpu.push_back(ProcessCpu() - c0);
    if (!ok || !object.data || object.data->numFaces == 0) return -1.0;
    return s;
}

std::vector<double> g_receive, g_load;

double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : 0.5 * (v[v.size() / 2 - 1] + v[v.size() / 2]);
}

// Receives and loads take turns, so that both see the same state of a
// shared machine; the ratio is taken between their medians.
void BM_ReceiveThenLoad(benchmark::State& state) {
    for (auto _ : state) {
        const double r = PlainReceive();
        const double l = LoadIntoObject();
        if (l < 0) {
            state.SkipWithError("load failed");
            break;
        }
        g_receive.push_back(r);
        g_load.push_back(l);
        state.SetIterationTime(r + l);
    }
    state.counters["MB"] = double(Stream().size()) / 1e6;
}

}  // namespace

BENCHMARK(BM_ReceiveThenLoad)->Iterations(15)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    // As in the stand-alone viewer: freed memory stays with the process, so
    // a load that replaces the previous one (the next time step) reuses it.
    platform::RetainFreedMemory();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    const double receive = Median(g_receive), load = Median(g_load);
    if (receive > 0)
        std::printf("load / plain receive (medians of %zu): %.2fx (goal <= 3x); %.1f ms against %.1f ms\n",
                    g_load.size(), load / receive, 1e3 * load, 1e3 * receive);
    const double receiveCpu = Median(g_receiveCpu), loadCpu = Median(g_loadCpu);
    if (receiveCpu > 0)
        std::printf("in process CPU time: %.2fx; %.1f ms against %.1f ms\n", loadCpu / receiveCpu, 1e3 * loadCpu,
                    1e3 * receiveCpu);
    return 0;
}
