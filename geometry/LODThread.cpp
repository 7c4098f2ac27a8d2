#include "geometry/LODThread.h"

#include <cstdlib>

#include "geometry/Decimator.h"
#include "scene/GraphicData.h"

LODThread::LODThread(GraphicData* data) : data_(data) {}

LODThread::~LODThread() {
    requestAbort();
    wait();
}

void LODThread::run() {
    MeshRecord reduced;
    const bool done = Decimator::Reduce(*data_, errorBound_, &abort_, reduced);
    if (!done || abort_.load(std::memory_order_relaxed)) {
        // Aborted or out of memory: nothing of this run is kept.
        data_->reduced.clear();
    } else {
        data_->reduced = std::move(reduced);
    }
    // Release: the reduced mesh is complete before the flag says so.
    published_.store(done, std::memory_order_release);
}

// ---------------------------------------------------------------- GraphicData
// The data's side of its worker lives here, beside the worker, so the scene
// folder needs nothing of this one.

GraphicData::GraphicData(ViewerOwner* owner_, LinkStream* input_)
    : owner(owner_), input(input_), lodWorker(new LODThread(this)) {}

GraphicData::~GraphicData() { stopLodWorker(); }

bool GraphicData::startReduction(float errorBound) {
    if (const char* decimate = std::getenv("VIEWER_DECIMATE")) errorBound = static_cast<float>(std::atof(decimate));
    if (numFaces <= 100 || hasBackdrop() || !(errorBound >= 0.0f) || !lodWorker || lodWorker->isRunning())
        return false;
    // The worker is about to write the reduced mesh: drawing stops using it.
    reducedReady = false;
    lodWorker->setErrorBound(errorBound);
    lodWorker->start();
    return true;
}

bool GraphicData::isReducing() const { return lodWorker && lodWorker->isRunning(); }

void GraphicData::waitForReduction() {
    if (lodWorker) lodWorker->wait();
}

void GraphicData::requestAbort() {
    if (lodWorker) lodWorker->requestAbort();
}

bool GraphicData::acceptReducedMesh() {
    if (!lodWorker || reducedReady || lodWorker->isRunning()) return false;
    lodWorker->wait();  // already stopped: returns at once
    if (!lodWorker->resultsPublished()) return false;
    reducedReady = true;
    return reduced.numFaces > 0;
}

bool GraphicData::cancelReduction() {
    if (!isReducing()) return false;
    lodWorker->requestAbort();
    lodWorker->wait();
    lodWorker->discardResult();  // it may have finished just before the abort
    reducedReady = false;
    reduced.clear();
    return true;
}

void GraphicData::stopLodWorker() {
    if (lodWorker) {
        lodWorker->requestAbort();
        lodWorker->wait();
        delete lodWorker;
        lodWorker = nullptr;
    }
    reducedReady = false;
    reduced.clear();
}
