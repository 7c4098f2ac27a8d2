// The reading child's result stream over arbitrary bytes: what the engine
// parses from a child that may have died half-way or written anything.
#include <cstddef>
#include <cstdint>

#include "engine/SurfaceStream.h"
#include "fuzz/ResultCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    engine::StreamContents contents;
    std::string why;
    if (engine::ParseSurfaceStream(reinterpret_cast<const char*>(data), size, contents, why)) {
        CheckResultSurfaces(contents.surfaces);
        ResultCheck(contents.stepLabels.empty() || size_t(contents.currentStep) < contents.stepLabels.size());
    } else {
        ResultCheck(!why.empty() && why.find('\n') == std::string::npos && contents.surfaces.empty());
    }
    return 0;
}
