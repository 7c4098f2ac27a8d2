#pragma once
// Simulation results as the engine reads them: every block of a result
// (a data set of a collection, a part, a patch, a zone) becomes a named
// surface (the outer faces of its volume cells, its 2D cells and its
// lines) carrying the file's point and cell fields.  Readers return
// surfaces and fields only; ResultScene turns them into graphic objects.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace engine {

struct Field {
    std::string name;
    int components = 1;
    std::vector<float> values;  // components per tuple
    size_t tuples() const { return components > 0 ? values.size() / size_t(components) : 0; }
};

// What is drawn of a block: its outer surface and its lines.
struct Surface {
    std::string name;
    std::vector<float> xyz;
    std::vector<int> faceEntries;  // per face: k, then k vertex indices
    int numFaces = 0;
    std::vector<int> lines;        // vertex index pairs
    std::vector<Field> pointFields;  // one tuple per vertex of the surface
    std::vector<Field> cellFields;   // one tuple per face, then one per line segment
    int64_t sourcePoints = 0, sourceCells = 0;
    // A volume block whose outer faces the result's other blocks (its
    // patches) already draw: listed, sent switched off.
    bool hidden = false;
    // One piece of a partitioned block: the pieces of one name are joined
    // into the block's surface (MergePieces).
    bool piece = false;
    // Made of volume cells: its faces are the outer faces of cells.
    bool volume = false;
    // The field the file marks as its scalars in this block (point or
    // cell data), empty when it marks none.
    std::string activeScalars;
    // The time of the step read, NaN when the file gives none.
    double time = std::numeric_limits<double>::quiet_NaN();

    int numVertices() const { return int(xyz.size() / 3); }
    int numLines() const { return int(lines.size() / 2); }

    // The same block described (name, counts, marks, active field, time)
    // with no geometry and no fields yet: where a surface is made anew
    // from this one's faces.
    Surface describedOnly() const {
        Surface d;
        d.name = name;
        d.sourcePoints = sourcePoints;
        d.sourceCells = sourceCells;
        d.hidden = hidden;
        d.piece = piece;
        d.volume = volume;
        d.activeScalars = activeScalars;
        d.time = time;
        return d;
    }
};

}  // namespace engine
