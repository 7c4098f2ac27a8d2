#pragma once
// The ".series" index some writers put beside a run of result files
// (CASE.vtm.series): JSON naming each step's file and its time,
//   { "file-series-version" : "1.0",
//     "files" : [ { "name" : "case_0.vtm", "time" : 0 }, ... ] }
// Read strictly: well-formed JSON, a "files" array of objects with a
// non-empty relative "name" and a finite numeric "time", at least one.
#include <string>
#include <vector>

namespace engine {

struct SeriesEntry {
    std::string name;  // relative to the index's folder
    double time = 0;
};

// False with "line N: what" when the bytes are not such an index.
bool ParseSeries(const char* bytes, size_t size, std::vector<SeriesEntry>& entries, std::string& why);

}  // namespace engine
