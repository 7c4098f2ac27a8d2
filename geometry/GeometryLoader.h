#pragma once
// Reading and writing of an object's geometry items (VERTICES ... OBJECT,
// TEXTS, LABEL, IMAGE, TEXTURE, EXTRUDE, COLOR_MAP, OVERLAY): LoadData and
// SaveData for a whole object, and the steps they share with tests and other
// users.  The scene folder, which cannot include this one, reads an object
// through its data's actions (GeometryActions), which hand over to LoadData
// here.
#include <cstdint>
#include <vector>

#include "scene/GraphicData.h"

class GeometryLoader {
public:
    // Reads one object's items from data's input stream up to DONE into data
    // (a fresh GraphicData) and finishes it (FinishData).  A failing item
    // shows "ERROR in LoadData: <token>" and loading goes on with the next;
    // true whenever there is an input stream.
    static bool LoadData(GraphicData& data, bool singleList);
    // Writes the items as geometry tokens (without the closing DONE); false
    // at the first block that cannot be written.
    static bool SaveData(const GraphicData& data, LinkStream& out);
    // Replaces data's image record by the decoded image file bytes; false
    // (no image) when they do not decode to a non-empty image.
    static bool LoadImage(GraphicData& data, const unsigned char* bytes, int size);

    // Expanded glyph meshes larger than this (vertices) stay glyph
    // instances drawn from their template instead.
    static constexpr int64_t kMaxExpandedVertices = int64_t(1) << 24;
    // Radius of the backdrop sphere and distance of the fixed backdrop.
    static constexpr float kBackdropRadius = 75000.0f;

    // The caller's single-list flag, overridden by VIEWER_ONEDL when set.
    static bool SingleListSetting(bool callerFlag);

    // Keeps evenly spaced rows and columns so that both sides become the
    // largest power of two not above them.  RGBA pixels.
    static void ReduceToPowerOfTwo(int& width, int& height, std::vector<unsigned char>& pixels);
    // Outermost rows and columns white with alpha 0 (planar textures do not
    // bleed their edge colour over the rest of the object).
    static void ClearBorder(int width, int height, std::vector<unsigned char>& pixels);

    // Replace the plain mesh (vertices, colours, lines, faces) by a backdrop:
    // the sphere of the rotating backdrop, or the quad of the fixed one.
    static void MakeBackdropSphere(GraphicData& data);
    static void MakeBackdropQuad(GraphicData& data, int imageWidth, int imageHeight);

    // Moves the glyph instances into the plain mesh (see the OBJECT item);
    // false when there is nothing to expand or the result would be too big.
    static bool ExpandInstances(GraphicData& data);

    // After the token loop: validation of indices and colour arrays,
    // backdrop mesh, bounds, normals, adjacency and colour normalisation.
    static void FinishData(GraphicData& data, bool singleList);
};
