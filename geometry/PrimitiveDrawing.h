#pragma once
// Drawing of glyph instances that were not expanded into the plain mesh.
class Graphics;
class GraphicData;
class vkoGraphicObj;

class PrimitiveDrawing {
public:
    // Compiles (list build) or emits the generated primitive's faces (kind
    // 0) or lines (kind 1) for every instance of data's primitive; false
    // when nothing was drawn.
    static bool Emit(const GraphicData& data, Graphics* renderer, int kind, bool compile,
                     const vkoGraphicObj& object);
};
