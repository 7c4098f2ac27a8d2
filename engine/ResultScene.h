#pragma once
// Result files into graphic objects: the isolated read of a result file
// into surfaces, and one object per surface coloured by one field under a
// shared range, with a colour legend.  The engine program (live link,
// --kvf, --output) and guiviewer's engine process send these same objects.
#include <atomic>
#include <string>
#include <vector>

#include "EngineMesh.h"
#include "ResultMesh.h"

namespace engine {

struct ResultOptions {
    // "NAME", "NAME:k" (a component); empty: the file's active scalars,
    // else a field named p or pressure, else the first point scalar, else
    // the first cell scalar.
    std::string field;
    // Cell fields are drawn flat, one colour per face; with this they are
    // drawn smooth instead, averaged onto the vertices.
    bool cellsOnPoints = false;
    bool hasRange = false;
    float low = 0, high = 0;
};

// "MIN:MAX" into options; false when it is not two numbers.
bool ParseRange(const std::string& text, ResultOptions& options);

// The objects of the surfaces and, when a field colours them, a legend
// named "Legend" last; false with a reason when the field named is in no
// surface.  Values that are not finite are drawn magenta and left out of
// the range.
bool BuildResultObjects(const std::vector<Surface>& surfaces, const ResultOptions& options,
                        std::vector<Mesh>& objects, std::string& why);
// The same, the surfaces' arrays moved into the objects (surfaces ends empty).
bool BuildResultObjects(std::vector<Surface>&& surfaces, const ResultOptions& options, std::vector<Mesh>& objects,
                        std::string& why);

// What --list prints: each block with its counts and its fields with their
// components and ranges; a hidden block's line ends with " (hidden)".
std::string DescribeResult(const std::vector<Surface>& surfaces);

// Whether a path names a result: by its extension (VTK XML and legacy,
// the .series index, EnSight .case, CGNS, Fluent .cas, Exodus II, an
// OpenFOAM .foam/.OpenFOAM file) or as an OpenFOAM case folder (one with
// system/controlDict).
bool IsResultFile(const std::string& path);

// Reads a result file into one surface per block, or false with one line
// naming the file and what happened.  The file's reader runs in a child
// process (the engine program in its reading mode) under a memory limit
// and a time-out, so that a damaged file that crashes or hangs it, or
// asks for absurd sizes, ends in that line and nothing else.  step (0 the
// first) picks a time step: of a file with times (.pvd, .series, EnSight,
// an OpenFOAM case, Exodus ...), or of numbered files beside the one named
// (name_0001.vtu, name_0002.vtu ... in their numbers' order); without one
// the first, or an OpenFOAM case's latest time.  An empty result (nothing
// to draw) fails too.
// cancel, when given, is looked at while the child reads: set (from
// another thread), the child is stopped and the read fails with "the read
// was cancelled".
bool ReadResult(const std::string& path, std::vector<Surface>& surfaces, std::string& why, int step = -1,
                const std::atomic<bool>* cancel = nullptr);
// One process's share of a partitioned result in a parallel run (rank of
// count): read as ReadResult reads, but handed back as read, for the
// first process to put together with the other shares (AssembleSurfaces of
// the engine's readers) and check with CheckDrawn; a share may be empty.
bool ReadResultShare(const std::string& path, std::vector<Surface>& surfaces, std::string& why, int step, int rank,
                     int count);
// The share of a read given as the reading child's words ("surfaces PATH
// STEP NAME"), for the processes that a parallel read (below) starts.
bool ReadResultShareWords(std::vector<std::string> words, int rank, int count, std::vector<Surface>& surfaces,
                          std::string& why);
// How many processes ReadResult reads with (0: ENGINE_PROCESSES, else one).
// More than one: the engine is started that many times under mpirun, each
// reading its share of a partitioned result (pieces, processor folders,
// blocks), and their surfaces are joined into those of the whole.
void SetReadingProcesses(int processes);
// The reading child's body (the engine's RunReaderChild), for a program
// that links it: while that program runs a single thread, a read forks
// and runs it in the copy, under the same limits, instead of starting
// the program anew.  Null (the default): always started anew.
void SetForkedReader(int (*reader)(int argc, char** argv));
// false, with the reason naming path, when the surfaces of a result draw
// nothing (no faces, no lines): an empty result is no success.
bool CheckDrawn(const std::string& path, const std::vector<Surface>& surfaces, std::string& why);

// The time steps of a result file, in the order ReadResult numbers them:
// "t = 0.25" for files that give times, the file names of numbered files;
// empty for a file of a single step.  current gets the step ReadResult
// reads without one.  False with a one-line reason naming the file.
bool ResultSteps(const std::string& path, std::vector<std::string>& labels, int& current, std::string& why);

}  // namespace engine
