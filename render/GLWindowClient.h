#pragma once
// What a GLWindow calls on the viewer it draws for: the paint, resize, input
// and timer handlers, and the view changes of the 6-DOF device.  The viewer
// implements it; the window knows it only through this interface.
class VWindow;
class vkoViewport;

class GLWindowClient {
public:
    virtual ~GLWindowClient() = default;

    // ---- paint and resize
    virtual void RefreshAll(bool redraw = true, bool overlays = true) = 0;
    virtual bool Redraw(bool output = false) = 0;
    virtual void WindowResized(int width, int height) = 0;

    // ---- timers: link poll, level of detail, end of a 6-DOF movement
    virtual void CheckForCommand(int timeoutSeconds) = 0;
    virtual void ServiceLodQueue() = 0;
    virtual void EndInteraction() = 0;

    // ---- input, decoded into the window's VWindow fields
    virtual void MousePressed(VWindow* window) = 0;
    virtual void MouseReleased(VWindow* window) = 0;
    virtual void MouseDoubleClicked(VWindow* window) = 0;
    virtual void MouseMoved(VWindow* window) = 0;
    virtual void WheelTurned(VWindow* window) = 0;
    virtual bool KeyPressed(VWindow* window) = 0;

    // ---- view changes (6-DOF device) and the rotation cursor
    virtual vkoViewport* CurrentViewport() const = 0;
    virtual void TransformView(int type, float a, float b, float c, float d, bool redraw) = 0;
    virtual void SetViewMoving(bool on) = 0;
};
