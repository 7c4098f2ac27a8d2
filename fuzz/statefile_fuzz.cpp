// The state and camera file readers over arbitrary bytes: the first byte
// chooses the reader (viewer section or camera file), the rest is the file.
// Reading ends, completes only whole cameras and leaves the viewer usable.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "FuzzSupport.h"
#include "scene/Transform.h"
#include "scene/vkoGraphicObj.h"
#include "scene/vkoViewport.h"
#include "viewer/ViewerExports.h"
#include "viewer/krvViewer.h"
#include "viewer/vkoViewer.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    StartQuietApplication(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const int fd = MemoryFile("statefile_fuzz", data + 1, size - 1);
    if (fd < 0) return 0;
    vkoViewer* viewer = CreateViewer(nullptr, true, true, "prog -n");
    Check(viewer != nullptr);
    std::unique_ptr<krvViewer> box(viewer->Widget());
    viewer->NewGraphic("a");
    viewer->NewGraphic("b");
    const bool suspended = viewer->drawingSuspended;
    if (data[0] & 1) {
        const int before = viewer->numSavedCameras;
        const std::string path = "/proc/self/fd/" + std::to_string(fd);
        viewer->ReadCameraFile(path.c_str());
        int counted = 0;
        for (SavedCamera* c = viewer->savedCameras; c; c = c->next) {
            Check(c->view.defscale > 0.0f && c->view.scale > 0.0f);
            ++counted;
        }
        Check(counted == viewer->numSavedCameras && counted >= before);
    } else {
        viewer->ReadViewerSection(fd);
        for (int i = 0; i < viewer->numViewports; ++i)
            Check(viewer->viewportOrder[i] >= 1 && viewer->viewportOrder[i] <= viewer->numViewports);
        for (vkoViewport* vp : viewer->viewports) {
            Check(vp->axisType >= 0 && vp->axisType <= 2);
            Check(vp->lightAngleXToZ >= 0.0f && vp->lightAngleXToZ <= 180.0f);
            // The dump prints whatever was read.
            char* text = nullptr;
            size_t length = 0;
            FILE* out = open_memstream(&text, &length);
            vp->dump(out, 2);
            std::fclose(out);
            std::free(text);
        }
    }
    Check(viewer->drawingSuspended == suspended);
    close(fd);
    return 0;
}
