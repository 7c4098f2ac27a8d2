#pragma once
// The form in which the reading child hands its result to the engine: the
// surfaces with their fields, or the time steps of a file, or the one-line
// reason it failed, in native byte order (both ends run on one machine)
// and closed by an end mark, so that a child that dies half-way leaves a
// stream that does not parse.  The parser takes untrusted bytes: every
// count is checked against the bytes left before anything is allocated,
// every index against what it indexes.
#include <functional>
#include <string>
#include <vector>

#include "engine/ResultMesh.h"

namespace engine {

struct StreamContents {
    bool failed = false;
    std::string failure;                // the child's one-line reason
    std::vector<Surface> surfaces;
    std::vector<std::string> stepLabels;
    int currentStep = 0;
};

void WriteStreamSurfaces(std::string& out, const std::vector<Surface>& surfaces);
// The same bytes handed to write piece by piece (the large arrays straight
// from the surfaces' memory); false as soon as write fails.
bool WriteStreamSurfaces(const std::function<bool(const char*, size_t)>& write, const std::vector<Surface>& surfaces);
void WriteStreamSteps(std::string& out, const std::vector<std::string>& labels, int current);
void WriteStreamFailure(std::string& out, const std::string& why);

// Parses a whole stream; false with a reason when it is malformed.
bool ParseSurfaceStream(const char* bytes, size_t size, StreamContents& contents, std::string& why);

}  // namespace engine

namespace engine {

// How the reading child ends when the file asked for more memory than it
// may use (its allocation failed), and what the engine says then.
constexpr int kReaderMemoryExit = 3;
inline const char kReaderMemoryMessage[] = "the file asks for more memory than the reader may use";

}  // namespace engine
