#pragma once
// What the scene objects (graphic objects and their data, transforms, saved
// cameras, viewports) and the renderers need of the viewer that owns them.
// The viewer implements it; code below the viewer knows the owner only
// through this interface, so the calls point down the folders.
#include <vector>

class Graphics;
class GraphicDataActions;
class LinkStream;
class vkoGraphicObj;
class vkoViewport;
struct SavedCamera;

// The owner's singly linked list of saved cameras, kept by SavedCamera's
// Find, Add and FreeAll.
struct SavedCameraList {
    SavedCamera*& head;
    SavedCamera*& tail;
    int& count;
};

class ViewerOwner {
public:
    virtual ~ViewerOwner() = default;

    // ---- objects and level of detail
    virtual vkoGraphicObj* FindGraphic(const char* name) const = 0;
    // Asks for a reduced copy of the object's mesh to be made later.
    virtual void QueueLod(int objectId) = 0;
    // The owner's logo object (drawn in a viewport's corner), or null.
    virtual const vkoGraphicObj* LogoGraphic() const = 0;
    // The link an object reads its data from.
    virtual LinkStream* Link() = 0;
    // The renderer that holds the objects' display lists, or null.
    virtual Graphics* Renderer() const = 0;
    // What reads, reduces and draws the objects' data.
    virtual GraphicDataActions* DataActions() = 0;

    // ---- viewports, window and modes
    virtual vkoViewport* CurrentViewport() const = 0;
    virtual const std::vector<vkoViewport*>& Viewports() const = 0;
    virtual int WindowWidth() const = 0;
    virtual int WindowHeight() const = 0;
    virtual int PickMode() const = 0;
    // The zoom limit switch.
    virtual bool ZoomLimited() const = 0;
    // An output is drawn in pieces (tiles or cube faces) right now.
    virtual bool DrawingOutputPiece() const = 0;
    // The output settings ask for reversed colours.
    virtual bool ReverseColours() const = 0;

    // ---- saved cameras and messages
    virtual SavedCameraList SavedCameras() = 0;
    // Appends to the message the current output (or key) has to say.
    virtual void AppendOutputMessage(const char* text) = 0;
};
