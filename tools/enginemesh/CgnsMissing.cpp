// Builds without the CGNS library: CGNS files are refused with a reason.
#include "tools/enginemesh/ResultMesh.h"

namespace engine {

bool ReadCgns(const std::string&, std::vector<Grid>&, std::string& why) {
    why = "CGNS files need the CGNS library (libcgns-dev), which this build lacks";
    return false;
}

}  // namespace engine
