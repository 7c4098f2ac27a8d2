#pragma once
// A mesh as the engine sends it: vertices, optional colour values per
// vertex, face or segment with a colour map, polygons and line segments, an
// optional 2D label (a colour legend), and the display settings it is sent
// with.
#include <string>
#include <vector>

class LinkStream;

namespace engine {

struct Mesh {
    std::string name;
    std::vector<float> xyz;        // 3 per vertex
    std::vector<float> values;     // colour value per vertex, or empty
    std::vector<float> colourMap;  // value, red, green, blue per entry
    std::vector<int> faceEntries;  // per face: k, then k vertex indices
    int numFaces = 0;
    std::vector<int> lines;        // vertex index pairs
    std::vector<float> faceValues, lineValues;  // colour value per face / segment, or empty
    float faceColour = -1, lineColour = -1;     // one colour value for all, or -1

    // A label in window fractions: filled bands over points and texts.
    struct Label {
        float position[2] = {0, 0};
        float size = 0;
        std::vector<float> points, pointValues;  // 2 and 1 per point
        std::vector<int> faceEntries;
        int numFaces = 0;
        std::vector<float> faceValues;
        int font = 1;
        float textSize = 0;
        std::vector<float> textPositions, textSizes, textAngles;
        std::vector<int> textAlignments;
        std::vector<std::string> texts;
    };
    bool hasLabel = false;
    Label label;

    // Display settings (sent by SendObject).
    bool lit = false, smooth = false, overlay = false;
    // Listed but not drawn until switched on: a volume whose outer faces
    // other objects of the same result already draw.
    bool hidden = false;

    int numVertices() const { return int(xyz.size() / 3); }
};

// Reads every mesh of a model file (OBJ, STL, PLY, 3DS, ... through assimp)
// into one mesh; false with a reason on failure.  In kv_modelreader.
bool ReadModel(const std::string& path, Mesh& mesh, std::string& why);

// Colour values per vertex: "height" (z), "distance" (from the centre of the
// bounds), normalised to 0..1 under a blue-to-red colour map; "none" clears.
bool ColourBy(const std::string& mode, Mesh& mesh);

// The geometry tokens of the mesh (COLOR_MAP, VERTICES, VERTEX_COLORS,
// LINES, LINE_COLOR(S), FACES, FACE_COLOR(S), LABEL) on out's write side,
// without LOAD_GRAPHIC and DONE.
bool WriteGeometry(LinkStream& out, const Mesh& mesh);

// The whole object: NEW_GRAPHIC with its name, its geometry, and its
// display settings (faces, lines, lighting, smooth shading, overlay, visibility).
bool SendObject(LinkStream& out, const Mesh& mesh);

}  // namespace engine
