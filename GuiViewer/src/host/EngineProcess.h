#pragma once
// The engine process of the host, run inside the program: it keeps the
// command-language objects the GUI reads and writes (the viewport manager,
// the views with their cameras, one object per scene object), executes the
// object blocks and ">" actions the GUI sends, and carries every change out
// on the viewer as link commands over a real socket pair, written by a
// sender thread exactly as a separate process would write them.
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "QORGuiViewer/host/ResultScene.h"
#include "RemoteEngineInterface.h"

class LinkStream;

class EngineProcess : public QObject, public RemoteEngineInterface {
    Q_OBJECT
public:
    // The camera of a viewer's GET_CAMERA answer.
    struct Camera {
        bool ok = false;
        float scale = 0, defScale = 0, pivot[3] = {}, pan[2] = {}, quaternion[4] = {};
    };

    explicit EngineProcess(QObject* parent = nullptr);
    // Stops the sender and closes every socket of the connection, the
    // viewer's included: destroy the viewer widget first.
    ~EngineProcess() override;

    // The viewer's ends of the connection (-1 when it could not be made).
    int viewerReadSocket() const { return viewerRead_; }
    int viewerWriteSocket() const { return viewerWrite_; }

    // Adds a scene object "/DOMAIN:<domain>" shown in every view and sends
    // its mesh and its hidden highlight object; false when the domain exists
    // already, its name is empty or holds "/" or ":", or the mesh is empty.
    bool addMesh(const QString& domain, const engine::Mesh& mesh);
    // Reads a file and shows what it holds as a new domain named after the
    // file ("<name>", then "<name>_2", ...).  The reader is chosen by the
    // file's extension.  False with the reason when the file cannot be
    // read; what is shown already stays as it was.  The new domain's name
    // goes to domain.
    bool loadFile(const QString& path, QString& why, QString* domain = nullptr);
    // The reader of general model files (OBJ, STL, PLY, 3DS, ...): an
    // optional part of the build, so the program hands it in.
    using ModelReader = std::function<bool(const std::string& path, engine::Mesh& mesh, std::string& why)>;
    void setModelReader(ModelReader reader) { modelReader_ = std::move(reader); }
    // Colour values of the meshes loadFile reads: "height" (the default),
    // "distance" or "none" (lit light grey).
    bool setColourMode(const QString& mode);
    // The axis direction (viewaxes::Direction) up the screen in the views
    // along the axes ("+X" ... "-Z" of setcamera).
    void setUpAxis(int direction) { upAxis_ = direction; }
    int upAxis() const { return upAxis_; }

    // The engine object names of a domain's surface, "<domain>:DOMAIN:
    // <domain>:0:Cartesian" (domain, object type and name, instance 0,
    // frame), and of its highlight, ":DOMAIN:<domain>:0:Cartesian_bbox": a
    // highlight belongs to no domain, so that the viewer window finds it from
    // the object's path alone when it shows a selection.
    static QString viewerNameFor(const QString& domain);
    // A simulation result (VTK files, engine::IsResultFile): one domain per
    // block, named by the block (made unique), lit and coloured by the field
    // of the result options, and the colour legend; false with a one-line
    // reason naming the file when it cannot be read (nothing is added then).
    // The first new domain's name goes to firstDomain.
    bool loadResult(const QString& path, QString& why, QString* firstDomain = nullptr);
    void setResultOptions(const engine::ResultOptions& options) { resultOptions_ = options; }
    // The time series of the result opened last that has more than one
    // step (a .pvd series, numbered files): its steps' labels in order
    // (empty while none is open), the step shown and the file opened.
    const QStringList& resultSteps() const { return steps_; }
    int resultStep() const { return step_; }
    QString resultSeries() const { return seriesPath_; }
    // Shows a step of that series in place of the one shown: its objects
    // replace those of the series' domains (new blocks become domains of
    // their own) and the legend.  Each step is read once and kept, so going
    // back to a step reads nothing.  False with a one-line reason naming
    // the file when the step cannot be read; what is shown stays then.
    bool showResultStep(int step, QString& why);
    // ---- colouring of results
    // A field of the results shown: by name, on points or cells, with its
    // number of components.
    struct ResultField {
        QString name;
        bool onCells = false;
        int components = 1;
        bool operator==(const ResultField& o) const {
            return name == o.name && onCells == o.onCells && components == o.components;
        }
    };
    // The fields of the results shown (the step shown, for the series),
    // point fields first, in the order met.
    QList<ResultField> resultFields() const;
    struct Colouring {
        QString field;         // empty: the first point scalar
        int component = -1;    // -1: the scalar, or a vector's magnitude
        bool onCells = false;  // the cell field of that name
        enum Range { ThisStep, AllSteps, Typed } range = ThisStep;
        double low = 0, high = 0;  // a typed range
        QString colourMap = "Rainbow";
        bool legend = true;
    };
    // "Rainbow", "Cool to Warm", "Viridis", "Grey".
    static const QStringList& colourMapNames();
    // The colouring in force: as set, or as the result options choose it
    // until then; low and high are the range shown.
    Colouring colouring() const;
    // Colours the results anew, those of the domains named or else all of
    // them, and the legend: only colour values are sent, never geometry.
    // The steps of the series shown later take the same colouring.  False
    // with a reason (nothing changed) when no result to colour holds the
    // field, or a step needed for the range over all steps cannot be read.
    bool setColouring(const Colouring& colouring, QString& why, const QStringList& domains = {});
    // The value under a pick at a point of a domain's surface ("/DOMAIN:
    // <name>", Cartesian coordinates), of the field that colours its result:
    // a point field's at the nearest node (atNode) or interpolated over the
    // face under the point, a cell field's of that face.  The field's name
    // goes to field ("U magnitude", "p (cell)").  False when the domain
    // shows no field.
    bool resultValue(const QString& domainPath, const float point[3], bool atNode, double& value,
                     QString& field) const;

    // The reader of result files: engine::ReadResult unless replaced.
    using ResultReader =
        std::function<bool(const std::string& path, std::vector<engine::Surface>& surfaces, std::string& why, int step)>;
    void setResultReader(ResultReader reader) { resultReader_ = std::move(reader); }
    // A result is read in a process of its own while the window goes on
    // drawing (the call waits in an event loop of its own); cancelRead
    // stops that process, and the read fails with "the read was cancelled".
    void cancelRead() { cancelRead_ = true; }
    bool reading() const { return reading_; }
    static QString highlightNameFor(const QString& domain);
    // The mesh node of a domain ("/DOMAIN:<name>") nearest to a point:
    // its index in the mesh as read and its position; false for a path
    // without a mesh.
    // The point is in the coordinate frame named (empty: "Cartesian").
    bool nearestNode(const QString& domainPath, const float point[3], int& index, float xyz[3],
                     const QString& frame = QString()) const;
    // The coordinate frames a view can show its objects in ("Coord
    // Transform"): "Cartesian", and cylindrical ones about the model's axis
    // (z through the centre of its bounds), theta scaled to length by the
    // mean radius: "3D Turbo" (theta, axial, radius), "2D Blade-to-blade"
    // (theta, axial) and "2D Meridional" (axial, radius).
    static const QStringList& frameNames();
    // Paths of every object, sorted.
    QStringList objectPaths() const;

    // Link round trips answered by the viewer (it answers when it polls).
    std::shared_future<Camera> requestCamera(const QString& savedName);
    // DUMP_STATE to path; ready once the viewer has written it.
    std::shared_future<bool> dumpState(const QString& path);

    // ---- EngineInterface
    QString getParameter(const QString& objectPath, const QString& name) override;
    QMap<QString, QString> getParameters(const QString& objectPath, bool all) override;
    QStringList getObjectNames(const QString& objectType) override;
    // ---- RemoteEngineInterface
    bool isActive() const override { return pending_.load() > 0; }
    bool sendCommand(const QString& text) override;
    bool sendViewerAction(const QString& text) override;
    bool sendObjectDefinition(const QString& objectPath, const QString& text) override;
    QString lookupParameter(const QString& objectPath, const QString& name) override;
    bool hasParameter(const QString& objectPath, const QString& name) override;

    // A connected pair of loopback TCP sockets; false (both -1) on failure.
    static bool loopbackPair(int& a, int& b);
    // The viewer-layout number of a layout name (1 for an unknown name).
    static int engineLayoutOf(const QString& layoutName);
    static const QStringList& layoutNames();

signals:
    // Objects or parameters changed (after each executed text).
    void stateChanged();
    // A text arrived through sendCommand, sendViewerAction or
    // sendObjectDefinition, before it is executed (lets tests and logs see
    // exactly what the GUI sent).
    void textReceived(const QString& text);
    // A result with time steps was opened (resultSteps tells them).
    void resultSeriesOpened();
    // A read has gone on for half a second (time to show its progress), and
    // a read has ended (however it ended).
    void readTakesLong(const QString& path);
    void readEnded();

private:
    struct Object {
        QMap<QString, QString> params;
        QStringList viewerNames;  // engine objects of a scene object
        // A domain's mesh and the axis of its cylindrical frames.
        std::shared_ptr<const engine::Mesh> mesh;
        float axis[2] = {0, 0}, meanRadius = 1;
    };
    using Job = std::function<bool(LinkStream&)>;
    struct Assignment {
        QString path, key, value;
    };

    // The values of the parameters an object has before they are set.
    static QMap<QString, QString> defaultsOf(const QString& objectPath);
    void post(Job job);
    void senderLoop();
    bool executeLine(const QString& line);
    bool applyBlock(const std::vector<Assignment>& block, const QStringList& opened);
    bool runAction(const QString& action);
    bool setViewportView(const QMap<QString, QString>& args, const QString& firstWord);
    bool setVisibility(const QString& verb, const QString& objectPath, const QString& viewPath);
    void applyLayout(const QString& layoutName, int maximized);
    void applyMaximized(int n);
    // Objects and projection of viewport n's view, with camera also its
    // camera (or a fit when the view has none).
    void applyViewToViewport(int n, bool camera);
    // A domain's mesh, its cylindrical axis and its counts.
    void setDomainMesh(Object& o, const engine::Mesh& mesh);
    // Shows a result object as a new domain named after its block; the
    // domain's name, empty when it cannot be shown.
    QString addResultDomain(const engine::Mesh& object, const QString& path, bool series = false);
    // A result domain's mesh replaced by the same block of another step.
    void replaceResultDomain(const QString& domain, const engine::Mesh& object);
    // The surfaces of a step of a result file (-1: as read without a step).
    using SurfaceSet = std::shared_ptr<const std::vector<engine::Surface>>;
    bool readResult(const QString& path, int step, SurfaceSet& surfaces, QString& why);
    // Their objects, coloured as chosen (the field and range of the result
    // options until a colouring is set).
    bool buildResult(const SurfaceSet& surfaces, std::vector<engine::Mesh>& objects, QString& why);
    // The objects of surfaces as the colouring (when set) or the result
    // options choose, under the colouring's colour map.
    static bool BuildColoured(const std::vector<engine::Surface>& surfaces, const Colouring& colouring, bool set,
                              const engine::ResultOptions& options, std::vector<engine::Mesh>& objects,
                              std::string& why);
    // Sends the colour values of a result's objects (no geometry) and its
    // legend.
    void sendColours(const QStringList& domains, const std::vector<engine::Mesh>& objects);
    // The surface object of a mesh: lit, light grey without colour values.
    void sendSurface(const std::string& name, const engine::Mesh& mesh);
    // Sends a domain's surface in a frame once; its engine object name.
    QString showInFrame(const QString& domainPath, const QString& frame);
    // A point of a domain in a frame.
    static void toFrame(const Object& domain, const QString& frame, const float in[3], float out[3]);
    void fitAndRead(int n, const char* cameraTexts[7]);
    void storeCamera(int viewport, const Camera& camera);
    QString viewOf(int viewport);
    std::vector<int> viewportsShowing(const QString& viewName);
    bool isVisibleIn(const QString& viewName, const QString& objectPath);
    std::vector<QString> sceneObjects() const;
    void createView(const QString& name, const QString& copyFrom, bool deep);
    Object& object(const QString& path);

    ModelReader modelReader_;
    QString colourMode_ = "height";
    int upAxis_ = -1;  // none chosen
    QMap<QString, Object> objects_;
    engine::ResultOptions resultOptions_;
    ResultReader resultReader_;
    std::atomic<bool> cancelRead_{false};
    bool reading_ = false;
    // The open time series: its file, step labels, the step shown, the
    // domain of each block and the objects of the steps read so far.
    QString seriesPath_;
    QStringList steps_;
    int step_ = -1;
    QMap<std::string, QString> seriesDomains_;
    QStringList seriesOrder_;  // the domains of the first step's blocks, in order
    // The surfaces of the series' steps read so far: each step is read once.
    std::map<int, SurfaceSet> stepSurfaces_;
    // Every result open, with the surfaces of what it shows (the step
    // shown, for the series) and the domain of each of its blocks.
    struct ResultRecord {
        QString path;
        bool series = false;
        SurfaceSet surfaces;
        QStringList domains;  // one per surface; empty where it is not shown
    };
    std::vector<ResultRecord> results_;
    Colouring colouring_;
    bool colouringSet_ = false;  // until then the result options colour
    int activeViewport_ = 1;
    int engineSide_ = -1, viewerRead_ = -1, viewerWrite_ = -1;
    LinkStream* link_ = nullptr;  // used by the sender thread only

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> jobs_;
    bool stopping_ = false;
    std::atomic<int> pending_{0};
    std::thread sender_;
    // Parsing state of the text being executed.
    QStringList blockPaths_;
    std::vector<Assignment> blockLines_;
    QStringList blockOpened_;
};
