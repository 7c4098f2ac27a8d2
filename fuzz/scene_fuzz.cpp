// The scene file reader over arbitrary bytes: whatever a damaged or hostile
// file holds, the read ends, the link gets its own handles back and the
// viewer stays consistent (objects in viewports exist, layout and order in
// range).
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <memory>

#include "FuzzSupport.h"
#include "scene/vkoGraphicObj.h"
#include "scene/vkoViewport.h"
#include "viewer/ViewerExports.h"
#include "viewer/krvViewer.h"
#include "viewer/vkoViewer.h"

namespace {

void CheckViewer(vkoViewer& v) {
    Check(v.link.readHandle == -1 && !v.link.readIsSocket);
    Check(v.viewportLayout >= 1 && v.viewportLayout <= 8);
    for (int i = 0; i < v.numViewports; ++i) Check(v.viewportOrder[i] >= 1 && v.viewportOrder[i] <= v.numViewports);
    Check(v.outlineMode >= 0 && v.outlineMode <= 2);
    for (vkoViewport* vp : v.viewports) {
        Check(vp->axisType >= 0 && vp->axisType <= 2);
        for (vkoGraphicObj* object : vp->objects) Check(v.FindGraphicById(object->objectid) == object);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    StartQuietApplication(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int fd = MemoryFile("scene_fuzz", data, size);
    if (fd < 0) return 0;
    vkoViewer* viewer = CreateViewer(nullptr, true, true, "prog -n");
    Check(viewer != nullptr);
    std::unique_ptr<krvViewer> box(viewer->Widget());
    const int k = viewer->link.compressBufferSize;
    const bool suspended = viewer->drawingSuspended;
    viewer->ReadScene(fd);
    Check(viewer->link.compressBufferSize == k);
    Check(viewer->drawingSuspended == suspended);
    CheckViewer(*viewer);
    close(fd);
    return 0;
}
