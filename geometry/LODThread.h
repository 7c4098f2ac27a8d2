#pragma once
// Background worker that builds the reduced (level-of-detail) copy of one
// object's faces.  The GUI thread starts it, polls running() and reads the
// reduced mesh only once it has seen the worker stop (resultsPublished()).
// The worker reads its object's vertices, values and faces and writes only
// the reduced-mesh fields; while it runs the GUI thread changes neither.
#include <QThread>
#include <atomic>

#include "scene/GraphicDataActions.h"

class GraphicData;

class LODThread : public QThread, public LodWorker {
public:
    explicit LODThread(GraphicData* data);
    // Aborts and waits for a running reduction.
    ~LODThread() override;

    void start(float errorBound) override {
        errorBound_ = errorBound;
        published_.store(false, std::memory_order_relaxed);
        abort_.store(false, std::memory_order_relaxed);
        QThread::start();
    }
    float errorBound() const override { return errorBound_; }
    bool running() const override { return isRunning(); }
    void wait() override { QThread::wait(); }
    // Set by the GUI thread; the worker polls it between steps and in its
    // loops and then ends without publishing anything.
    void requestAbort() override { abort_.store(true, std::memory_order_relaxed); }
    // Orders the worker's writes before the caller's reads.
    bool resultsPublished() const override { return published_.load(std::memory_order_acquire); }
    void discardResult() override { published_.store(false, std::memory_order_relaxed); }

protected:
    void run() override;

private:
    GraphicData* const data_;
    std::atomic<bool> abort_{false};
    std::atomic<bool> published_{false};
    float errorBound_ = 0.0f;
};
