#pragma once
// The pieces of a partitioned result (the files of a .pvtu or .pvtp, the
// processor folders of a decomposed case, the share each process of a
// parallel run read) joined into the surfaces of the whole.
#include <vector>

#include "engine/ResultMesh.h"

namespace engine {

// Joins every group of surfaces marked as pieces that share a name into one
// surface, standing where the group's first piece stood (other surfaces keep
// their places).  Points at the same coordinates become one point (its
// fields taken from the first piece that has it); a face that pieces of the
// group share (the same points in any order) lies inside the whole and is
// dropped from each of them; lines are kept.  Fields that not every piece
// carries with the same components are dropped.  The source counts become
// those of the whole: cells add up, and the points the pieces share are
// counted once (a piece's shared points all lie on its outer surface, which
// is what is compared).  Linear in the faces but for one sort.
void MergePieces(std::vector<Surface>& surfaces);

}  // namespace engine
