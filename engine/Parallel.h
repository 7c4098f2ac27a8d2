#pragma once
// The engine as several processes (mpirun -np N engine ...): every process
// reads its share of a partitioned result, the first one gathers the
// surfaces and does the rest (the viewer link, --kvf, --output, --list).
// Started without mpirun the program runs as one process and never touches
// MPI, so that it needs no launcher where there is none.
#include <string>
#include <vector>

#include "engine/ResultMesh.h"

namespace engine {

struct Processes {
    int rank = 0;   // this process's number
    int count = 1;  // how many read
    bool first() const { return rank == 0; }
};

// Starts MPI when the launcher started this process (its environment says
// so); otherwise one process.  false, with the reason, when the launcher's
// environment is there but MPI cannot start.
bool StartProcesses(int* argc, char*** argv, Processes& processes, std::string& why);

// Ends MPI where it was started.  status is this process's exit status.
void EndProcesses(const Processes& processes);

// Every process hands in what it read (ok, its surfaces) or its one-line
// failure; the first process gets every process's surfaces in the order
// of their ranks and true, or false with each failure on a line of its
// own.  Every process learns whether all succeeded (the return value), so
// that all end with the same status and none waits for another.
bool GatherSurfaces(const Processes& processes, bool ok, const std::string& failure,
                    std::vector<Surface>& surfaces, std::string& why);

// Every process learns whether the first one succeeded at what it did
// alone (writing, rendering, serving the viewer).
bool ShareOutcome(const Processes& processes, bool ok);

}  // namespace engine
