// Parameter tokens: SetParameters and the object and viewport forwarding
// operations that the tokens, the keys and the GUI share.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>

#include "platform/MessageSink.h"
#include "render/Graphics.h"
#include "scene/vkoGraphicObj.h"
#include "scene/vkoViewport.h"
#include "viewer/vkoViewer.h"

namespace {

using Tok = LinkStream::Tok;

// Text values are read into a buffer of this size (terminator included).
constexpr int kTextLimit = 256;

// Shown when ApplyToken has no case for a token; parsing carries on with the next token.
const char kNotRecognized[] = "ERROR in SetParameters: Token not recognized\n";
// Shown when a text length exceeds kTextLimit; the number in the message matches that limit.
const char kTextTooLong[] = "ERROR in SetParameters: Token value longer than 256 bytes ignored\n";

// Reads and interprets a plane text: "ON", nine numbers, or anything else.
// Returns the new visibility; points are filled only for nine numbers.
bool parsePlane(const char* text, float points[9], bool& havePoints) {
    // Cleared first so that a caller never uses points left over from an earlier call.
    havePoints = false;
    // "ON" turns the plane on and keeps its earlier points.
    if (std::strcmp(text, "ON") == 0) return true;
    // Example: "0 0 0 1 0 0 0 1 0" gives three points and turns the plane on. Any text with fewer
    // than nine readable numbers, such as "OFF", turns it off.
    if (std::sscanf(text, "%g %g %g %g %g %g %g %g %g", &points[0], &points[1], &points[2], &points[3], &points[4],
                    &points[5], &points[6], &points[7], &points[8]) == 9) {
        havePoints = true;
        return true;
    }
    return false;
}

}  // namespace

// ------------------------------------------------------- forwarding operations

void vkoViewer::SetGraphicProperty(int property, float value, vkoGraphicObj* object) {
    // A null object means the current graphic, and only then is the viewer redrawn here. Loops
    // that pass each object explicitly therefore redraw once, at their end.
    vkoGraphicObj* target = object ? object : currentGraphic;
    if (!target) return;
    target->setProperty(property, value);
    // Only the viewports that contain the object are marked for redrawing.
    MarkViewportsShowing(target);
    if (!object) Redraw();
}

void vkoViewer::SetViewportGraphicsProperty(int property, float value, vkoViewport* viewport) {
    // Walks the viewport's objects from last to first and passes each one explicitly, so no object
    // triggers its own redraw.
    vkoViewport* v = viewport ? viewport : currentViewport;
    if (!v) return;
    for (auto it = v->objects.rbegin(); it != v->objects.rend(); ++it) SetGraphicProperty(property, value, *it);
    Redraw();
}

void vkoViewer::SetAllGraphicsProperty(int property, float value) {
    // Every object in objectsById is changed; afterwards all viewports are marked at once and the
    // viewer is redrawn a single time.
    for (auto& [id, object] : objectsById) SetGraphicProperty(property, value, object);
    MarkAllViewports();
    Redraw();
}

void vkoViewer::ToggleGraphicProperty(int property, vkoGraphicObj* object) {
    vkoGraphicObj* target = object ? object : currentGraphic;
    if (!target) return;
    // Each object flips its own state, so objects that differed before a viewport-wide or global
    // toggle still differ after it.
    target->toggleProperty(property);
    MarkViewportsShowing(target);
    if (!object) Redraw();
}

void vkoViewer::ToggleViewportGraphicsProperty(int property, vkoViewport* viewport) {
    vkoViewport* v = viewport ? viewport : currentViewport;
    if (!v) return;
    for (auto it = v->objects.rbegin(); it != v->objects.rend(); ++it) ToggleGraphicProperty(property, *it);
    Redraw();
}

void vkoViewer::ToggleAllGraphicsProperty(int property) {
    for (auto& [id, object] : objectsById) ToggleGraphicProperty(property, object);
    MarkAllViewports();
    Redraw();
}

// kind selects the placement part: 1 angle, 2 axis (six values), 3 translation, 4 scale. Any other
// kind changes nothing and marks nothing.
void vkoViewer::SetGraphicPlacement(int kind, const float* values, vkoGraphicObj* object) {
    vkoGraphicObj* target = object ? object : currentGraphic;
    if (!target || !values) return;
    switch (kind) {
        case 1: target->setPlacementAngle(values[0]); break;
        case 2: target->setPlacementAxis(values); break;
        case 3: target->setPlacementTranslation(values); break;
        case 4: target->setPlacementScale(values); break;
        default: return;
    }
    // Only the current viewport is marked, even when the object also appears in other viewports.
    if (currentViewport) currentViewport->needsRedraw = 1;
    // A change of translation is reported to the host with the object's name and code 3.
    if (kind == 3 && objectMovedCallback) objectMovedCallback(target->objectname.c_str(), 3);
    if (!object) Redraw();
}

// kind 0 is the instance count, truncated from the float (2.9 gives 2); kinds 1 to 3 are the
// instance angle, axis and translation.
void vkoViewer::SetGraphicReplication(int kind, const float* values, vkoGraphicObj* object) {
    vkoGraphicObj* target = object ? object : currentGraphic;
    if (!target || !values) return;
    switch (kind) {
        case 0: target->setInstances(static_cast<int>(values[0])); break;
        case 1: target->setInstanceAngle(values[0]); break;
        case 2: target->setInstanceAxis(values); break;
        case 3: target->setInstanceTranslation(values); break;
        default: return;
    }
    if (currentViewport) currentViewport->needsRedraw = 1;
    if (!object) Redraw();
}

void vkoViewer::SetGraphicMirrorPoints(const float points[9], vkoGraphicObj* object) {
    vkoGraphicObj* target = object ? object : currentGraphic;
    if (!target) return;
    // Points to the nine values of three plane points, as parsePlane fills them.
    target->setMirrorPlane(points);
    if (currentViewport) currentViewport->needsRedraw = 1;
    if (!object) Redraw();
}

void vkoViewer::SetViewportGraphicPlacement(int kind, const float* values, vkoViewport* viewport) {
    vkoViewport* v = viewport ? viewport : currentViewport;
    if (!v) return;
    // Each call passes its object, so none of them redraws on its own; a null values pointer makes
    // every call return at once.
    for (auto it = v->objects.rbegin(); it != v->objects.rend(); ++it) SetGraphicPlacement(kind, values, *it);
    Redraw();
}

void vkoViewer::SetViewportGraphicReplication(int kind, const float* values, vkoViewport* viewport) {
    vkoViewport* v = viewport ? viewport : currentViewport;
    if (!v) return;
    for (auto it = v->objects.rbegin(); it != v->objects.rend(); ++it) SetGraphicReplication(kind, values, *it);
    Redraw();
}

void vkoViewer::SetViewportGraphicMirrorPoints(const float points[9], vkoViewport* viewport) {
    vkoViewport* v = viewport ? viewport : currentViewport;
    if (!v) return;
    for (auto it = v->objects.rbegin(); it != v->objects.rend(); ++it) SetGraphicMirrorPoints(points, *it);
    Redraw();
}

// Marks every viewport that holds the object, so objects shown in several viewports redraw in all
// of them.
void vkoViewer::MarkViewportsShowing(const vkoGraphicObj* object) {
    for (vkoViewport* v : viewports)
        if (v->hasObject(object)) v->needsRedraw = 1;
}

void vkoViewer::LoadCurGraphic() {
    // Without an input stream there is nothing to read, so only a warning is shown.
    if (link.readHandle < 0) {
        platform::ShowMessage(platform::MessageIcon::Error, "WARNING in LoadCurGraphic: no input stream open\n");
        return;
    }
    if (currentGraphic) {
        // The current graphic takes the item, and the viewports showing it are redrawn.
        currentGraphic->loadData();
        MarkViewportsShowing(currentGraphic);
        Redraw();
        return;
    }
    // No target: read the item into a throw-away object so that it is consumed.
    vkoGraphicObj scratch(this, nullptr);
    // The scratch object is destroyed on return, so the consumed item leaves nothing in the scene.
    scratch.loadData();
}

// ------------------------------------------------------------ SetParameters

int vkoViewer::SetParameters() {
    if (link.readHandle < 0) {
        platform::ShowMessage(platform::MessageIcon::Error, "WARNING in SetParameters: no input stream open\n");
        return -1;
    }
    // Reads token after token. Every token except AUTOPRINT is followed by an int, which is either
    // the value itself or, for text tokens, the text's length.
    for (;;) {
        int token = link.ReadToken();
        // A negative token is a read error and is passed back unchanged.
        if (token < 0) return token;
        // NOT_FOUND and DONE end the list and are returned as they are, so callers can tell the
        // two apart.
        if (token == Tok::NOT_FOUND || token == Tok::DONE) return token;
        // AUTOPRINT carries no int; it only sets a flag that is acted on later.
        if (token == Tok::AUTOPRINT) {
            autoPrintPending = true;
            continue;
        }
        int value = 0;
        // A token whose int cannot be read ends parsing with -1.
        if (!link.ReadInt(value)) return -1;
        int result = ApplyToken(token, value);
        // Only a failed text read, or a negative result from ReadCameraToken, stops the loop. A
        // refused text returns 0, and parsing goes on.
        if (result < 0) return result;
    }
}

// Reads the text that follows a text-form token whose int was its length.
// 1: text read; 0: refused (too long or empty), left for the key scan; -1:
// the read failed.
int vkoViewer::ReadTokenText(int length, std::string& text) {
    // Example: a length of 300 is refused with the too-long message, while 256 still fits, with
    // its last byte as the terminator.
    if (length > kTextLimit) {
        platform::ShowMessage(platform::MessageIcon::Error, kTextTooLong);
        return 0;
    }
    if (length < 1) {
        // Even an empty text carries its terminating zero byte.
        char message[160];
        std::snprintf(message, sizeof message,
                      "ERROR in SetParameters: Token value of length %d ignored: a text holds at least its "
                      "terminating zero byte\n",
                      length);
        platform::ShowMessage(platform::MessageIcon::Error, message);
        return 0;
    }
    char buffer[kTextLimit];
    if (link.ReadDataBlock(buffer, length) < 0) return -1;
    // The last byte is forced to zero, so even a text sent without its terminator ends inside the
    // buffer. Example: length 4 for "ABC" plus its zero reads four bytes and sets byte 3 to zero.
    buffer[length - 1] = '\0';
    text = buffer;
    return 1;
}

// Applies one token with its int. It returns 1 when the token is handled or ignored,
// ReadTokenText's 0 or -1 when the text is refused or fails, and ReadCameraToken's result for
// CAMERA.
int vkoViewer::ApplyToken(int token, int value) {
    // Tokens whose value is a text: read it first.
    std::string text;
    // Each token listed here sends its value as a text whose length is the int. The text is read
    // before the token acts, even where the case later ignores it, so the stream stays in step.
    switch (token) {
        case Tok::ADD_OBJECT: case Tok::BACKGROUND_COLOR: case Tok::CAMERA: case Tok::CREASE_ANGLE:
        case Tok::GUI_CAMERA: case Tok::LINE_WIDTH: case Tok::OBJECT_ANGLE: case Tok::OBJECT_AXIS:
        case Tok::OBJECT_CLIP_PLANE: case Tok::OBJECT_INSTANCES: case Tok::OBJECT_INSTANCE_ANGLE:
        case Tok::OBJECT_INSTANCE_AXIS: case Tok::OBJECT_INSTANCE_TRANSLATION: case Tok::OBJECT_MIRROR_PLANE:
        case Tok::OBJECT_POLYGON_MODE: case Tok::OBJECT_SCALE: case Tok::OBJECT_TRANSLATION: case Tok::OUTFILE:
        case Tok::POINT_SIZE: case Tok::PRINTER: case Tok::PRINT_PS_PAPER_SIZE: case Tok::PRINT_RASTER_SIZE:
        case Tok::PRINT_TOLERANCE: case Tok::REMOVE_OBJECT: case Tok::SPARSE_MODE: case Tok::TRANSPARENCY:
        case Tok::VIEWER_LOD_ERROR: case Tok::VIEWER_PORT_ORDER: case Tok::VIEWER_XSPLIT: case Tok::VIEWER_YSPLIT:
        case Tok::VIEWPORT_CLIP_PLANE: case Tok::VIEWPORT_LIGHT: case Tok::VIEWPORT_RULER_UNITS: {
            int r = ReadTokenText(value, text);
            if (r <= 0) return r;
            break;
        }
        default: break;
    }
    const char* t = text.c_str();
    // Holds up to nine parsed floats, zeroed so that no entry is ever read uninitialised.
    float f[9] = {0};
    // Taken once, so each case acts on the graphic and viewport that were current when the token
    // arrived.
    vkoGraphicObj* g = currentGraphic;
    vkoViewport* vp = currentViewport;

    switch (token) {
        case Tok::ADD_OBJECT:
            if (vp) vp->addObject(t);
            break;
        case Tok::REMOVE_OBJECT:
            if (vp) vp->removeObject(t);
            break;
        case Tok::BACKGROUND_COLOR:
            // Seven numbers are a background kind followed by two colours of three components
            // each. Three numbers are one solid colour used for both. Anything else leaves the
            // background unchanged.
            if (std::sscanf(t, "%g %g %g %g %g %g %g", &f[0], &f[1], &f[2], &f[3], &f[4], &f[5], &f[6]) == 7) {
                SetBackground(static_cast<int>(f[0]), f + 1, f + 4);
            } else if (std::sscanf(t, "%g %g %g", &f[0], &f[1], &f[2]) == 3) {
                SetBackground(BG_SOLID, f, f);
            }
            break;
        case Tok::CAMERA:
            // The camera text is handled by ReadCameraToken, whose result replaces the usual 1.
            return ReadCameraToken(t);
        case Tok::GUI_CAMERA:
            // The name is cut to fit currentCameraName, then the saved camera with that name is
            // applied to the current viewport.
            std::snprintf(currentCameraName, sizeof(currentCameraName), "%s", t);
            ApplySavedCamera(currentCameraName, currentViewport);
            break;
        // Numeric texts go through atof, so a non-number sets the property to 0.
        case Tok::CREASE_ANGLE: SetGraphicProperty(19, static_cast<float>(std::atof(t))); break;
        case Tok::CULLING_MODE: SetGraphicProperty(6, static_cast<float>(value)); break;
        case Tok::DOUBLE_BUFFERING:
            // Double buffering affects the whole window, so every viewport is marked and the
            // viewer redrawn.
            if (renderer) renderer->doubleBuffered = value != 0;
            MarkAllViewports();
            Redraw();
            break;
        case Tok::DRAW_FACES: SetGraphicProperty(1, static_cast<float>(value)); break;
        case Tok::DRAW_LINES: SetGraphicProperty(2, static_cast<float>(value)); break;
        case Tok::DRAW_MODE: SetGraphicProperty(26, static_cast<float>(value)); break;
        case Tok::DRAW_OVERLAY: SetGraphicProperty(9, static_cast<float>(value)); break;
        case Tok::DRAW_SMOOTH: SetGraphicProperty(8, static_cast<float>(value)); break;
        case Tok::LIGHTING: SetGraphicProperty(4, static_cast<float>(value)); break;
        case Tok::LIGHTING_SPECULAR: SetGraphicProperty(5, static_cast<float>(value)); break;
        case Tok::LIMIT_ZOOM: limitZoom = value != 0; break;
        case Tok::LINE_SMOOTH: SetGraphicProperty(7, static_cast<float>(value)); break;
        case Tok::LINE_WIDTH: SetGraphicProperty(10, static_cast<float>(std::atof(t))); break;
        case Tok::OBJECT_ANGLE:
            f[0] = static_cast<float>(std::atof(t));
            SetGraphicPlacement(1, f);
            break;
        case Tok::OBJECT_AXIS:
            // An axis needs six numbers; with fewer, the placement stays unchanged.
            if (std::sscanf(t, "%g %g %g %g %g %g", &f[0], &f[1], &f[2], &f[3], &f[4], &f[5]) == 6)
                SetGraphicPlacement(2, f);
            break;
        case Tok::OBJECT_SCALE:
            if (std::sscanf(t, "%g %g %g", &f[0], &f[1], &f[2]) == 3) SetGraphicPlacement(4, f);
            break;
        case Tok::OBJECT_TRANSLATION:
            if (std::sscanf(t, "%g %g %g", &f[0], &f[1], &f[2]) == 3) SetGraphicPlacement(3, f);
            break;
        case Tok::OBJECT_CLIP_PLANE:
        case Tok::OBJECT_MIRROR_PLANE: {
            // Without a current graphic the plane is ignored, although its text has already been
            // consumed.
            if (!g) break;
            bool havePoints = false;
            bool on = parsePlane(t, f, havePoints);
            bool clip = token == Tok::OBJECT_CLIP_PLANE;
            if (havePoints) {
                if (clip)
                    g->setClipPlane(f);
                else
                    g->setMirrorPlane(f);
            }
            // Visibility is set even when only a word came, so a plane turned on with "ON" keeps
            // its earlier points. All viewports are then marked.
            SetGraphicProperty(clip ? 13 : 15, on ? 1.0f : 0.0f);
            MarkAllViewports();
            break;
        }
        case Tok::OBJECT_INSTANCES:
            // The count arrives as text and is truncated later, so "3.7" gives 3 instances.
            f[0] = static_cast<float>(std::atof(t));
            SetGraphicReplication(0, f);
            break;
        case Tok::OBJECT_INSTANCE_ANGLE:
            f[0] = static_cast<float>(std::atof(t));
            SetGraphicReplication(1, f);
            break;
        case Tok::OBJECT_INSTANCE_AXIS:
            if (std::sscanf(t, "%g %g %g %g %g %g", &f[0], &f[1], &f[2], &f[3], &f[4], &f[5]) == 6)
                SetGraphicReplication(2, f);
            break;
        case Tok::OBJECT_INSTANCE_TRANSLATION:
            if (std::sscanf(t, "%g %g %g", &f[0], &f[1], &f[2]) == 3) SetGraphicReplication(3, f);
            break;
        case Tok::OBJECT_POLYGON_MODE: {
            // "LINE" maps to 1 and "POINT" to 2; any other word maps to 0.
            float mode = std::strcmp(t, "LINE") == 0 ? 1.0f : (std::strcmp(t, "POINT") == 0 ? 2.0f : 0.0f);
            SetGraphicProperty(20, mode);
            break;
        }
        case Tok::OBJECT_POLYGON_OFFSET: SetGraphicProperty(25, static_cast<float>(value)); break;
        // Accepted with no effect, so it does not raise the not-recognized message.
        case Tok::OBJECT_POLYSTRIP: break;
        case Tok::OBJECT_VISIBILITY: SetGraphicProperty(0, static_cast<float>(value)); break;
        case Tok::POINT_SIZE: SetGraphicProperty(23, static_cast<float>(std::atof(t))); break;
        case Tok::TEXTURE: SetGraphicProperty(21, static_cast<float>(value)); break;
        case Tok::TRANSPARENCY: SetGraphicProperty(12, static_cast<float>(std::atof(t))); break;

        case Tok::OUTFILE: output.setOutputFileName(t); break;
        // TypeFromWord turns the printer word into an output type.
        case Tok::PRINTER: output.setOutputType(OutputSettings::TypeFromWord(t)); break;
        case Tok::PRINT_ANTIALIAS: output.outputAntialias = value != 0; break;
        case Tok::PRINT_PS_PAPER_SIZE: output.setPaperSize(t); break;
        case Tok::PRINT_RASTER_SIZE:
            // Two numbers are needed, and both are truncated to whole pixels.
            if (std::sscanf(t, "%g %g", &f[0], &f[1]) == 2)
                output.setRasterSize(static_cast<int>(f[0]), static_cast<int>(f[1]));
            break;
        case Tok::PRINT_SCREEN: printFromScreen = value != 0; break;
        case Tok::PRINT_TOLERANCE: SetPrintTolerance(static_cast<float>(std::atof(t))); break;
        case Tok::QUALITY_FACTOR: output.setQuality(value); break;
        case Tok::SCALE_FACTOR: output.setScalePercent(value); break;
        case Tok::XREVERSEVIDEO: output.reverseColours = value != 0; break;

        case Tok::SPARSE_MODE:
            // Only the exact upper-case words AUTO, MOVING and NEVER change the mode; any other
            // text keeps it.
            if (std::strcmp(t, "AUTO") == 0)
                outlineMode = OUTLINE_AUTO;
            else if (std::strcmp(t, "MOVING") == 0)
                outlineMode = OUTLINE_MOVING;
            else if (std::strcmp(t, "NEVER") == 0)
                outlineMode = OUTLINE_NEVER;
            break;
        case Tok::VIEWER_LAYOUT: ApplyLayout(value); break;
        case Tok::VIEWER_LOD_ERROR: lodError = static_cast<float>(std::atof(t)); break;
        case Tok::VIEWER_LOGO: SetLogoState(value); break;
        case Tok::VIEWER_PORT:
            // A viewport number that cannot be made current falls back to viewport 1.
            if (!SetCurrentViewportByNumber(value)) SetCurrentViewportByNumber(1);
            break;
        // Fills viewportOrder from the first slot with up to four numbers, and never more than
        // there are viewports. Slots past the last readable number keep their values before the
        // layout is applied again. Example: "2 1" with four viewports changes only slots 0 and 1.
        case Tok::VIEWER_PORT_ORDER: {
            std::istringstream words(text);
            for (int slot = 0; slot < numViewports && slot < 4; ++slot) {
                int n;
                if (!(words >> n)) break;
                viewportOrder[slot] = n;
            }
            ApplyLayout(viewportLayout);
            break;
        }
        case Tok::VIEWER_XSPLIT: SetXSplit(static_cast<float>(std::atof(t))); break;
        case Tok::VIEWER_YSPLIT: SetYSplit(static_cast<float>(std::atof(t))); break;

        case Tok::VIEWPORT_AUTOFIT: SetViewportAutofit(value != 0); break;
        case Tok::VIEWPORT_AXIS: SetViewportAxis(value != 0); break;
        case Tok::VIEWPORT_AXIS_TYPE: SetViewportAxisType(value); break;
        case Tok::VIEWPORT_BORDER: SetViewportBorder(value != 0); break;
        case Tok::VIEWPORT_CLIP_PLANE: {
            if (!vp) break;
            bool havePoints = false;
            bool on = parsePlane(t, f, havePoints);
            if (havePoints) vp->setClipPlane(f);
            // Plane visibility and points work as they do for object planes, but are set directly
            // on the current viewport and mark only that viewport.
            vp->isCuttingPlaneVisibleFlag = on ? 1 : 0;
            vp->needsRedraw = 1;
            break;
        }
        case Tok::VIEWPORT_LIGHT:
            // Takes two numbers; with fewer, the light stays where it was.
            if (std::sscanf(t, "%g %g", &f[0], &f[1]) == 2) SetViewportLight(f[0], f[1]);
            break;
        case Tok::VIEWPORT_MAXIMIZE: SetMaximized(value != 0); break;
        case Tok::VIEWPORT_ORTHO:
            // The projection can only be toggled, so it is flipped only when the requested state
            // differs from the current one.
            if (vp && (value != 0) != (vp->isOrthographic != 0)) ToggleViewportProjection();
            break;
        case Tok::VIEWPORT_ROTATION: SetViewportRotation(value != 0); break;
        case Tok::VIEWPORT_RULER: SetViewportRuler(value != 0); break;
        case Tok::VIEWPORT_RULER_UNITS: {
            char units[kTextLimit] = {0};
            // The %255s limit keeps the units word inside the buffer with its terminator, for
            // example "2.5 mm".
            if (std::sscanf(t, "%g %255s", &f[0], units) == 2) SetViewportRulerScale(f[0], units);
            break;
        }
        default:
            // Geometry tokens belong to LOAD_GRAPHIC; their data stays in the
            // stream and the next key scan skips it.
            platform::ShowMessage(platform::MessageIcon::Error, kNotRecognized);
            break;
    }
    // Handled and unrecognized tokens both return 1, so SetParameters reads on.
    return 1;
}
