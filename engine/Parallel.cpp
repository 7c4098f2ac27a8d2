/*
 * Runs the engine as one or several MPI processes. MPI starts only when a launcher's environment
 * variables are present; otherwise each call returns the single-process result. GatherSurfaces
 * writes each process's surfaces, or its failure, in the surface stream format, gathers the byte
 * strings on rank 0, parses them there and broadcasts whether all succeeded. ShareOutcome
 * broadcasts rank 0's result. The flag active records whether MPI_Init succeeded, and EndProcesses
 * finalises only then. Every process must make the same collective calls in the same order, which
 * is why the size check is broadcast before the gather.
 */
#include "engine/Parallel.h"

#include <mpi.h>

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "engine/SurfaceStream.h"

namespace engine {

namespace {

// A launcher is recognised by the rank or size variables that Open MPI, PMIx or PMI set; any one
// non-empty variable suffices.
bool StartedByLauncher() {
    for (const char* name : {"OMPI_COMM_WORLD_SIZE", "PMIX_RANK", "PMI_RANK"})
        if (const char* v = std::getenv(name); v && *v) return true;
    return false;
}

bool active = false;

}  // namespace

bool StartProcesses(int* argc, char*** argv, Processes& processes, std::string& why) {
    // processes is reset to its defaults first; without a launcher it stays that way and the call
    // succeeds.
    processes = {};
    if (!StartedByLauncher()) return true;
    if (MPI_Init(argc, argv) != MPI_SUCCESS) {
        why = "MPI could not start";
        return false;
    }
    active = true;
    MPI_Comm_rank(MPI_COMM_WORLD, &processes.rank);
    MPI_Comm_size(MPI_COMM_WORLD, &processes.count);
    return true;
}

void EndProcesses(const Processes&) {
    if (active) MPI_Finalize();
    active = false;
}

bool GatherSurfaces(const Processes& processes, bool ok, const std::string& failure,
                    std::vector<Surface>& surfaces, std::string& why) {
    if (!active || processes.count == 1) {
        if (!ok) why = failure;
        return ok;
    }
    std::string mine;
    if (ok)
        WriteStreamSurfaces(mine, surfaces);
    else
        WriteStreamFailure(mine, failure);
    // A share too large for one message fails here, on its own process,
    // rather than being cut.
    if (mine.size() > size_t(INT_MAX)) {
        mine.clear();
        WriteStreamFailure(mine, "process " + std::to_string(processes.rank) +
                                     ": its share of the surfaces is larger than one message may be (2 GB)");
    }
    // The size fits in an int after the check above.
    const int size = int(mine.size());
    // Only rank 0 needs the array that receives the sizes.
    std::vector<int> sizes(processes.first() ? size_t(processes.count) : 0);
    MPI_Gather(&size, 1, MPI_INT, sizes.data(), 1, MPI_INT, 0, MPI_COMM_WORLD);
    std::vector<int> offsets;
    std::string all;
    int allOk = 1;
    if (processes.first()) {
        long long total = 0;
        for (int s : sizes) {
            // Offsets are prefix sums: sizes 10, 20 and 5 give offsets 0, 10 and 30 and a total of
            // 35. Each offset is clamped to INT_MAX so the cast stays in range when the total is
            // too large.
            offsets.push_back(int(std::min<long long>(total, INT_MAX)));
            total += s;
        }
        if (total > INT_MAX) {
            allOk = 0;
            why = "the processes' surfaces together are larger than one gather may be (2 GB)";
        } else {
            all.resize(size_t(total));
        }
    }
    // Whether the shares fit is decided before any is sent, so that no
    // process sends what the first cannot take.
    int fits = allOk;
    MPI_Bcast(&fits, 1, MPI_INT, 0, MPI_COMM_WORLD);
    if (fits)
        MPI_Gatherv(mine.data(), size, MPI_CHAR, all.data(), sizes.data(), offsets.data(), MPI_CHAR, 0,
                    MPI_COMM_WORLD);
    if (processes.first() && allOk) {
        surfaces.clear();
        std::string reasons;
        for (int r = 0; r < processes.count; ++r) {
            StreamContents part;
            std::string damage;
            // Each reason once: processes that fail alike (a file none can
            // open) say it once.
            auto say = [&reasons](const std::string& reason) {
                // Wrapping in newlines matches whole lines only, so a reason that is merely part
                // of another is still added.
                if (("\n" + reasons + "\n").find("\n" + reason + "\n") == std::string::npos)
                    reasons += (reasons.empty() ? "" : "\n") + reason;
            };
            if (!ParseSurfaceStream(all.data() + offsets[size_t(r)], size_t(sizes[size_t(r)]), part, damage)) {
                say("process " + std::to_string(r) + ": " + damage);
            } else if (part.failed) {
                say(part.failure);
            } else {
                for (Surface& s : part.surfaces) surfaces.push_back(std::move(s));
            }
        }
        if (!reasons.empty()) {
            allOk = 0;
            why = reasons;
        }
    }
    MPI_Bcast(&allOk, 1, MPI_INT, 0, MPI_COMM_WORLD);
    // Other ranks do not receive rank 0's combined reasons; they report only their own failure, or
    // nothing.
    if (!allOk && !processes.first()) why = ok ? "" : failure;
    return allOk != 0;
}

bool ShareOutcome(const Processes& processes, bool ok) {
    if (!active || processes.count == 1) return ok;
    int value = ok ? 1 : 0;
    // Rank 0's ok decides the result for all processes.
    MPI_Bcast(&value, 1, MPI_INT, 0, MPI_COMM_WORLD);
    return value != 0;
}

}  // namespace engine
