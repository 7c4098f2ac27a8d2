// The .series index over arbitrary bytes.
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "engine/SeriesIndex.h"
#include "fuzz/ResultCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<engine::SeriesEntry> entries;
    std::string why;
    // Acceptance needs at least one entry, each with a non-empty name that does not start with '/'
    // and a finite time. A refusal needs a reason and an empty list.
    if (engine::ParseSeries(reinterpret_cast<const char*>(data), size, entries, why)) {
        ResultCheck(!entries.empty());
        for (const engine::SeriesEntry& e : entries)
            ResultCheck(!e.name.empty() && e.name[0] != '/' && std::isfinite(e.time));
    } else {
        ResultCheck(!why.empty() && entries.empty());
    }
    return 0;
}
