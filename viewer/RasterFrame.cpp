/*
 * Turns a file name into an output type by its extension, then has the viewer render one frame
 * into that file. The result is an exit code: 0 when the file is written, 1 otherwise.
 */
#include "viewer/RasterFrame.h"

#include <cctype>
#include <cstdio>

#include "viewer/vkoViewer.h"

namespace rasterframe {

int OutputTypeOfFile(const std::string& path) {
    const size_t dot = path.find_last_of('.');
    const size_t slash = path.find_last_of('/');
    // A dot before the last slash belongs to a directory, as in "out.d/frame", so such a name has
    // no extension and gives -1.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return -1;
    std::string ext = path.substr(dot + 1);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // The extension is lowered before comparing. "jpeg" is taken as OUTPUT_JPG in addition to
    // whatever kExtensions lists.
    if (ext == "jpeg") return OUTPUT_JPG;
    for (int t = 0; t < OutputSettings::kNumTypes; ++t)
        if (ext == OutputSettings::kExtensions[t]) return t;
    return -1;
}

int WriteOutputFile(vkoViewer& viewer, const std::string& path, int width, int height) {
    const int type = OutputTypeOfFile(path);
    if (type < 0) {
        std::fprintf(stderr, "viewer: cannot write %s: unknown file type (png, jpg, bmp, ppm, ps, eps, wrl, kvf)\n",
                     path.c_str());
        return 1;
    }
    OutputSettings& o = viewer.output;
    o.setOutputType(type);
    o.outputFileName = path;  // as given, whatever case its extension has
    // Unless both sizes are positive, the viewer keeps its own raster size and scale.
    if (width > 0 && height > 0) {
        o.outputScalePercent = 100;  // the size asked for, not a scaled one
        o.rasterWidth = width;
        o.rasterHeight = height;
    }
    if (!viewer.writeOutput(true, false, -1, -1)) {
        // A failure of the file system has been said with its reason.
        if (viewer.outputFailure.empty()) std::fprintf(stderr, "viewer: cannot write %s\n", path.c_str());
        return 1;
    }
    std::printf("viewer: wrote %s\n", path.c_str());
    return 0;
}

}  // namespace rasterframe
