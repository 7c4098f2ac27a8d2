#pragma once
// Result files read through VTK's readers, in the engine program's reading
// child: every block of a file into a surface (its outer faces, polygons
// of any size, its lines) with its point and cell fields.
#include <string>
#include <vector>

#include "engine/ResultMesh.h"

namespace engine {

// Reads path (a file of any format IsResultFile names, or an OpenFOAM case
// folder).  step picks a time step (0 the first; -1: the first, an
// OpenFOAM case's latest); name is what a file of a single block is
// called.  Volume blocks whose outer faces the file's surface blocks draw
// come back hidden; of a volume block only partly covered by them only the
// uncovered faces are kept.  False with a one-line reason (VTK's own error
// text where it gives one).
// rank and count: the share of a partitioned result one process of a
// parallel run reads (its pieces, processor folders, blocks or collection
// members; the first process reads what comes whole); such a share comes
// back as it was read, for AssembleSurfaces once all shares are together.
bool ReadWithVtk(const std::string& path, int step, const std::string& name, std::vector<Surface>& surfaces,
                 std::string& why, int rank = 0, int count = 1);

// The surfaces of a result put together: pieces of one block joined, patch
// cell fields carried, volume blocks the patches draw hidden (or only their
// uncovered faces kept), names made unique.
void AssembleSurfaces(std::vector<Surface>& surfaces);

// The time steps of a file with times ("t = 0.25"), and the one
// ReadWithVtk reads without a step.
bool StepsWithVtk(const std::string& path, std::vector<std::string>& labels, int& current, std::string& why);

// The engine program's reading mode: argv after "--reader-child" is
// MEMORY_MB surfaces PATH STEP NAME [RANK COUNT], or MEMORY_MB steps PATH.  Writes the
// stream to descriptor 3; returns the exit status.
int RunReaderChild(int argc, char** argv);

}  // namespace engine
