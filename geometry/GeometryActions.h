#pragma once
// This folder's side of an object's data: the loader, the image readers,
// primitive drawing and the level-of-detail worker, behind the interface
// scene/ calls them through.
#include "scene/GraphicDataActions.h"

class GeometryActions : public GraphicDataActions {
public:
    // One instance serves every object: it holds no state.
    static GeometryActions& Shared();

    bool LoadData(GraphicData& data, bool singleList) override;
    bool LoadImage(GraphicData& data, const unsigned char* bytes, int size) override;
    bool EmitPrimitive(const GraphicData& data, Graphics* renderer, int kind, bool compile,
                       const vkoGraphicObj& object) override;
    std::unique_ptr<LodWorker> NewLodWorker(GraphicData& data) override;
};
