// A 1M-cell unstructured result (.vtu, appended raw data, zlib blocks of
// 32 KB as written by the common CFD post-processors) read through VTK and
// turned into its surface, beside reading the same file's bytes and
// inflating its blocks in the same run (goal: at most 2x).  Timed both as
// the engine reads (in its reading child, the surface handed back through
// a pipe) and in this process, which shows what the isolation costs.
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "BenchImage.h"
#include "engine/ResultScene.h"
#include "engine/vtk/VtkResult.h"

namespace {

// The point grid has kCells + 1 = 101 points per axis, so 101 cubed gives the point count and 100
// cubed the cell count.
constexpr int kCells = 100;  // per direction: 1 000 000 hexahedra, 1 030 301 points
// Uncompressed size of each zlib block, and the second word of every array header.
constexpr uint32_t kBlock = 32768;

// Built once by File(): the path of the .vtu, where each array's header sits relative to the first
// byte after the '_' marker, and where that byte sits in the file.
struct Composed {
    std::string path;
    std::vector<size_t> arrays;  // offsets of the arrays in the appended data
    size_t appendedStart = 0;
};

// One appended array: header (blocks, block size, last size, compressed
// sizes) and the deflated blocks.
std::string Deflated(const void* data, size_t size, std::vector<size_t>& offsets, std::string& appended) {
    // Recorded before anything is appended, so the offset points at this array's header. It is
    // used both as the XML offset attribute and by the baseline reader.
    offsets.push_back(appended.size());
    // Blocks round up, and last is the remainder, which is 0 when size is an exact multiple. For
    // the pressure array, 1,030,301 floats make 4,121,204 bytes: 126 blocks, with last = 25,204.
    const uint32_t blocks = uint32_t((size + kBlock - 1) / kBlock), last = uint32_t(size % kBlock);
    std::vector<uint32_t> header{blocks, kBlock, last};
    std::string body;
    for (uint32_t b = 0; b < blocks; ++b) {
        // Every block is kBlock bytes except a shorter final one.
        const size_t n = std::min<size_t>(kBlock, size - size_t(b) * kBlock);
        // compressBound sizes the chunk for the worst case; compress2 then lowers packed to the
        // real compressed size, and the chunk is cut to it.
        uLongf packed = compressBound(uLong(n));
        std::string chunk(packed, '\0');
        compress2(reinterpret_cast<Bytef*>(chunk.data()), &packed,
                  static_cast<const Bytef*>(data) + size_t(b) * kBlock, uLong(n), 6);
        chunk.resize(packed);
        header.push_back(uint32_t(packed));
        body += chunk;
    }
    // The header needs every compressed size, so it is written only after all blocks are packed,
    // and it precedes them. Its words are native uint32, four bytes each.
    appended.append(reinterpret_cast<const char*>(header.data()), header.size() * 4);
    appended += body;
    // The result lives only in offsets and appended; the returned string is always empty.
    return "";
}

// Composed on the first call and kept in a static, so the timed loops reuse one file.
const Composed& File() {
    static Composed c = [] {
        Composed out;
        const int n = kCells + 1;
        std::vector<float> xyz, pressure;
        for (int k = 0; k < n; ++k)
            for (int j = 0; j < n; ++j)
                for (int i = 0; i < n; ++i) {
                    // x varies fastest, matching the index formula in at(). z is waved by a sine
                    // so the grid is not flat.
                    xyz.insert(xyz.end(), {float(i), float(j), float(k) + 0.1f * std::sin(i * 0.1f)});
                    pressure.push_back(std::cos(i * 0.05f) * std::sin(j * 0.07f) + 0.01f * k);
                }
        std::vector<int64_t> conn, offsets;
        std::vector<uint8_t> types;
        // Point index of grid corner (i, j, k). With n = 101, at(1, 1, 0) = 1 + 101 * 1 = 102.
        auto at = [n](int i, int j, int k) { return int64_t(i) + n * (int64_t(j) + int64_t(n) * k); };
        for (int k = 0; k < kCells; ++k)
            for (int j = 0; j < kCells; ++j)
                for (int i = 0; i < kCells; ++i) {
                    // Bottom quad, then the top quad above it, in the same turn; type 12 is the
                    // VTK hexahedron.
                    conn.insert(conn.end(), {at(i, j, k), at(i + 1, j, k), at(i + 1, j + 1, k), at(i, j + 1, k),
                                             at(i, j, k + 1), at(i + 1, j, k + 1), at(i + 1, j + 1, k + 1),
                                             at(i, j + 1, k + 1)});
                    // Offsets hold the end of each cell's connectivity: 8, 16, 24 and so on.
                    offsets.push_back(int64_t(conn.size()));
                    types.push_back(12);
                }
        std::string appended;
        // The call order fixes the indexes used by array() below: pressure 0, points 1,
        // connectivity 2, offsets 3, types 4.
        Deflated(pressure.data(), pressure.size() * 4, out.arrays, appended);
        Deflated(xyz.data(), xyz.size() * 4, out.arrays, appended);
        Deflated(conn.data(), conn.size() * 8, out.arrays, appended);
        Deflated(offsets.data(), offsets.size() * 8, out.arrays, appended);
        Deflated(types.data(), types.size(), out.arrays, appended);
        auto array = [&](const char* type, const char* name, int components, int index) {
            return std::string("<DataArray type=\"") + type + "\"" + (name ? std::string(" Name=\"") + name + "\"" : "") +
                   " NumberOfComponents=\"" + std::to_string(components) + "\" format=\"appended\" offset=\"" +
                   std::to_string(out.arrays[size_t(index)]) + "\"/>\n";
        };
        std::string head = "<?xml version=\"1.0\"?>\n<VTKFile type=\"UnstructuredGrid\" version=\"1.0\" "
                           "byte_order=\"LittleEndian\" compressor=\"vtkZLibDataCompressor\">\n<UnstructuredGrid>\n"
                           "<Piece NumberOfPoints=\"" + std::to_string(pressure.size()) + "\" NumberOfCells=\"" +
                           std::to_string(types.size()) + "\">\n<PointData>" + array("Float32", "pressure", 1, 0) +
                           "</PointData>\n<Points>" + array("Float32", nullptr, 3, 1) + "</Points>\n<Cells>" +
                           array("Int64", "connectivity", 1, 2) + array("Int64", "offsets", 1, 3) +
                           array("UInt8", "types", 1, 4) + "</Cells>\n</Piece>\n</UnstructuredGrid>\n" +
                           "<AppendedData encoding=\"raw\">\n_";
        // head ends with the '_' marker, so this is the first byte of appended data, from which
        // every offset counts.
        out.appendedStart = head.size();
        // The process id keeps runs happening at the same time from writing the same file.
        out.path = std::filesystem::temp_directory_path() / ("results_bench_" + std::to_string(getpid()) + ".vtu");
        std::ofstream(out.path, std::ios::binary) << head << appended << "\n</AppendedData>\n</VTKFile>\n";
        return out;
    }();
    return c;
}

// Reads the whole file into memory; this read is part of the timed baseline.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

// The baseline: the file's bytes, and every block of every array inflated.
void BM_ReadAndInflate(benchmark::State& state) {
    const Composed& c = File();
    for (auto _ : state) {
        const std::string bytes = ReadAll(c.path);
        size_t total = 0;
        for (size_t offset : c.arrays) {
            // p is the array's header: block count, block size, last size, then one compressed
            // size per block.
            const char* p = bytes.data() + c.appendedStart + offset;
            uint32_t words[3];
            std::memcpy(words, p, 12);
            std::vector<uint32_t> sizes(words[0]);
            std::memcpy(sizes.data(), p + 12, 4 * size_t(words[0]));
            // Sized for full blocks, so it can exceed the data by the final block's shortfall; at
            // counts only the bytes actually inflated.
            std::vector<uint8_t> out(size_t(words[0]) * words[1]);
            const char* block = p + 12 + 4 * size_t(words[0]);
            size_t at = 0;
            for (uint32_t s : sizes) {
                // Passed in as the room left; uncompress changes it to the number of bytes it
                // produced.
                uLongf n = uLongf(out.size() - at);
                uncompress(out.data() + at, &n, reinterpret_cast<const Bytef*>(block), s);
                at += n;
                block += s;
            }
            total += at;
        }
        benchmark::DoNotOptimize(total);
    }
}

void BM_ReadSurface(benchmark::State& state) {
    const Composed& c = File();
    for (auto _ : state) {
        std::vector<engine::Surface> surfaces;
        std::string why;
        // why carries the reader's message into the skip.
        if (!engine::ReadResult(c.path, surfaces, why)) state.SkipWithError(why.c_str());
        benchmark::DoNotOptimize(surfaces);
        // Face count of the first surface, or 0 when none came back.
        state.counters["faces"] = surfaces.empty() ? 0 : surfaces[0].numFaces;
    }
}

void BM_ReadSurfaceInProcess(benchmark::State& state) {
    const Composed& c = File();
    for (auto _ : state) {
        std::vector<engine::Surface> surfaces;
        std::string why;
        if (!engine::ReadWithVtk(c.path, -1, "bench", surfaces, why)) state.SkipWithError(why.c_str());
        benchmark::DoNotOptimize(surfaces);
        state.counters["faces"] = surfaces.empty() ? 0 : surfaces[0].numFaces;
    }
}

// Wall time throughout, so that work done by the reading child is counted as well.
BENCHMARK(BM_ReadAndInflate)->Unit(benchmark::kMillisecond)->Iterations(2)->Repetitions(3)->UseRealTime();
BENCHMARK(BM_ReadSurface)->Unit(benchmark::kMillisecond)->Iterations(2)->Repetitions(3)->UseRealTime();
BENCHMARK(BM_ReadSurfaceInProcess)->Unit(benchmark::kMillisecond)->Iterations(2)->Repetitions(3)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    File();  // compose outside the timings
    benchimage::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double base = reporter.best("BM_ReadAndInflate"), read = reporter.best("BM_ReadSurface"),
                 inProcess = reporter.best("BM_ReadSurfaceInProcess");
    // Times are printed in seconds, and each ratio divides by the read-and-inflate baseline.
    std::printf("1M cells: read and inflate %.3f s; VTK read and surface %.3f s in the reading child (ratio %.2f, "
                "goal <= 2), %.3f s in this process (ratio %.2f)\n",
                base, read, read / base, inProcess, inProcess / base);
    // File() returns the composed file already built, so only its path is looked up here.
    std::filesystem::remove(File().path);
    benchmark::Shutdown();
    return 0;
}
