// The legacy VTK reader over arbitrary bytes.
#include <cstddef>
#include <cstdint>

#include "fuzz/ResultCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<engine::Grid> grids;
    std::string why;
    // A refusal must still give a non-empty reason that fits on one line, with no newline in it.
    if (engine::ReadVtkLegacy(reinterpret_cast<const char*>(data), size, "fuzz", grids, why))
        CheckResultGrids(grids);
    else
        ResultCheck(!why.empty() && why.find('\n') == std::string::npos);
    return 0;
}
