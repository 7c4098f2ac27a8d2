#pragma once
// Simulation results as the engine reads them: the cells of each block of a
// VTK (XML or legacy) file become a named surface (the boundary of its
// volume cells, its 2D cells and its lines) carrying the file's point and
// cell fields.  Readers return surfaces and fields only; ResultScene turns
// them into graphic objects.
#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <vector>

namespace engine {

struct Field {
    std::string name;
    int components = 1;
    std::vector<float> values;  // components per tuple
    size_t tuples() const { return components > 0 ? values.size() / size_t(components) : 0; }
};

// One block of a result file as it was read: points and cells in VTK's cell
// numbering (offsets has one entry more than there are cells).
struct Grid {
    std::string name;
    std::vector<float> xyz;
    std::vector<int64_t> offsets{0};
    std::vector<int64_t> connectivity;
    std::vector<uint8_t> types;
    std::vector<Field> pointFields, cellFields;

    int64_t numPoints() const { return int64_t(xyz.size() / 3); }
    int64_t numCells() const { return int64_t(types.size()); }
    void addCell(uint8_t type, std::initializer_list<int64_t> ids) {
        types.push_back(type);
        connectivity.insert(connectivity.end(), ids);
        offsets.push_back(int64_t(connectivity.size()));
    }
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

    int numVertices() const { return int(xyz.size() / 3); }
    int numLines() const { return int(lines.size() / 2); }
};

// Cell types of VTK files (the numbers of the file format).
enum CellType : uint8_t {
    kVertex = 1, kPolyVertex = 2, kLine = 3, kPolyLine = 4, kTriangle = 5, kTriangleStrip = 6, kPolygon = 7,
    kPixel = 8, kQuad = 9, kTetra = 10, kVoxel = 11, kHexahedron = 12, kWedge = 13, kPyramid = 14,
    kPentagonalPrism = 15, kHexagonalPrism = 16, kQuadraticEdge = 21, kQuadraticTriangle = 22,
    kQuadraticQuad = 23, kQuadraticTetra = 24, kQuadraticHexahedron = 25, kQuadraticWedge = 26,
    kQuadraticPyramid = 27, kBiquadraticQuad = 28, kTriquadraticHexahedron = 29, kPolyhedron = 42
};

// A cell or point number read as a number of any type: -1 (which no check
// accepts) when it is not a whole number a grid could hold.
inline int64_t ToIndex(double v) {
    if (!(v >= -1.0 && v < 9.0e15)) return -1;
    const int64_t i = int64_t(v);
    return double(i) == v ? i : -1;
}

// Checks every cell of the grid against the point count and the least node
// count of its type, and the field sizes against the counts; false with a
// reason naming the first fault.
bool CheckGrid(const Grid& grid, std::string& why);

// The surface of a checked grid: faces of volume cells used by exactly one
// cell (oriented as the cell gives them), 2D cells as they are, lines as
// segments; only the points these use, with the fields carried over.
// Linear in the number of cells (faces are matched in buckets of their
// smallest vertex).
Surface BoundaryOf(const Grid& grid);

// A reader's one-line message for a fault at byte at of a file: "line N:
// what", with control characters (from names quoted out of the file)
// replaced so that it stays one line.
std::string FaultAt(const char* bytes, size_t size, size_t at, const std::string& what);

// A fault at byte at of the file a reader reads, thrown inside the reader.
struct ReadFailure {
    size_t at;
    std::string what;
};

// Runs a reader's body: a ReadFailure becomes its one-line message in why,
// running out of memory "out of memory"; both give false.
template <class Body>
bool ReadGuarded(const char* bytes, size_t size, std::string& why, Body&& body) {
    try {
        return body();
    } catch (const ReadFailure& f) {
        why = FaultAt(bytes, size, f.at, f.what);
    } catch (const std::bad_alloc&) {
        why = "out of memory";
    }
    return false;
}

// A whole file's bytes; false with "<path>: cannot open" or "cannot read".
bool ReadFileBytes(const std::string& path, std::string& bytes, std::string& why);

// Structured blocks: i fastest, then j, then k; a block flat in one or two
// directions gives quads or lines.
void AddStructuredCells(Grid& grid, const int64_t dims[3]);

// Readers: a result file (by its extension: .vtu .vtp .vts .vtr .vti .pvtu
// .pvtp .vtm .pvd .vtk .cgns) into one surface per block, or false with a
// one-line reason naming the file and the place.  step (0 the first) picks
// a time step: of a .pvd series (its first without a step), or of numbered
// files beside the one named (name_0001.vtu, name_0002.vtu ... in their
// numbers' order).
bool IsResultFile(const std::string& path);
bool ReadResult(const std::string& path, std::vector<Surface>& surfaces, std::string& why, int step = -1);
// The time steps of a result file, in the order ReadResult numbers them:
// of a .pvd series its distinct timesteps ("t = 0.25"), of numbered files
// their names; empty for a file that is no series or a series of a single
// step.  current gets the step ReadResult reads without one (the first of
// a .pvd, the named file's own place among numbered files).  Only a .pvd
// itself is read, not its data sets; false with a one-line reason naming
// the file when it cannot be.
bool ResultSteps(const std::string& path, std::vector<std::string>& labels, int& current, std::string& why);

// The readers over bytes in memory (what the fuzz targets call); name is
// the object name the blocks get, dir the folder collection entries are
// relative to (empty: collections are refused).
bool ReadVtkXml(const char* bytes, size_t size, const std::string& name, const std::string& dir,
                std::vector<Grid>& grids, std::string& why, int step = -1);
// The distinct timesteps of a .pvd series in increasing order (empty for
// every other kind of VTK XML file).
bool ReadVtkXmlTimes(const char* bytes, size_t size, std::vector<double>& times, std::string& why);
// CGNS through the CGNS library (a file, as the library reads files);
// false with "not built" where the library was missing.
bool ReadCgns(const std::string& path, std::vector<Grid>& grids, std::string& why);
bool ReadVtkLegacy(const char* bytes, size_t size, const std::string& name, std::vector<Grid>& grids,
                   std::string& why);

}  // namespace engine
