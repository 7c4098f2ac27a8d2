#pragma once
// What an object's data needs done by the folders above scene/: reading its
// items from the link, decoding an image file, drawing the generated
// primitive's instances and the level-of-detail worker that reduces its
// faces.  geometry/ implements it (GeometryActions); the viewer hands it
// out through ViewerOwner::DataActions, and code without a viewer (tests,
// tools) passes it in itself.  So GraphicData stays a record of scene/'s
// own, and nothing here depends on what the link order puts beside it.
#include <memory>

class Graphics;
class GraphicData;
class vkoGraphicObj;

// The reduction worker of one object's data (the GUI thread's side).  The
// worker reads its object's vertices, values and faces and writes only the
// reduced mesh; while it runs the GUI thread changes neither.
class LodWorker {
public:
    virtual ~LodWorker() = default;
    // Starts a run with this error bound; the worker is idle.  A result of
    // an earlier run and an abort asked of it no longer count.
    virtual void start(float errorBound) = 0;
    virtual float errorBound() const = 0;
    virtual bool running() const = 0;
    virtual void wait() = 0;  // until the worker no longer runs
    // The worker polls this between steps and then ends without a result.
    virtual void requestAbort() = 0;
    // After running() gave false: whether the last run wrote a reduced mesh
    // (its writes are then visible to the caller).
    virtual bool resultsPublished() const = 0;
    // Worker stopped: the last result no longer counts.
    virtual void discardResult() = 0;
};

class GraphicDataActions {
public:
    virtual ~GraphicDataActions() = default;
    // Reads one object's items from data.input up to DONE.
    virtual bool LoadData(GraphicData& data, bool singleList) = 0;
    // Replaces data's image record by the decoded image file bytes; false
    // (no image) when they do not decode to a non-empty image.
    virtual bool LoadImage(GraphicData& data, const unsigned char* bytes, int size) = 0;
    // Compiles (list build) or emits the generated primitive's faces (kind
    // 0) or lines (kind 1) for every instance; false when nothing was drawn.
    virtual bool EmitPrimitive(const GraphicData& data, Graphics* renderer, int kind, bool compile,
                               const vkoGraphicObj& object) = 0;
    // A new, idle worker for data's reductions (null: it is not reduced).
    virtual std::unique_ptr<LodWorker> NewLodWorker(GraphicData& data) = 0;
};
