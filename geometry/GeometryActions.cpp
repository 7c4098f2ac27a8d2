/*
 * Implements the shared GraphicDataActions object by handing each call, unchanged, to the geometry
 * loader, the primitive drawer or a new LODThread. It keeps no state of its own, so one static
 * instance serves every caller.
 */
#include "geometry/GeometryActions.h"

#include "geometry/GeometryLoader.h"
#include "geometry/LODThread.h"
#include "geometry/PrimitiveDrawing.h"

// The function-local static is built on the first call and the same object is returned on every
// later call.
GeometryActions& GeometryActions::Shared() {
    static GeometryActions actions;
    return actions;
}

bool GeometryActions::LoadData(GraphicData& data, bool singleList) {
    return GeometryLoader::LoadData(data, singleList);
}

bool GeometryActions::LoadImage(GraphicData& data, const unsigned char* bytes, int size) {
    return GeometryLoader::LoadImage(data, bytes, size);
}

bool GeometryActions::EmitPrimitive(const GraphicData& data, Graphics* renderer, int kind, bool compile,
                                    const vkoGraphicObj& object) {
    return PrimitiveDrawing::Emit(data, renderer, kind, compile, object);
}

// LODThread is given the address of data, not a copy of it.
std::unique_ptr<LodWorker> GeometryActions::NewLodWorker(GraphicData& data) {
    return std::make_unique<LODThread>(&data);
}
