/*
 * Writes one frame of the scene as a VRML 2.0 world into a file that is committed only when every
 * write succeeded. beginFrame opens the file and writes a header with a viewpoint, a light, a
 * proximity sensor and a panel of three buttons whose scripts drive Switch nodes for lines, faces
 * and backdrop. The copy, pick-element and overlay calls then open Transform nodes from the
 * renderer's own matrix stack and close them again, while the emit methods write geometry inside
 * them. Coordinates, colours, geometry and switches are written once under DEF names recorded in
 * defined_, and later emissions of the same name write USE instead. All text goes through a buffer
 * that is written out every 64 KiB and finally when endFrame commits.
 */
#include "output/GraphicsVRML.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "link/RecordFile.h"
#include "render/StrokeFont.h"
#include "scene/GraphicData.h"
#include "scene/ViewerOwner.h"

namespace {

// Converts the planar texture angle and the text rotation from degrees to radians.
constexpr double kPi = 3.141592653589793;
// Buffer size (65536 bytes) at which put and putf hand the text to the file; smaller amounts wait
// for a later call or for the forced flush in closeFile.
constexpr size_t kFlushSize = 1 << 16;

using WritableFace = GraphicsVRML::WritableFace;

// The faces that can be written: at least three vertices, every index in
// range, inside the entry list.  Face numbers stay those of the input so
// per-face values keep their faces.
std::vector<WritableFace> writableFaces(const int* entries, int numEntries, int numFaces, int numVertices) {
    // Each output entry points into the caller's entry array, so the result is valid only while
    // that array lives.
    std::vector<WritableFace> out;
    if (!entries) return out;
    int at = 0;
    for (int face = 0; face < numFaces; ++face) {
        // A face's position depends on all the counts before it, so a missing or negative count,
        // or vertex indices running past numEntries, end the whole scan. Example: entries
        // {3,0,1,2, 4,...} with numEntries 5: face 0 uses 0..3, then at = 4, entries[4] = 4 and 4
        // + 4 >= 5, so the loop stops with one face.
        if (at >= numEntries || entries[at] < 0 || at + entries[at] >= numEntries) break;
        const int n = entries[at];
        const int* v = entries + at + 1;
        // A face with fewer than three vertices or an index outside 0..numVertices-1 is only
        // skipped: its count still moves at to the next face.
        bool ok = n >= 3;
        for (int i = 0; ok && i < n; ++i) ok = v[i] >= 0 && v[i] < numVertices;
        if (ok) out.push_back({face, v, n});
        at += n + 1;
    }
    return out;
}

// Reads the pair at 2s and 2s+1; s itself is not checked, so callers keep it below their segment
// count.
bool segmentValid(const int* segments, int s, int numVertices) {
    const int a = segments[2 * s], b = segments[2 * s + 1];
    return a >= 0 && b >= 0 && a < numVertices && b < numVertices;
}

// The segments whose ends are both vertices.
std::vector<int> validSegments(const int* segments, int count, int numVertices) {
    // Keeps the original segment numbers, so per-segment colour values can still be found by
    // number after invalid segments are dropped.
    std::vector<int> valid;
    for (int s = 0; s < count; ++s)
        if (segmentValid(segments, s, numVertices)) valid.push_back(s);
    return valid;
}

// Height, angle and alignment of text i, with the defaults for missing values.
struct TextStyle {
    float height;
    float angle;
    int alignment;
};

TextStyle textStyle(const TextsRecord& texts, int i) {
    // A text without its own entry falls back to height 0.05, angle 0 and alignment 0.
    const size_t k = size_t(i);
    return {k < texts.heights.size() ? texts.heights[k] : 0.05f, k < texts.angles.size() ? texts.angles[k] : 0.0f,
            k < texts.alignments.size() ? texts.alignments[k] : 0};
}

// Texture coordinates of the planar projection: the plane axes follow the
// projection direction, one image (corrected for its aspect) per size,
// turned by the angle, the origin at the image centre.
void planarCoordinates(const TextureRecord& t, const float v[3], float st[2]) {
    double s[3], tt[3];
    Graphics::planarTextureAxes(t.direction, s, tt);
    // Projects the vertex on the two plane axes and shifts by the record's origin, giving plane
    // coordinates s0, t0.
    const double s0 = s[0] * v[0] + s[1] * v[1] + s[2] * v[2] - t.origin[0];
    const double t0 = tt[0] * v[0] + tt[1] * v[1] + tt[2] * v[2] - t.origin[1];
    const double a = t.angle * kPi / 180.0, ca = std::cos(a), sa = std::sin(a);
    // A size of 0 counts as 1, and a texture without height has aspect 1, so neither divides by
    // zero.
    const double size = t.size != 0.0f ? t.size : 1.0;
    const double aspect = t.height > 0 ? double(t.width) / double(t.height) : 1.0;
    // The plane coordinates are rotated by the angle, divided by size (t also multiplied by the
    // aspect) and offset by 0.5. Example: angle 0, size 2, aspect 1 and s0 = 1, t0 = 0 give st =
    // (1, 0.5), the right edge of one image at the centre row.
    st[0] = float(0.5 + (ca * s0 - sa * t0) / size);
    st[1] = float(0.5 + (sa * s0 + ca * t0) * aspect / size);
}

// Label placement on the output window: the label's larger side spans its
// size of the window's shorter side.
constexpr double kOverlayHalf = 0.999;

}  // namespace

// The output window is a fixed kWindowSize square, so the viewport's pixel rectangle is recomputed
// for that square instead of the copied window's size.
GraphicsVRML::GraphicsVRML(const Graphics& from, const std::string& fileName) : fileName_(fileName) {
    copyStateFrom(from);
    windowWidth = kWindowSize;
    windowHeight = kWindowSize;
    pixelRectangle(viewportLeft, viewportBottom, viewportWidth, viewportHeight, viewportPixels);
    noLists = true;
}

// An unfinished frame is discarded, never committed; after endFrame closeFile returns at once.
GraphicsVRML::~GraphicsVRML() { closeFile(false); }

// ---- the file ---------------------------------------------------------------

void GraphicsVRML::put(const char* text) {
    // Outside an open frame all text is dropped, so calls made after a failed beginFrame or after
    // closeFile write nothing.
    if (!frameOpen_) return;
    buffer_ += text;
    // Only writes once the buffer has reached kFlushSize.
    flushBuffer(false);
}

void GraphicsVRML::putf(const char* format, ...) {
    if (!frameOpen_) return;
    char small[512];
    va_list args;
    va_start(args, format);
    // vsnprintf returns the length the full text needs even when it is cut off, which tells
    // whether the 512-byte buffer was enough.
    const int n = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    // A formatting error marks the frame as failed, so the file will be discarded, and the text is
    // dropped.
    if (n < 0) {
        failed_ = true;
        return;
    }
    if (size_t(n) < sizeof small) {
        buffer_.append(small, size_t(n));
    } else {
        // The text did not fit: it is formatted again into a string of exactly n characters plus
        // the terminator, which is trimmed off again. va_start must be called once more because
        // the first vsnprintf used up the argument list.
        std::string big(size_t(n) + 1, '\0');
        va_start(args, format);
        std::vsnprintf(big.data(), big.size(), format, args);
        va_end(args);
        big.resize(size_t(n));
        buffer_ += big;
    }
    flushBuffer(false);
}

void GraphicsVRML::flushBuffer(bool force) {
    // Unless forced, nothing is written below kFlushSize bytes.
    if (buffer_.size() < kFlushSize && !force) return;
    // After the first failure later buffers are not written at all, since the file will be
    // discarded anyway; the first failure passes errno to the replacing file. The buffer is
    // cleared in every case, so memory stays bounded.
    if (!failed_ && !(replacing_ && recordfile::WriteAll(replacing_->fd(), buffer_))) {
        failed_ = true;
        if (replacing_) replacing_->NoteFailure(errno);
    }
    buffer_.clear();
}

void GraphicsVRML::closeFile(bool keep) {
    // Does nothing when no frame is open, so the calls from endFrame, the destructor and the next
    // beginFrame can follow each other safely.
    if (!frameOpen_) return;
    frameOpen_ = false;
    bool ok = false;
    if (keep) {
        // The rest of the buffer is written before the commit; a write error or a failed commit
        // both lead to the discard below. replacing_ is set whenever frameOpen_ is, since
        // beginFrame sets both together.
        flushBuffer(true);
        ok = !failed_ && replacing_->Commit();
    }
    if (!ok && replacing_) replacing_->Discard();
    replacing_.reset();
    buffer_.clear();
    // DEF names belong to one file, so the next frame starts with none defined.
    defined_.clear();
    // written_ is true only when the file was committed, which is the condition for the message in
    // endFrame.
    written_ = ok;
}

// True only the first time a name is met in this frame: the caller then writes the node with DEF,
// and on false the node already exists in the file and can be referred to with USE.
bool GraphicsVRML::define(const std::string& name) { return defined_.insert(name).second; }

std::string GraphicsVRML::name3D(const char* what) const {
    // The reduced mesh has vertices of its own: its nodes must not take the
    // names of the full mesh, which the object's lines and points use.
    const char* reduced = (dimension_ == '3' && currentKind == LIST_REDUCED_FACES) ? "R" : "";
    char text[96];
    // Example: object 4 in 3D while reduced faces are drawn, with "Pts", gives "my3d4RPts"; inside
    // a label dimension_ is '2', giving names such as "my2d4Pts" that never clash with the
    // object's 3D nodes. Names longer than 95 characters are cut off by snprintf.
    std::snprintf(text, sizeof text, "my%cd%d%s%s", dimension_, currentObject, reduced, what);
    return text;
}

namespace {

// The width, in text units (font size 1), of a text in a bold sans serif
// (the advance widths of the common Helvetica Bold metrics, which the
// browsers' bold sans fonts keep close to); 0.611 for other characters.
double BoldSansWidth(const char* text) {
    static const short lower[26] = {556, 611, 556, 611, 556, 333, 611, 611, 278, 278, 556, 278, 889,
                                    611, 611, 611, 611, 389, 556, 333, 611, 556, 778, 556, 556, 500};
    static const short upper[26] = {722, 722, 722, 722, 667, 611, 778, 722, 278, 556, 722, 611, 833,
                                    722, 778, 667, 778, 722, 667, 611, 722, 667, 944, 667, 667, 611};
    // Sums the widths in thousandths of the font size; a space counts 0.278 and any byte that is
    // not an ASCII letter 0.611, so "1 2" is 0.611 + 0.278 + 0.611 = 1.5.
    double width = 0.0;
    for (const char* c = text; *c; ++c) {
        int w = 611;
        // char may be signed, so bytes above 127 fail both letter ranges and take the default
        // width instead of indexing the tables.
        if (*c >= 'a' && *c <= 'z') w = lower[*c - 'a'];
        else if (*c >= 'A' && *c <= 'Z') w = upper[*c - 'A'];
        else if (*c == ' ') w = 278;
        width += w / 1000.0;
    }
    return width;
}

}  // namespace

std::string GraphicsVRML::switchName(const char* prefix, const char* what) const {
    char text[128];
    // Object, copy and element numbers make the name unique per combination; for example prefix
    // "my3d", object 2, copy 0, element 5 and "FaceSwitch" give "my3d2_0_5FaceSwitch".
    std::snprintf(text, sizeof text, "%s%d_%d_%d%s", prefix, currentObject, currentCopy, currentElement, what);
    return text;
}

// ---- frame --------------------------------------------------------------------

bool GraphicsVRML::beginFrame(int index, bool clear) {
    // The base bookkeeping runs even when no file can be opened; any earlier unfinished file is
    // discarded before the new one opens.
    Graphics::beginFrame(index, clear);
    closeFile(false);
    written_ = false;
    // Without a file name, or when the file cannot be opened, frameOpen_ stays false and every
    // later put or putf is ignored.
    if (fileName_.empty()) return false;
    replacing_ = std::make_unique<recordfile::ReplacingFile>();
    if (replacing_->Open(fileName_.c_str()) < 0) {
        replacing_.reset();
        return false;
    }
    frameOpen_ = true;
    failed_ = false;
    buffer_.clear();
    defined_.clear();
    // Resets the per-frame state: 3D names, unit scale and no copy, overlay or element node open.
    dimension_ = '3';
    currentScale_ = 1.0f;
    copyOpen_ = overlayOpen_ = elementOpen_ = false;
    // The header comes first because later nodes refer by name to its scripts and to
    // myDefaultLineColor.
    writeHeader();
    return true;
}

void GraphicsVRML::endFrame() {
    if (!frameOpen_) return;
    closeFile(true);
    // The message is only given for a committed file; the viewport number is shown counting from
    // 1, and a very long file name is cut off at the 1200-byte line.
    if (written_ && standAlone && owner) {
        char line[1200];
        std::snprintf(line, sizeof line, "\nViewport %d printed to file: %s\n", viewportIndex + 1,
                      fileName_.c_str());
        owner->AppendOutputMessage(line);
    }
}

void GraphicsVRML::writeHeader() {
    const float ex = eyeOffset[0], ey = eyeOffset[1], ez = eyeOffset[2];
    put("#VRML V2.0 utf8\n");
    put("WorldInfo {\ntitle   \"KRV Viewer\"\ninfo [\n\"KRV VRML output\"\n]\n}\n");
    put("NavigationInfo {\ntype \"EXAMINE\"\nheadlight FALSE\n}\n");
    put("Viewpoint {\n");
    // With the eye at distance -ez from the origin, 2·atan(1/-ez) makes the view span ±1 there;
    // for ez = -1 this is 2·atan(1) = π/2, a 90-degree field.
    putf("fieldOfView %g\n", 2.0 * std::atan2(1.0, -double(ez)));
    put("jump TRUE\norientation 0 0 1 0\n");
    // (+ 0 turns a negated zero into a plain one)
    putf("position %g %g %g\n", -ex + 0.0f, -ey + 0.0f, -ez + 0.0f);
    put("}\n");
    putf("Background {\nskyColor %g %g %g\n}\n", backgroundColour1[0], backgroundColour1[1], backgroundColour1[2]);
    // Its position and orientation events drive the button panel, the backdrop and the overlays,
    // which all follow the viewer; the sensor's box is 6000 units on each side around the origin.
    put("DEF myProximitySensor ProximitySensor {\nsize 6000 6000 6000\n}\n");
    // The script's output rotation is routed below to the transforms of the button panel, the
    // fixed backdrop and each overlay pass.
    put("DEF myNoRotateScript Script {\n"
        "eventIn SFRotation rotationFunc\n"
        "eventOut SFRotation outRotationValue\n"
        "url [\"javascript:\n"
        "function rotationFunc(value, time) {\n"
        "outRotationValue[0] = -value[0];\n"
        "outRotationValue[1] = -value[1];\n"
        "outRotationValue[2] = -value[2];\n"
        "outRotationValue[3] = -value[3];\n"
        "}\n"
        "\"]\n"
        "}\n"
        "ROUTE myProximitySensor.orientation_changed TO myNoRotateScript.rotationFunc\n");
    // The button's initialize function sets the box's x scale to size and its x translation to
    // size/2, so a box of width 1 comes to span 0..size in text units, starting where the label
    // starts.
    put("PROTO myButton [\n"
        "field SFVec3f translation 0 0 0\n"
        "field MFString string \"Button\"\n"
        "field SFFloat size 2.7\n"
        "eventOut SFTime touchTime\n"
        "]\n"
        "{\n"
        "Transform {\n"
        "translation IS translation\n");
    // One text unit becomes 0.0035 world units; the unit used to space the buttons below must
    // equal this value.
    putf("scale %g %g 1\n", 0.0035, 0.0035);
    put("children [\n"
        "DEF myTouchSensor TouchSensor {}\n"
        "DEF myBox Transform {\n"
        "translation .5 .35 -.001\n"
        "scale 1 1 1\n"
        "children [\n"
        "Shape {\n"
        "appearance Appearance {\n"
        "material Material {\n"
        "diffuseColor 0 0 0\n"
        "emissiveColor .3 .3 .3\n"
        "}\n"
        "}\n"
        "geometry Box {\n"
        "size 1 .7 .001\n"
        "}\n"
        "}\n"
        "]\n"
        "}\n"
        "Shape {\n"
        "appearance Appearance {\n"
        "material Material {\n"
        "diffuseColor 0 0 0\n"
        "emissiveColor 1 1 1\n"
        "}\n"
        "}\n"
        "geometry Text {\n"
        "string IS string\n"
        "fontStyle FontStyle {\n"
        "size 1\n"
        "family \"SANS\"\n"
        "style \"BOLD\"\n"
        "}\n"
        "}\n"
        "}\n"
        "]\n"
        "}\n"
        "DEF myTouchScript Script {\n"
        "eventIn SFTime touch\n"
        "eventOut SFTime touchTime IS touchTime\n"
        "field SFFloat size IS size\n"
        "field SFNode bNode USE myBox\n"
        "url [\"javascript:\n"
        "function touch( time ) {\n"
        "touchTime = time;\n"
        "}\n"
        "function initialize() {\n"
        "bNode.scale[0] = size;\n"
        "bNode.translation[0] = size / 2;\n"
        "}\n"
        "\"]\n"
        "}\n"
        "ROUTE myTouchSensor.touchTime TO myTouchScript.touch\n"
        "}\n");
    // The panel moves with the viewer's position and takes its rotation from the script, so it
    // stays in the same place on the screen.
    put("DEF myButtonTransform Transform {\n"
        "ROUTE myNoRotateScript.outRotationValue TO myButtonTransform.set_rotation\n"
        "ROUTE myProximitySensor.position_changed TO myButtonTransform.set_translation\n"
        "translation 0 0 0\n"
        "center 0 0 0\n"
        "rotation 0 0 1 0\n"
        "scale 1 1 1\n"
        "children [\n");
    float light[4];
    lightPosition(light);
    // Ambient intensity 0.3 and white light, placed where lightPosition puts the scene's light.
    putf("PointLight {\nambientIntensity %g\ncolor %g %g %g\nlocation %g %g %g\n", 0.3, 1.0, 1.0, 1.0, light[0],
         light[1], light[2]);
    // The light stands for a directional one far away; a point light
    // reaches only its radius (100 by default), so without this line lit
    // faces stay black in browsers that honour it.
    putf("radius %g\n}\n", 2.0 * std::sqrt(double(light[0]) * light[0] + double(light[1]) * light[1] +
                                             double(light[2]) * light[2]));
    // Each button's box is as wide as its label and the next one starts a
    // gap after it: browsers draw the labels in their bold sans serif, so
    // boxes of a fixed width let a long label run into its neighbour.
    struct Button {
        const char* name;
        const char* label;
    };
    const Button buttons[3] = {{"myLineButton", "Lines"}, {"myFaceButton", "Faces"}, {"myBackdropButton", "Backdrop"}};
    const double unit = 0.0035;  // the PROTO's scale: one text unit
    double x = -0.05;
    for (const Button& b : buttons) {
        // The box width is the label's width plus 0.3 text units. Example: a label 2.0 units wide
        // gives size 2.3, and the next button starts (2.3 + 1.2) × 0.0035 = 0.01225 further right.
        const double size = BoldSansWidth(b.label) + 0.3;
        putf("DEF %s myButton {\n", b.name);
        // The panel sits 0.049 below the centre and 0.05·ez along the view axis.
        putf("translation %g %g %g\n", x, -0.049f, 0.05f * ez);
        putf("string [ \"%s\" ]\nsize %g\n}\n", b.label, size);
        x += (size + 1.2) * unit;
    }
    put("]\n}\n");
    // The line state starts TRUE and is sent as SFInt32, so presses alternate the line switches
    // between choice 0 (an empty Shape) and choice 1 (the lines).
    put("DEF myLineScript Script {\n"
        "eventIn SFTime action\n"
        "eventOut SFInt32 lineChoice\n"
        "field SFBool state TRUE\n"
        "url [\"javascript:\n"
        "function action( time ) {\n"
        "state = ! state;\n"
        "lineChoice = state;\n"
        "}\n"
        "\"]\n"
        "}\n"
        "ROUTE myLineButton.touchTime TO myLineScript.action\n");
    // The face state starts at 1 and each press moves it to 2, 3, then 0 and back to 1; these are
    // the four choices the face switches list in that order.
    put("DEF myFaceScript Script {\n"
        "eventIn SFTime action\n"
        "eventOut SFInt32 faceChoice\n"
        "field SFInt32 state 1\n"
        "url [\"javascript:\n"
        "function action( time ) {\n"
        "state = state + 1;\n"
        "if (state == 4) state = 0;\n"
        "faceChoice = state;\n"
        "}\n"
        "\"]\n"
        "}\n"
        "ROUTE myFaceButton.touchTime TO myFaceScript.action\n");
    // The backdrop starts hidden (FALSE, choice 0), and the first press shows choice 1, the
    // textured backdrop.
    put("DEF myBackdropScript Script {\n"
        "eventIn SFTime action\n"
        "eventOut SFInt32 backdropChoice\n"
        "field SFBool state FALSE\n"
        "url [\"javascript:\n"
        "function action( time ) {\n"
        "state = ! state;\n"
        "backdropChoice = state;\n"
        "}\n"
        "\"]\n"
        "}\n"
        "ROUTE myBackdropButton.touchTime TO myBackdropScript.action\n");
    float white[3] = {1.0f, 1.0f, 1.0f};
    // Default lines are white after the same colour conversion every other written colour goes
    // through.
    convertColour(white);
    putf("DEF myDefaultLineColor Appearance {\nmaterial Material {\ndiffuseColor 0 0 0\nemissiveColor %g %g %g\n}\n}\n",
         white[0], white[1], white[2]);
}

// ---- matrices -------------------------------------------------------------------

void GraphicsVRML::pushMatrix() { stack_.push(); }
void GraphicsVRML::popMatrix() { stack_.pop(); }
void GraphicsVRML::loadIdentity() { stack_.loadIdentity(); }
void GraphicsVRML::scale(float x, float y, float z) { stack_.scale(x, y, z); }
void GraphicsVRML::translate(float x, float y, float z) { stack_.translate(x, y, z); }
void GraphicsVRML::rotate(float x, float y, float z, float angleDegrees) { stack_.rotate(angleDegrees, x, y, z); }
void GraphicsVRML::multMatrix(const float* matrix) {
    // A null matrix leaves the stack as it is.
    if (matrix) stack_.multMatrixFloat(matrix);
}

void GraphicsVRML::applyPlacement(float angle, const float axis[6], const float translation[3],
                                  const float* scaleCentre, const float* scaleFactors) {
    // The world must show the object where the viewer shows it: rotation
    // about the first axis point and scale about the centre, exactly as on
    // the screen (the base composes them on this renderer's own stack).
    Graphics::applyPlacement(angle, axis, translation, scaleCentre, scaleFactors);
}

void GraphicsVRML::writeCurrentTransform() {
    // The model-view matrix is column-major: m[4c..4c+2] is column c, whose length is the scale
    // along axis c, and m[12..14] is the translation.
    const double* m = stack_.matrix(MatrixStack::ModelView);
    double len[3];
    for (int c = 0; c < 3; ++c)
        len[c] = std::sqrt(m[4 * c] * m[4 * c] + m[4 * c + 1] * m[4 * c + 1] + m[4 * c + 2] * m[4 * c + 2]);
    float ax, ay, az, angle;
    MatrixStack::toAxisAngle(m, &ax, &ay, &az, &angle);
    // VRML applies a Transform's scale, then its rotation, then its translation whatever the order
    // of its fields, which matches a matrix made of these three parts.
    putf("scale %g %g %g\n", len[0], len[1], len[2]);
    putf("translation %g %g %g\n", m[12], m[13], m[14]);
    putf("rotation %g %g %g %g\n", ax, ay, az, angle);
    // Only the x scale is kept; writeSphere and the texts divide by it so their sizes do not grow
    // with the object's scale. Example: a uniform scale of 2 gives currentScale_ 2 and halves a
    // sphere's radius.
    currentScale_ = float(len[0]);
}

void GraphicsVRML::openCurrentTransform() {
    // Leaves the Transform and its children list open; whoever calls this must later write
    // "]\n}\n" to close both.
    put("Transform {\n");
    writeCurrentTransform();
    put("children [\n");
}

// "# n faces" and the open coordIndex list (the caller closes it).
void GraphicsVRML::writeFaceIndices(const std::vector<WritableFace>& faces) {
    // Each face's indices end with -1 and faces are separated by commas; for faces (0,1,2) and
    // (2,3,0) the list is "0, 1, 2, -1,\n2, 3, 0, -1". The bracket stays open so emitFaces can
    // still append the mirrored face.
    putf("# %d faces\n", int(faces.size()));
    put("coordIndex [\n");
    for (size_t i = 0; i < faces.size(); ++i) {
        if (i > 0) put(",\n");
        for (int k = 0; k < faces[i].count; ++k) putf("%d, ", faces[i].vertices[k]);
        put("-1");
    }
}

void GraphicsVRML::writeSegmentIndices(const int* segments, const std::vector<int>& valid) {
    putf("# %d vectors\n", int(valid.size()));
    put("coordIndex [\n");
    for (size_t i = 0; i < valid.size(); ++i) {
        if (i > 0) put(",\n");
        // Indices come from the original segment numbers kept in valid, so each written pair is
        // the pair given for that segment.
        putf("%d, %d, -1", segments[2 * valid[i]], segments[2 * valid[i] + 1]);
    }
    put("\n]\n");
}

// ---- colours ------------------------------------------------------------------

bool GraphicsVRML::valueColour(float value, float rgb[3]) const {
    // On a failed lookup nothing is converted and false is returned; callers then use converted
    // white instead.
    if (!lookupColour(value, rgb)) return false;
    convertColour(rgb);
    return true;
}

void GraphicsVRML::elementColour(float rgb[3]) const {
    // Without a colour map, or when the value has no colour, the first background colour is used
    // as it stands.
    if (colourMap && valueColour(currentElementValue, rgb)) return;
    std::copy(backgroundColour1, backgroundColour1 + 3, rgb);
}

int GraphicsVRML::faceChoice() const {
    // The first choice of a face switch: 3 (unlit) without lighting, 2 (lit and translucent) when
    // transparent, else 1 (lit); it matches the order of the choices and the face script's cycle.
    if (!lighting) return 3;
    return transparent ? 2 : 1;
}

// ---- copies, elements, overlays ------------------------------------------------

void GraphicsVRML::beginCopy(int copyIndex) {
    // The base call comes first so the copy number is set before any name is made; copyOpen_ is
    // set only when a node is really opened, so endCopy closes only what was opened.
    Graphics::beginCopy(copyIndex);
    copyOpen_ = false;
    if (!writing()) return;
    copyOpen_ = true;
    const TextureRecord* t = textureInUse ? texture : nullptr;
    if (!(t && t->isBackdrop())) {
        openCurrentTransform();
        return;
    }
    // A backdrop follows the viewer: it moves with the viewer's position,
    // and the fixed kind also undoes the viewer's rotation.
    put("DEF myBackdropTransform Transform {\n");
    put("ROUTE myProximitySensor.position_changed TO myBackdropTransform.set_translation\n");
    double f = 1.0;
    if (t->kind == TEXTURE_BACKDROP_FIXED) {
        put("ROUTE myNoRotateScript.outRotationValue TO myBackdropTransform.set_rotation\n");
        // The fixed backdrop is enlarged by the ratio of the texture's longer to shorter side; a
        // 200 × 100 texture gives f = 2 and scale 0.26 0.26 0.13.
        const int lo = std::min(t->width, t->height), hi = std::max(t->width, t->height);
        if (lo > 0) f = double(hi) / double(lo);
    }
    putf("scale %g %g %g\n", 0.13 * f, 0.13 * f, 0.13);
    if (t->kind == TEXTURE_BACKDROP_ROTATING) {
        // Turned upright on a copy: the matrix stays as the object pass left it.
        MatrixStack turned;
        // Only the rotation of the turned matrix is written; its scale and translation are not
        // used, since the position comes from the proximity sensor.
        turned.multMatrix(stack_.matrix(MatrixStack::ModelView));
        turned.rotate(-90.0, 1.0, 0.0, 0.0);
        float ax, ay, az, angle;
        MatrixStack::toAxisAngle(turned.matrix(MatrixStack::ModelView), &ax, &ay, &az, &angle);
        putf("rotation %g %g %g %g\n", ax, ay, az, angle);
    }
    put("children [\n");
}

void GraphicsVRML::endCopy() {
    // Closes the children list and the Transform that beginCopy opened.
    if (copyOpen_) put("]\n}\n");
    copyOpen_ = false;
}

// Only the base bookkeeping: no node is opened, because emitPrimitiveFaces and drawPickVertex open
// their own Transforms and setPickElement opens one for lines.
void GraphicsVRML::beginPrimitiveCopy(int copyIndex) { Graphics::beginCopy(copyIndex); }

void GraphicsVRML::setPickElement(int element, float value) {
    Graphics::setPickElement(element, value);
    elementOpen_ = false;
    if (!writing()) return;
    elementOpen_ = true;
    // Every element gets a Transform from the current matrix; endPickElement closes it.
    openCurrentTransform();
}

void GraphicsVRML::endPickElement() {
    if (elementOpen_) put("]\n}\n");
    elementOpen_ = false;
}

void GraphicsVRML::beginOverlayPass(int pass) {
    Graphics::beginOverlayPass(pass);
    overlayOpen_ = false;
    if (!writing()) return;
    overlayOpen_ = true;
    // The outer Transform follows the viewer's position and the script's rotation and carries the
    // current matrix; the inner one moves by 0.05 times the eye offset and scales x and y by 0.05.
    putf("DEF myStaticOverlay%dTransform Transform {\n", pass);
    putf("ROUTE myProximitySensor.position_changed TO myStaticOverlay%dTransform.set_translation\n", pass);
    putf("ROUTE myNoRotateScript.outRotationValue TO myStaticOverlay%dTransform.set_rotation\n", pass);
    writeCurrentTransform();
    put("children [\nTransform {\n");
    putf("translation %g %g %g\n", 0.05f * eyeOffset[0], 0.05f * eyeOffset[1], 0.05f * eyeOffset[2]);
    putf("scale %g %g 1\n", 0.05, 0.05);
    put("children [\n");
    // Reset after writeCurrentTransform so texts and spheres in the overlay are not divided by the
    // object's scale.
    currentScale_ = 1.0f;
}

void GraphicsVRML::endOverlayPass() {
    // Closes the inner children list and Transform, then the outer ones.
    if (overlayOpen_) put("]\n}\n]\n}\n");
    overlayOpen_ = false;
}

// ---- geometry nodes -------------------------------------------------------------

bool GraphicsVRML::textureExported() const {
    const TextureRecord* t = textureInUse ? texture : nullptr;
    // Only planar and backdrop textures with a full RGBA pixel array (width × height × 4 bytes)
    // are written; with any other texture faces are written untextured.
    return t && (t->kind == TEXTURE_PLANAR || t->isBackdrop()) && t->width > 0 && t->height > 0 &&
           t->pixels.size() >= size_t(t->width) * size_t(t->height) * 4u;
}

void GraphicsVRML::writeTexture(const std::string& name) {
    const TextureRecord& t = *texture;
    putf("DEF %s PixelTexture {\n", name.c_str());
    // Three components: the alpha byte of each pixel is dropped, and each pixel is written as
    // 0xRRGGBB, eight to a line.
    putf("image %d %d 3", t.width, t.height);
    const size_t n = size_t(t.width) * size_t(t.height);
    for (size_t i = 0; i < n; ++i) {
        if (i % 8 == 0) put("\n");
        const unsigned char* p = &t.pixels[4 * i];
        putf("0x%02x%02x%02x ", p[0], p[1], p[2]);
    }
    put(t.repeat ? "\nrepeatS TRUE\nrepeatT TRUE\n" : "\nrepeatS FALSE\nrepeatT FALSE\n");
    put("}\n");
}

void GraphicsVRML::writeTextureCoordinates(const std::string& name, const FaceSet& f) {
    const TextureRecord& t = *texture;
    putf("DEF %s TextureCoordinate {\n", name.c_str());
    putf("# %d vertices\n", f.numVertices);
    put("point [\n");
    // A backdrop is a grid of n rows and m columns of quads (two triangles
    // each); the rotating kind is twice as wide.
    const int rows = std::max(1, int(std::sqrt(double(f.numFaces) / 2.0) + 0.5));
    const int columns = t.kind == TEXTURE_BACKDROP_ROTATING ? 2 * rows : rows;
    for (int i = 0; i < f.numVertices; ++i) {
        if (i > 0) put(",\n");
        float st[2];
        if (t.kind == TEXTURE_PLANAR) {
            planarCoordinates(t, f.vertices + 3 * i, st);
        } else {
            st[0] = float(i % (columns + 1)) / float(columns);
            st[1] = float(i / (columns + 1)) / float(rows);
        }
        putf("%g %g", st[0], st[1]);
    }
    // The fixed backdrop's Coordinate list holds every vertex twice, so a "0 0" pair is added for
    // each mirrored vertex to keep both lists the same length.
    if (t.kind == TEXTURE_BACKDROP_FIXED)
        for (int i = 0; i < f.numVertices; ++i) put(",\n0 0");
    put("\n]\n}\n");
}

void GraphicsVRML::writeCoordinates(const std::string& name, int count, const float* v, bool mirrorCopy) {
    putf("DEF %s Coordinate {\n", name.c_str());
    putf("# %d vertices\n", count);
    put("point [\n");
    for (int i = 0; i < count; ++i) {
        if (i > 0) put(",\n");
        putf("%g %g %g", v[3 * i], v[3 * i + 1], v[3 * i + 2]);
    }
    // Mirrored vertices follow all originals with z negated, so vertex i's mirror has index i +
    // count.
    if (mirrorCopy)
        for (int i = 0; i < count; ++i) putf(",\n%g %g %g", v[3 * i], v[3 * i + 1], -v[3 * i + 2]);
    put("\n]\n}\n");
}

bool GraphicsVRML::writeVertexColours(const std::string& name, int count, float single, const float* values) {
    // False when there is no colour map or neither a single value (negative means none) nor a
    // per-vertex array; true also when the node already exists, so the caller may refer to it.
    if (!colourMap || !(single >= 0.0f || values)) return false;
    if (!define(name)) return true;
    putf("DEF %s Color {\n", name.c_str());
    put("color [\n");
    for (int i = 0; i < count; ++i) {
        if (i > 0) put(",\n");
        float rgb[3] = {1.0f, 1.0f, 1.0f};
        // A single value colours every vertex; a value without a colour gives converted white.
        if (!valueColour(single >= 0.0f ? single : values[i], rgb)) convertColour(rgb);
        putf("%g %g %g", rgb[0], rgb[1], rgb[2]);
    }
    put("\n]\n}\n");
    return true;
}

void GraphicsVRML::writeLitShape(const std::string& geometry, const std::string& textureName,
                                 const float* emissive, bool transparentChoice, float transparencyValue) {
    // White diffuse colour with ambient 0.3, so a texture or the light decides the colour;
    // emissive, specular and transparency lines are added only when asked for.
    put("Shape {\nappearance Appearance {\nmaterial Material {\n");
    putf("ambientIntensity %g\n", 0.3);
    putf("diffuseColor %g %g %g\n", 1.0, 1.0, 1.0);
    if (emissive) putf("emissiveColor %g %g %g\n", emissive[0], emissive[1], emissive[2]);
    if (specular) {
        putf("shininess %g\n", 0.78125);
        putf("specularColor %g %g %g\n", 1.0, 1.0, 1.0);
    }
    if (transparentChoice) putf("transparency %g\n", transparencyValue);
    put("}\n");
    if (!textureName.empty()) putf("texture USE %s\n", textureName.c_str());
    put("}\n");
    // Refers to the geometry by USE, so the caller must already have written it with DEF earlier
    // in the file.
    putf("geometry USE %s\n", geometry.c_str());
    put("}\n");
}

bool GraphicsVRML::emitFaces(const FaceSet& f) {
    // The node order is fixed: texture, texture coordinates, coordinates, colours and face set are
    // each written once, then the switch and the plain shape.
    if (!writing() || f.numVertices <= 0 || !f.vertices || f.numFaces <= 0 || !f.faceEntries) return false;
    const bool textured = textureExported();
    const int kind = textured ? texture->kind : 0;
    const bool backdrop = textured && texture->isBackdrop();
    const std::string textureName = textured ? name3D("Txtre") : std::string();
    const std::string points = name3D("Pts"), colours = name3D("PtsClrs"), faceSet = name3D("IndexedFaceSet");

    if (textured && define(textureName)) writeTexture(textureName);
    if (textured && define(name3D("TxtrePts"))) writeTextureCoordinates(name3D("TxtrePts"), f);
    if (define(points)) writeCoordinates(points, f.numVertices, f.vertices, kind == TEXTURE_BACKDROP_FIXED);
    const bool vertexColourNode = writeVertexColours(colours, f.numVertices, f.vertexColour, f.vertexColours);

    if (define(faceSet)) {
        // For the fixed backdrop the index limit is doubled so faces using the mirrored vertices
        // pass the range check.
        const std::vector<WritableFace> faces = writableFaces(f.faceEntries, f.numFaceEntries, f.numFaces,
                                                              kind == TEXTURE_BACKDROP_FIXED ? 2 * f.numVertices
                                                                                             : f.numVertices);
        putf("DEF %s IndexedFaceSet {\n", faceSet.c_str());
        if (textured) putf("texCoord USE %s\n", name3D("TxtrePts").c_str());
        put("solid FALSE\n");
        // creaseThreshold is taken as a cosine and turned into an angle; 0.5 gives acos(0.5) ≈
        // 1.047 radians (60 degrees), and the clamp keeps acos defined for values outside -1..1.
        putf("creaseAngle %g\n", std::acos(std::clamp(double(creaseThreshold), -1.0, 1.0)));
        putf("coord USE %s\n", points.c_str());
        writeFaceIndices(faces);
        // The fixed backdrop's mirrored half: its first face again, shifted.
        if (kind == TEXTURE_BACKDROP_FIXED && !faces.empty()) {
            put(",\n");
            for (int k = 0; k < faces[0].count; ++k) putf("%d, ", faces[0].vertices[k] + 4);
            put("-1");
        }
        put("\n]\n");
        if (!textured) {
            // Per-vertex colours are used only when the Color node exists and the set gives only a
            // per-vertex array: no single vertex value and no face values.
            const bool perVertex =
                vertexColourNode && f.faceColour < 0.0f && !f.faceColours && f.vertexColour < 0.0f && f.vertexColours;
            const bool anyColour = f.faceColour >= 0.0f || f.faceColours || f.vertexColour >= 0.0f || f.vertexColours;
            if (perVertex) {
                put("colorPerVertex TRUE\n");
                putf("color USE %s\n", colours.c_str());
            } else if (colourMap && anyColour) {
                // One colour per written face, in the order of faces, so the count matches the
                // coordIndex list; faceColours is indexed by the face's original number.
                put("colorPerVertex FALSE\ncolor Color {\ncolor [\n");
                for (size_t i = 0; i < faces.size(); ++i) {
                    if (i > 0) put(",\n");
                    const int face = faces[i].face;
                    float rgb[3] = {1.0f, 1.0f, 1.0f};
                    bool have = false;
                    // Order of choice: the single face value, then this face's own value when not
                    // negative, then the mean of its vertices' colours, then converted white.
                    if (f.faceColour >= 0.0f) have = valueColour(f.faceColour, rgb);
                    else if (f.faceColours && f.faceColours[face] >= 0.0f) have = valueColour(f.faceColours[face], rgb);
                    if (!have) {
                        // The mean of the converted colours of the face's vertices.
                        double sum[3] = {0, 0, 0};
                        int n = 0;
                        for (int k = 0; k < faces[i].count; ++k) {
                            const int v = faces[i].vertices[k];
                            const float value = f.vertexColour >= 0.0f ? f.vertexColour
                                                : f.vertexColours ? f.vertexColours[v]
                                                                  : -1.0f;
                            float c[3];
                            if (!valueColour(value, c)) continue;
                            for (int j = 0; j < 3; ++j) sum[j] += c[j];
                            ++n;
                        }
                        if (n > 0)
                            for (int j = 0; j < 3; ++j) rgb[j] = float(sum[j] / n);
                        else
                            convertColour(rgb);
                    }
                    putf("%g %g %g", rgb[0], rgb[1], rgb[2]);
                }
                put("\n]\n}\n");
            }
        }
        put("}\n");
    }

    // Only 3D geometry gets a switch; label faces (dimension '2') are written as the plain shape
    // alone.
    if (dimension_ == '3') {
        const std::string name = switchName("my3d", backdrop ? "BackdropSwitch" : "FaceSwitch");
        // When this switch already exists it is reused, and the plain shape is skipped because the
        // existing switch already contains it.
        if (!define(name)) {
            putf("USE %s\n", name.c_str());
            return true;
        }
        putf("DEF %s Switch {\n", name.c_str());
        if (backdrop) {
            putf("ROUTE myBackdropScript.backdropChoice TO %s.whichChoice\n", name.c_str());
            // A backdrop's choices are 0, an empty Shape, and 1, the plain textured shape written
            // below, so it starts hidden.
            put("whichChoice 0\nchoice [\nShape {}\n");
        } else {
            putf("ROUTE myFaceScript.faceChoice TO %s.whichChoice\n", name.c_str());
            putf("whichChoice %d\n", faceChoice());
            put("choice [\nShape {}\n");
            // Choices 1 and 2 are lit and translucent lit; with the empty choice 0 and the plain
            // shape as choice 3, the order matches faceChoice and the face script.
            writeLitShape(faceSet, textureName, nullptr, false, 0.0f);
            writeLitShape(faceSet, textureName, nullptr, true, f.transparency);
        }
    }
    // An Appearance without a Material makes browsers draw the shape unlit, in its texture or its
    // Color node colours.
    put("Shape {\nappearance Appearance {\n");
    if (textured) putf("texture USE %s\n", textureName.c_str());
    put("}\n");
    putf("geometry USE %s\n", faceSet.c_str());
    put("}\n");
    if (dimension_ == '3') put("]\n}\n");
    return true;
}

bool GraphicsVRML::emitLines(const LineSet& l) {
    if (!writing() || l.numVertices <= 0 || !l.vertices || l.numSegments <= 0 || !l.segments) return false;
    // Lines always belong to the full mesh (the reduced kind has no lines).
    const std::string points = name3D("Pts"), colours = name3D("PtsClrs");
    if (define(points)) writeCoordinates(points, l.numVertices, l.vertices, false);
    const bool vertexColourNode = writeVertexColours(colours, l.numVertices, l.vertexColour, l.vertexColours);

    const std::string name = switchName("my3d", "LineSwitch");
    if (!define(name)) {
        putf("USE %s\n", name.c_str());
        return true;
    }
    putf("DEF %s Switch {\n", name.c_str());
    putf("ROUTE myLineScript.lineChoice TO %s.whichChoice\n", name.c_str());
    // Lines are shown at first (choice 1); the line script switches between 1 and the empty choice
    // 0.
    put("whichChoice 1\nchoice [\nShape {}\nShape {\n");
    // Without segment colours the lines use the default line colour; otherwise an empty Appearance
    // leaves them to the Color node written below.
    put(l.segmentColour < 0.0f && !l.segmentColours ? "appearance USE myDefaultLineColor\n"
                                                     : "appearance Appearance {}\n");
    char lineSetName[64];
    // The line set's name depends only on the object, so every copy and element of it reuses one
    // IndexedLineSet.
    std::snprintf(lineSetName, sizeof lineSetName, "my3d%dIndexLineSet", currentObject);
    if (define(lineSetName)) {
        const std::vector<int> valid = validSegments(l.segments, l.numSegments, l.numVertices);
        putf("geometry DEF %s IndexedLineSet {\n", lineSetName);
        putf("coord USE %s\n", points.c_str());
        writeSegmentIndices(l.segments, valid);
        const bool anyColour =
            l.segmentColour >= 0.0f || l.segmentColours || l.vertexColour >= 0.0f || l.vertexColours;
        // Per-vertex colours are used only for smooth lines with a per-vertex array and a written
        // Color node.
        if (vertexColourNode && l.smooth && l.vertexColours) {
            put("colorPerVertex TRUE\n");
            putf("color USE %s\n", colours.c_str());
        } else if (colourMap && anyColour) {
            put("colorPerVertex FALSE\ncolor Color {\ncolor [\n");
            for (size_t i = 0; i < valid.size(); ++i) {
                if (i > 0) put(",\n");
                const int s = valid[i];
                float rgb[3] = {1.0f, 1.0f, 1.0f};
                bool have = false;
                // Order of choice: the single segment value, the segment's own value, the single
                // vertex value, then the two ends' colours, then converted white.
                if (l.segmentColour >= 0.0f) have = valueColour(l.segmentColour, rgb);
                else if (l.segmentColours && l.segmentColours[s] >= 0.0f) have = valueColour(l.segmentColours[s], rgb);
                else if (l.vertexColour >= 0.0f) have = valueColour(l.vertexColour, rgb);
                if (!have && l.vertexColours) {
                    float a[3], b[3];
                    const bool ha = valueColour(l.vertexColours[l.segments[2 * s]], a);
                    const bool hb = valueColour(l.vertexColours[l.segments[2 * s + 1]], b);
                    // Both ends with a colour give their mean, (1,0,0) and (0,1,0) making
                    // (0.5,0.5,0); one end alone gives its colour. Valid segments keep both end
                    // indices in range.
                    for (int j = 0; j < 3; ++j) rgb[j] = ha && hb ? 0.5f * (a[j] + b[j]) : ha ? a[j] : hb ? b[j] : rgb[j];
                    have = ha || hb;
                }
                if (!have) convertColour(rgb);
                putf("%g %g %g", rgb[0], rgb[1], rgb[2]);
            }
            put("\n]\n}\n");
        }
        put("}\n");
    } else {
        putf("geometry USE %s\n", lineSetName);
    }
    // Closes the Shape, the choice list and the Switch.
    put("}\n]\n}\n");
    return true;
}

void GraphicsVRML::writeSphere(const float point[3], float size, const float* colour, int choice) {
    // choice 0: the default line appearance; 1 lit, 2 lit and translucent,
    // 3 emissive only, each in `colour`.
    const float s = currentScale_ != 0.0f ? currentScale_ : 1.0f;
    put("Transform {\n");
    putf("translation %g %g %g\n", point[0], point[1], point[2]);
    put("children [\nShape {\n");
    if (choice == 0 || !colour) {
        put("appearance USE myDefaultLineColor\n");
    } else {
        put("appearance Appearance {\nmaterial Material {\n");
        if (choice == 3) {
            put("diffuseColor 0 0 0\n");
            putf("emissiveColor %g %g %g\n", colour[0], colour[1], colour[2]);
        } else {
            putf("ambientIntensity %g\n", 0.3);
            putf("diffuseColor %g %g %g\n", colour[0], colour[1], colour[2]);
            // Transparency is 1 minus the renderer's alpha.
            if (choice == 2) putf("transparency %g\n", 1.0f - alpha);
        }
        put("}\n}\n");
    }
    put("geometry Sphere {\n");
    // The size is measured against the fixed output window width: the radius is size divided by
    // kWindowSize and by the scale.
    putf("radius %g\n", size / (float(kWindowSize) * s));
    put("}\n}\n]\n}\n");
}

bool GraphicsVRML::emitPoints(const PointSet& p) {
    if (!writing() || p.count <= 0 || !p.vertices) return false;
    const std::string name = switchName("my3d", "PointSwitch");
    if (!define(name)) {
        putf("USE %s\n", name.c_str());
        return true;
    }
    putf("DEF %s Switch {\n", name.c_str());
    putf("ROUTE myFaceScript.faceChoice TO %s.whichChoice\n", name.c_str());
    // Routed to the face script and starting at choice 1, the group of spheres; choice 0 hides
    // them.
    put("whichChoice 1\nchoice [\nShape {}\nGroup {\nchildren [\n");
    const bool coloured = colourMap && (p.colour >= 0.0f || p.colourValues);
    for (int i = 0; i < p.count; ++i) {
        float rgb[3] = {1.0f, 1.0f, 1.0f};
        // Coloured spheres use their value's colour as emissive (choice 3), a value without a
        // colour giving converted white; without colours the default line appearance is used.
        if (coloured && !valueColour(p.colour >= 0.0f ? p.colour : p.colourValues[i], rgb)) convertColour(rgb);
        writeSphere(p.vertices + 3 * i, p.size, coloured ? rgb : nullptr, coloured ? 3 : 0);
    }
    put("]\n}\n]\n}\n");
    return true;
}

// ---- generated primitives --------------------------------------------------------

bool GraphicsVRML::emitPrimitiveLines(const LineSet& l) {
    if (!writing() || l.numVertices <= 0 || !l.vertices || l.numSegments <= 0 || !l.segments) return false;
    // These names start with "myObj", so the generated primitives never share nodes with the
    // scene's "my3d" geometry of the same object number.
    char points[64], lineSet[64];
    std::snprintf(points, sizeof points, "myObj%dPts", currentObject);
    std::snprintf(lineSet, sizeof lineSet, "myObj%dIndexLineSet", currentObject);
    if (define(points)) writeCoordinates(points, l.numVertices, l.vertices, false);
    const std::string name = switchName("myObj", "LineSwitch");
    if (!define(name)) {
        putf("USE %s\n", name.c_str());
        return true;
    }
    float c[3];
    // The lines are drawn in the element's colour as an emissive colour with black diffuse, so
    // lighting does not change them.
    elementColour(c);
    putf("DEF %s Switch {\n", name.c_str());
    putf("ROUTE myLineScript.lineChoice TO %s.whichChoice\n", name.c_str());
    put("whichChoice 1\nchoice [\nShape {}\nShape {\n");
    put("appearance Appearance {\nmaterial Material {\ndiffuseColor 0 0 0\n");
    putf("emissiveColor %g %g %g\n", c[0], c[1], c[2]);
    put("}\n}\n");
    // The Coordinate node and line set are written once per object; every copy and element has its
    // own switch that refers to them.
    if (define(lineSet)) {
        const std::vector<int> valid = validSegments(l.segments, l.numSegments, l.numVertices);
        putf("geometry DEF %s IndexedLineSet {\n", lineSet);
        putf("coord USE %s\n", points);
        writeSegmentIndices(l.segments, valid);
        put("}\n");
    } else {
        putf("geometry USE %s\n", lineSet);
    }
    put("}\n]\n}\n");
    return true;
}

bool GraphicsVRML::emitPrimitiveFaces(const FaceSet& f) {
    if (!writing() || f.numVertices <= 0 || !f.vertices || f.numFaces <= 0 || !f.faceEntries) return false;
    char points[64], faceSet[64];
    std::snprintf(points, sizeof points, "myObj%dPts", currentObject);
    std::snprintf(faceSet, sizeof faceSet, "myObj%dIndexedFaceSet", currentObject);
    // The instance transform (the glyph's lines get theirs from setPickElement).
    openCurrentTransform();
    if (define(points)) writeCoordinates(points, f.numVertices, f.vertices, false);
    if (define(faceSet)) {
        const std::vector<WritableFace> faces =
            writableFaces(f.faceEntries, f.numFaceEntries, f.numFaces, f.numVertices);
        putf("DEF %s IndexedFaceSet {\n", faceSet);
        put("solid FALSE\n");
        putf("creaseAngle %g\n", std::acos(std::clamp(double(creaseThreshold), -1.0, 1.0)));
        putf("coord USE %s\n", points);
        writeFaceIndices(faces);
        put("\n]\n}\n");
    }
    const std::string name = switchName("myObj", "FaceSwitch");
    if (define(name)) {
        float c[3];
        // The element's colour is emissive in all three visible choices: lit, translucent lit and
        // unlit only.
        elementColour(c);
        putf("DEF %s Switch {\n", name.c_str());
        putf("ROUTE myFaceScript.faceChoice TO %s.whichChoice\n", name.c_str());
        putf("whichChoice %d\n", faceChoice());
        put("choice [\nShape {}\n");
        writeLitShape(faceSet, std::string(), c, false, 0.0f);
        writeLitShape(faceSet, std::string(), c, true, f.transparency);
        put("Shape {\nappearance Appearance {\nmaterial Material {\ndiffuseColor 0 0 0\n");
        putf("emissiveColor %g %g %g\n", c[0], c[1], c[2]);
        put("}\n}\n");
        putf("geometry USE %s\n", faceSet);
        put("}\n]\n}\n");
    } else {
        putf("USE %s\n", name.c_str());
    }
    put("]\n}\n");
    return true;
}

void GraphicsVRML::drawPickVertex(int, const float point[3], float size) {
    // Writes nothing without an open frame or without a point.
    if (!writing() || !point) return;
    openCurrentTransform();
    const std::string name = switchName("myObj", "PointSwitch");
    if (define(name)) {
        float c[3];
        elementColour(c);
        putf("DEF %s Switch {\n", name.c_str());
        putf("ROUTE myFaceScript.faceChoice TO %s.whichChoice\n", name.c_str());
        putf("whichChoice %d\n", faceChoice());
        put("choice [\nShape {}\n");
        // Writes the choices 1 to 3 (lit, translucent lit, unlit emissive) as three spheres in the
        // element's colour, after the empty choice 0.
        for (int choice = 1; choice <= 3; ++choice) writeSphere(point, size, c, choice);
        put("]\n}\n");
    } else {
        putf("USE %s\n", name.c_str());
    }
    put("]\n}\n");
}

// ---- 2D items and texts ------------------------------------------------------------

void GraphicsVRML::writeText(const char* text, float size, float angle, int alignment, int font, float colour,
                             const float* position2D, float wrap) {
    // The overlay spans -1..1, twice the 0..1 range of a size or a position: position2D (0.5, 0.5)
    // becomes (0, 0).
    const float h = 2.0f * size;
    const float s = currentScale_;
    put("Transform {\n");
    if (position2D) putf("translation %g %g 0\n", 2.0f * position2D[0] - 1.0f, 2.0f * position2D[1] - 1.0f);
    putf("scale %g %g %g\n", 1.2f * h, 1.42f * h, h);
    putf("rotation 0 0 1 %g\n", angle * kPi / 180.0);
    put("children [\nTransform {\n");
    // The vertical shift is multiplied by currentScale_, which emitText3D divides the size by, so
    // the shift keeps its size in the object's units.
    putf("translation 0 %g 0\n", -2.84f * h * s);
    put("children [\nShape {\nappearance Appearance {\nmaterial Material {\ndiffuseColor 0 0 0\n");
    float rgb[3] = {1.0f, 1.0f, 1.0f};
    // A value without a colour gives converted white.
    if (!valueColour(colour, rgb)) convertColour(rgb);
    putf("emissiveColor %g %g %g\n", rgb[0], rgb[1], rgb[2]);
    put("}\n}\ngeometry Text {\nfontStyle FontStyle {\n");
    putf("family \"%s\"\n", font == 0 ? "SERIF" : "SANS");
    putf("spacing %f\n", 0.95);
    put("justify ");
    // Alignment 1 centres, 2 ends at the anchor, any other value begins at it.
    put(alignment == 1 ? "\"MIDDLE\"\n" : alignment == 2 ? "\"END\"\n" : "\"BEGIN\"\n");
    put("}\n");
    put("string [\n\"");
    // Font 0 uses font 0; any other font uses font 1, or font 0 when only one is loaded.
    const int index = font == 0 ? 0 : std::min(1, fontCount - 1);
    const StrokeFont* f = (fonts && index >= 0 && index < fontCount) ? fonts[index] : nullptr;
    if (f && f->isLoaded() && text) {
        // The stroke font breaks the text into the same lines as on the screen, and each line
        // becomes its own string of the MFString. Without a loaded font the field holds one empty
        // string.
        const std::vector<StrokeFont::Line> lines = f->layoutLines(text, wrap);
        const size_t length = std::strlen(text);
        std::string out;
        for (size_t li = 0; li < lines.size(); ++li) {
            if (li > 0) out += "\",\n\"";
            // i < length keeps a line's range from reading past the end of the text.
            for (size_t i = lines[li].begin; i < lines[li].end && i < length;) {
                const char* p = text + i;
                unsigned char tag[3];
                int n = StrokeFont::colourTagLength(p, tag);
                // Colour tags, colour ends and line breaks are skipped whole, so their bytes never
                // show in the written string.
                if (!n) n = StrokeFont::colourEndLength(p);
                if (!n) n = StrokeFont::lineBreakLength(p);
                if (n) {
                    i += size_t(n);
                    continue;
                }
                const unsigned char c = static_cast<unsigned char>(*p);
                ++i;
                // The fonts have glyphs for printable ASCII only.
                if (c < 32 || c > 126) continue;
                // A quote or backslash is escaped so the text cannot end the VRML string early.
                if (c == '"' || c == '\\') out += '\\';
                out += char(c);
            }
        }
        put(out.c_str());
    }
    put("\"\n]\n");
    put("}\n}\n]\n}\n]\n}\n");
}

bool GraphicsVRML::emitText2D(int, const TextsRecord& texts) {
    if (!writing()) return false;
    // Only texts that have a string and a full x, y, z position are written.
    const int n = std::min({texts.numTexts, int(texts.strings.size()), int(texts.positions.size() / 3)});
    // Wrap widths are viewport fractions; the font wraps in text units.
    float aspect = 1.0f;
    if (viewportWidth > 0.0f && viewportHeight > 0.0f && viewportWidth > viewportHeight)
        aspect = viewportWidth / viewportHeight;
    for (int i = 0; i < n; ++i) {
        const TextStyle style = textStyle(texts, i);
        const float width = i < int(texts.widths.size()) ? texts.widths[size_t(i)] : 0.0f;
        const float s = 2.0f * style.height;
        // Converts the wrap width from a viewport fraction to text units; the aspect applies only
        // when the viewport is wider than tall. Example: width 0.5, height 0.05 and aspect 1 give
        // s = 0.1 and wrap = 2 × 0.5 / 0.1 = 10; a height of 0 means no wrapping.
        const float wrap = s != 0.0f ? 2.0f * width * aspect / std::fabs(s) : 0.0f;
        writeText(texts.strings[size_t(i)].c_str(), style.height, style.angle, style.alignment, texts.font,
                  texts.colour, &texts.positions[size_t(3 * i)], wrap);
    }
    // True when at least one text was written.
    return n > 0;
}

bool GraphicsVRML::emitText3D(int, const TextsRecord& texts) {
    if (!writing()) return false;
    const int n = std::min({texts.numTexts, int(texts.strings.size()), int(texts.positions.size() / 3)});
    const float s = currentScale_ != 0.0f ? currentScale_ : 1.0f;
    for (int i = 0; i < n; ++i) {
        const TextStyle style = textStyle(texts, i);
        const float* p = &texts.positions[size_t(3 * i)];
        put("Transform {\n");
        putf("translation %g %g %g\n", p[0], p[1], p[2]);
        // A Billboard whose axisOfRotation is zero keeps the text turned to face the viewer.
        put("children [\nBillboard {\naxisOfRotation 0 0 0\nchildren [\n");
        // The height is divided by the object's scale, which the enclosing Transform applies
        // again, so the text keeps its size; a scale of 0 counts as 1.
        writeText(texts.strings[size_t(i)].c_str(), style.height / s, style.angle, style.alignment, texts.font,
                  texts.colour, nullptr, 0.0f);
        put("]\n}\n]\n}\n");
    }
    return n > 0;
}

bool GraphicsVRML::emitOverlayLines(const OverlayLineSet& l) {
    if (!writing() || !l.points || !l.segments || l.count <= 0) return false;
    // Each segment has two points of its own, so count segments use 2 × count points and indices
    // are checked against that number.
    const int numPoints = 2 * l.count;
    put("Shape {\n");
    put(l.colourValues ? "appearance Appearance {}\n" : "appearance USE myDefaultLineColor\n");
    put("geometry IndexedLineSet {\ncoord Coordinate {\n");
    putf("# %d vertices\n", numPoints);
    put("point [\n");
    for (int i = 0; i < numPoints; ++i) {
        if (i > 0) put(",\n");
        putf("%g %g %g", l.points[3 * i], l.points[3 * i + 1], l.points[3 * i + 2]);
    }
    put("\n]\n}\n");
    const std::vector<int> valid = validSegments(l.segments, l.count, numPoints);
    writeSegmentIndices(l.segments, valid);
    // One colour per valid segment, using its original number; without a colour map or values the
    // default line appearance above applies.
    if (colourMap && l.colourValues) {
        put("colorPerVertex FALSE\ncolor Color {\ncolor [\n");
        for (size_t i = 0; i < valid.size(); ++i) {
            if (i > 0) put(",\n");
            float rgb[3] = {1.0f, 1.0f, 1.0f};
            if (!valueColour(l.colourValues[valid[i]], rgb)) convertColour(rgb);
            putf("%g %g %g", rgb[0], rgb[1], rgb[2]);
        }
        put("\n]\n}\n");
    }
    put("}\n}\n");
    return true;
}

bool GraphicsVRML::emitLabel(const LabelRecord& label) {
    if (!writing()) return false;
    const int numPoints = std::min(label.numPoints, int(label.points.size() / 2));
    float ext[4] = {0, 0, 0, 0};
    for (int i = 0; i < numPoints; ++i) {
        const float x = label.points[size_t(2 * i)], y = label.points[size_t(2 * i + 1)];
        // The first point sets the box; with no points the box stays zero and the scale factor
        // falls back to 1.
        if (i == 0) ext[0] = ext[2] = x, ext[1] = ext[3] = y;
        ext[0] = std::min(ext[0], x), ext[1] = std::min(ext[1], y);
        ext[2] = std::max(ext[2], x), ext[3] = std::max(ext[3], y);
    }
    const double extent = std::max(ext[2] - ext[0], ext[3] - ext[1]);
    const double fit = extent > 0 ? 1.0 / extent : 1.0;
    const double size = label.size != 0.0f ? label.size : 1.0;
    // The larger side of the box is scaled to 2 × size × 0.999 overlay units. Example: points 4
    // wide and 2 tall with size 0.25 give fit 0.25 and k = 2 × 0.25 × 0.25 × 0.999 ≈ 0.125.
    const double k = 2.0 * size * fit * kOverlayHalf;
    put("Transform {\n");
    // The position's 0..1 range is mapped to ±0.999 of the overlay.
    putf("translation %g %g 0\n", (2.0 * label.position[0] - 1.0) * kOverlayHalf,
         (2.0 * label.position[1] - 1.0) * kOverlayHalf);
    putf("scale %g %g 1\n", k, k);
    put("children [\n");

    // While drawing a label, emitFaces makes 2D names and writes no switch; 3D is restored before
    // returning.
    dimension_ = '2';
    std::vector<float> points3(size_t(3 * numPoints), 0.0f);
    for (int i = 0; i < numPoints; ++i) {
        points3[size_t(3 * i)] = label.points[size_t(2 * i)];
        points3[size_t(3 * i + 1)] = label.points[size_t(2 * i + 1)];
    }
    // Lines, then the white frame, as one overlay line set each.
    const int numSegs = std::min(label.numSegs, int(label.segs.size() / 2));
    if (numPoints > 0 && numSegs > 0) {
        std::vector<float> ends;
        std::vector<int> segs;
        std::vector<float> values;
        for (int s = 0; s < numSegs; ++s) {
            // Each valid segment gets its own two end points and indices 0,1, 2,3 and so on, and
            // values stays in step with the kept segments.
            if (!segmentValid(label.segs.data(), s, numPoints)) continue;
            for (int e = 0; e < 2; ++e) {
                const int v = label.segs[size_t(2 * s + e)];
                ends.insert(ends.end(), {points3[size_t(3 * v)], points3[size_t(3 * v + 1)], 0.0f});
                segs.push_back(int(segs.size()));
            }
            values.push_back(size_t(s) < label.segValues.size() ? label.segValues[size_t(s)] : -1.0f);
        }
        OverlayLineSet lines;
        lines.points = ends.data();
        lines.count = int(values.size());
        lines.segments = segs.data();
        // Colours are used only when the label gives a value for every segment; otherwise the
        // lines take the default colour.
        lines.colourValues = label.segValues.size() >= size_t(numSegs) ? values.data() : nullptr;
        emitOverlayLines(lines);
    }
    if (label.frameBox && numPoints > 0) {
        // Four edges of the box, each edge with its own two corners, as emitOverlayLines expects.
        const float corners[24] = {ext[0], ext[1], 0, ext[2], ext[1], 0, ext[2], ext[1], 0, ext[2], ext[3], 0,
                                   ext[2], ext[3], 0, ext[0], ext[3], 0, ext[0], ext[3], 0, ext[0], ext[1], 0};
        const int segs[8] = {0, 1, 2, 3, 4, 5, 6, 7};
        OverlayLineSet frame;
        frame.points = corners;
        frame.count = 4;
        frame.segments = segs;
        emitOverlayLines(frame);
    }
    if (numPoints > 0 && label.numFaces > 0) {
        FaceSet faces;
        faces.numVertices = numPoints;
        faces.vertices = points3.data();
        faces.numFaces = label.numFaces;
        faces.numFaceEntries = int(label.faceEntries.size());
        faces.faceEntries = label.faceEntries.data();
        faces.faceColour = label.faceColour;
        if (label.faceValues.size() >= size_t(label.numFaces)) faces.faceColours = label.faceValues.data();
        const bool textured = textureInUse;
        // The texture is turned off for the label's faces so they are written untextured, and
        // turned back on afterwards.
        textureInUse = false;
        emitFaces(faces);
        textureInUse = textured;
    }
    const int numTexts = std::min({label.numTexts, int(label.textStrings.size()), int(label.textPositions.size() / 2)});
    for (int t = 0; t < numTexts; ++t) {
        // A text without its own size takes the label's text size; angle and alignment default to
        // 0.
        const float size = size_t(t) < label.textSizes.size() ? label.textSizes[size_t(t)] : label.textSize;
        const float angle = size_t(t) < label.textAngles.size() ? label.textAngles[size_t(t)] : 0.0f;
        const int alignment = size_t(t) < label.textAlignments.size() ? label.textAlignments[size_t(t)] : 0;
        put("Transform {\n");
        // The position is in the label's own units and is scaled with the lines by the enclosing
        // Transform.
        putf("translation %g %g 0\n", label.textPositions[size_t(2 * t)], label.textPositions[size_t(2 * t + 1)]);
        put("children [\n");
        writeText(label.textStrings[size_t(t)].c_str(), size, angle, alignment, label.textFont, label.textColour,
                  nullptr, 0.0f);
        put("]\n}\n");
    }
    dimension_ = '3';
    put("]\n}\n");
    return true;
}

bool GraphicsVRML::emitImage(const ImageRecord& image) {
    if (!writing() || !image.present() || image.pixels.size() < size_t(image.width) * size_t(image.height) * 4u)
        return false;
    // Placed as on a window of the output size: larger images shrink to fit,
    // the zoom is a power of two, the alignment picks the anchored corner.
    const double window = kWindowSize;
    // Images larger than the output window shrink to fit it; smaller ones are not enlarged.
    const double fit = std::min({1.0, window / image.width, window / image.height});
    double zoom = (image.scale != 0.0f ? image.scale : 1.0) * fit;
    // The zoom is rounded down to a power of two: 0.7 gives log2 = -0.515, floor -1, zoom 0.5. The
    // 1e-9 keeps an exact power such as 0.25 from dropping a step through rounding; a zoom of 0 or
    // less is left as it is.
    if (zoom > 0) zoom = std::pow(2.0, std::floor(std::log2(zoom) + 1e-9));
    const double pw = image.width * zoom, ph = image.height * zoom;
    // Bits 2-3 give the horizontal and bits 0-1 the vertical anchoring: 2 puts the right or top
    // edge at the position, 3 centres the image, other values put the left or bottom edge there.
    const int horizontal = (image.alignment >> 2) & 3, vertical = image.alignment & 3;
    double dx = 0, dy = 0;
    if (horizontal == 2) dx = -pw;
    else if (horizontal == 3) dx = -pw / 2;
    if (vertical == 2) dy = -ph;
    else if (vertical == 3) dy = -ph / 2;
    // The overlay spans 2 units across the window, so one pixel is 2/kWindowSize units.
    const double unit = 2.0 / window;  // overlay units per pixel
    put("Transform {\n");
    putf("translation %g %g 0\n", (2.0 * image.position[0] - 1.0) * kOverlayHalf + dx * unit,
         (2.0 * image.position[1] - 1.0) * kOverlayHalf + dy * unit);
    putf("scale %g %g 1\n", pw * unit, ph * unit);
    put("children [\nShape {\nappearance Appearance {\ntexture PixelTexture {\n");
    // Four components keep each pixel's alpha, written as 0xRRGGBBAA, four to a line.
    putf("image %d %d 4", image.width, image.height);
    const size_t n = size_t(image.width) * size_t(image.height);
    for (size_t i = 0; i < n; ++i) {
        if (i % 4 == 0) put("\n");
        const unsigned char* p = &image.pixels[4 * i];
        unsigned char c[3] = {p[0], p[1], p[2]};
        // With conversion 1 the RGB bytes go through the renderer's colour conversion and are
        // rounded back to bytes; alpha is kept as it is.
        if (image.colourConversion == 1) {
            float rgb[3] = {c[0] / 255.0f, c[1] / 255.0f, c[2] / 255.0f};
            convertColour(rgb);
            for (int j = 0; j < 3; ++j) c[j] = static_cast<unsigned char>(std::lround(rgb[j] * 255.0f));
        }
        putf("0x%02x%02x%02x%02x ", c[0], c[1], c[2], p[3]);
    }
    put("\nrepeatS FALSE\nrepeatT FALSE\n}\n}\n");
    put("geometry IndexedFaceSet {\ncoord Coordinate {\n# 4 vertices\npoint [\n");
    // A unit square, which the Transform's scale stretches to the image's size in pixels.
    const int corners[4][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
    for (const auto& c : corners) putf("%d %d 0\n", c[0], c[1]);
    put("]\n}\ncoordIndex [\n0, 1, 2, 3, -1\n]\nsolid FALSE\n");
    put("}\n}\n]\n}\n");
    return true;
}
