/*
 * Plays the engine's part toward the viewer. It keeps a map of command-language objects (the
 * viewport manager, views, their cameras, domains) with their parameters. It parses command text
 * into object blocks and ">" actions, and turns each change into jobs on the viewer link. post()
 * queues those jobs, and one sender thread runs them in order, so socket I/O stays off the
 * caller's thread; camera answers come back to objects_ through queued Qt calls. Mesh files and
 * simulation results become domains, each with a bounding-box highlight and, on demand, copies
 * unwrapped into cylindrical frames; a result series caches its steps' surfaces and swaps the
 * meshes of its existing domains when the step changes.
 */
#include "GuiViewer/src/host/EngineProcess.h"

#include <sys/socket.h>
#include <unistd.h>

#include <QFileInfo>
#include <QTimer>
#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <QRegularExpression>
#include <cmath>
#include <cstdio>

#include "GuiViewer/src/host/QStringSetUtils.h"
#include "GuiViewer/src/host/QStringUtils.h"
#include "link/LinkStream.h"
#include "link/SocketTransport.h"
#include "scene/Quaternion.h"
#include "engine/EngineMesh.h"
#include "scene/ViewAxes.h"

namespace {

using Tok = LinkStream::Tok;
using Cmd = LinkStream::Cmd;

// Path of the one manager object; its parameters give the layout, the maximized viewport and, as
// "Viewport N View", the view name each viewport 1 to 4 shows.
const char kManager[] = "/VIEWPORT MANAGER";
// Parameter of each top-level view: its domain paths joined with ',', read and written through
// QStringSetUtils.
const char kVisibility[] = "Object Visibility List";
// Engine layout numbers in the order of layoutNames(); engineLayoutOf indexes it by position, so
// both lists must keep the same order and length.
const int kEngineLayouts[8] = {1, 3, 2, 6, 7, 4, 5, 8};
// Viewports each layout of layoutNames() shows, in the same order; applyBlock uses it as the upper
// bound of Maximized Viewport, e.g. "Horizontal Split" at index 1 gives 2, so a maximized 3 there
// becomes -1.
const int kViewportsShown[8] = {1, 2, 2, 3, 3, 3, 3, 4};

// Reports go to stderr only; callers signal failure through their own return values.
void Error(const QString& what) { std::fprintf(stderr, "ERROR in EngineProcess: %s\n", qPrintable(what)); }

// Comma-separated numbers as the blank-separated text of a camera token.
std::string Numbers(const QString& text) {
    // "1, 2 ,,3" splits into "1", " 2 ", "3" (the empty part is dropped), each part is trimmed by
    // the expression, and the result is "1 2 3".
    return text.split(',', Qt::SkipEmptyParts).replaceInStrings(QRegularExpression("^\\s+|\\s+$"), "").join(' ')
        .toStdString();
}

// Formats n floats with %g, joined by ", ", e.g. {0.5, 2} gives "0.5, 2"; storeCamera writes
// camera parameters this way and applyViewToViewport turns them back into tokens with Numbers.
QString Join(const float* v, int n) {
    QStringList parts;
    for (int i = 0; i < n; ++i) parts << QString::asprintf("%g", v[i]);
    return parts.join(", ");
}

// The rotation of a standard view: the view direction into the screen, the
// up axis (-1: none chosen) up the screen; the isometric views name their
// own up axis.
// False for another name.
bool StandardRotation(const QString& name, int upAxis, float q[4]) {
    int direction = -1;
    // Only a two-character name that viewaxes::Parse accepts takes this route; the longer
    // isometric names, and any name when no up axis is chosen, fall through to the fixed rotations
    // below.
    if (upAxis >= 0 && name.size() == 2 && viewaxes::Parse(name.toStdString(), direction)) {
        viewaxes::LookAlong(direction, upAxis, q);
        return true;
    }
    // Without an up axis chosen, the views of old.
    Quaternion r;
    // Each step applies r.rotateWorld in the listed order; rotations do not commute, so swapping
    // the two steps of "+X" (-90 about axis 0, then 90 about axis 1) gives another view.
    auto world = [&r](float degrees, int axis) { r.rotateWorld(degrees, axis); };
    const float iso = 35.26439f;  // tilt that shows the three axes alike
    if (name == "+X") world(-90, 0), world(90, 1);
    else if (name == "-X") world(-90, 0), world(-90, 1);
    else if (name == "+Y") world(-90, 0);
    else if (name == "-Y") world(-90, 0), world(180, 1);
    else if (name == "+Z") world(180, 1);
    else if (name == "-Z") {
    } else if (name == "Isometric Y") world(-45, 1), world(iso, 0);
    else if (name == "Isometric Z") world(-90, 0), world(-135, 1), world(iso, 0);
    else if (name == "Isometric X") world(90, 2), world(45, 1), world(iso, 0);
    else return false;
    // Copies the four components of r out to the caller's array.
    const float* v = r.value();
    std::copy(v, v + 4, q);
    return true;
}

}  // namespace

// The constructor keeps a as the engine's end of the pair and b as the viewer's.
bool EngineProcess::loopbackPair(int& a, int& b) { return LoopbackPair(a, b); }

const QStringList& EngineProcess::layoutNames() {
    // A layout's position here is its index into kEngineLayouts and kViewportsShown; the names are
    // also the values accepted for "Viewport Layout".
    static const QStringList names = {"No Split",
                                      "Horizontal Split",
                                      "Vertical Split",
                                      "Horizontal And Right Split",
                                      "Vertical And Bottom Split",
                                      "Horizontal And Left Split",
                                      "Vertical And Top Split",
                                      "Horizontal And Vertical Split"};
    return names;
}

int EngineProcess::engineLayoutOf(const QString& layoutName) {
    const int i = layoutNames().indexOf(layoutName);
    // An unknown name gives 1, the same number as "No Split" at index 0.
    return i < 0 ? 1 : kEngineLayouts[i];
}

// For domain "wing" this gives "wing:DOMAIN:wing:0:Cartesian"; showInFrame builds the same form
// with another frame last, and replaceResultDomain reads that frame back as the fifth ':' section.
QString EngineProcess::viewerNameFor(const QString& domain) { return domain + ":DOMAIN:" + domain + ":0:Cartesian"; }

// Ends in "_bbox", which applyViewToViewport counts as belonging to the Cartesian frame.
QString EngineProcess::highlightNameFor(const QString& domain) { return ":DOMAIN:" + domain + ":0:Cartesian_bbox"; }

// Without a connected pair the object still builds its manager and views, but post() then drops
// every job and the future-returning requests answer at once.
EngineProcess::EngineProcess(QObject* parent) : QObject(parent) {
    link_ = new LinkStream;
    if (loopbackPair(engineSide_, viewerRead_)) {
        // The viewer's end gets a second descriptor for writing; the destructor closes all three.
        viewerWrite_ = dup(viewerRead_);
        // The link both reads and writes through the engine's end, as sockets.
        link_->readHandle = link_->writeHandle = engineSide_;
        link_->readIsSocket = link_->writeIsSocket = true;
    } else {
        Error("cannot open the connection to the viewer");
    }
    // Seeds the manager with the same values defaultsOf reports and creates "View 1" to "View 4";
    // no domain exists yet, so their visibility lists start with no objects.
    Object& manager = object(kManager);
    manager.params["Viewport Layout"] = "No Split";
    manager.params["Maximized Viewport"] = "-1";
    for (int n = 1; n <= 4; ++n) {
        const QString view = QString("View %1").arg(n);
        manager.params[QString("Viewport %1 View").arg(n)] = view;
        createView(view, QString(), false);
    }
    // Started last, once link_ and the object map are set up; the thread touches only link_ and
    // the job queue.
    sender_ = std::thread([this] { senderLoop(); });
}

// Order matters: the stop flag is set and the queue cleared under the lock, the thread is woken,
// the socket is shut down so a job blocked on it returns, and only after join() are the link's
// handles reset, link_ deleted and the descriptors closed here.
EngineProcess::~EngineProcess() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        jobs_.clear();
    }
    wake_.notify_all();
    // A job waiting for an answer or for room in the socket ends here.
    if (engineSide_ >= 0) shutdown(engineSide_, SHUT_RDWR);
    sender_.join();
    link_->readHandle = link_->writeHandle = -1;
    delete link_;
    for (int fd : {engineSide_, viewerRead_, viewerWrite_})
        if (fd >= 0) close(fd);
}

// Jobs run first in, first out; with no connection they are dropped without running.
void EngineProcess::post(Job job) {
    if (engineSide_ < 0) return;
    // pending_ counts jobs queued or running; senderLoop lowers it after each job, so it reaches
    // zero only once the queue has drained.
    ++pending_;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
}

// Takes one job at a time and runs it outside the lock, so post() never waits on socket I/O. A
// failed link is reported once per thread; the loop ends as soon as stopping_ is set, leaving any
// remaining jobs unrun.
void EngineProcess::senderLoop() {
    bool reported = false;
    for (;;) {
        Job job;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            // The predicate guards against spurious wakeups and returns at once if jobs are
            // already waiting.
            wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            if (stopping_) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        // A job returns false when any link call fails; later jobs still run.
        if (!job(*link_) && !reported) {
            Error("the link to the viewer failed");
            reported = true;
        }
        --pending_;
    }
}

// operator[] creates an empty Object for an unknown path, as does every objects_[...] below; only
// find() and contains() leave the map unchanged.
EngineProcess::Object& EngineProcess::object(const QString& path) { return objects_[path]; }

QStringList EngineProcess::objectPaths() const { return objects_.keys(); }

// Domains are the objects with viewer names (addMesh gives them two); the manager, views and
// cameras have none.
std::vector<QString> EngineProcess::sceneObjects() const {
    std::vector<QString> out;
    for (auto it = objects_.begin(); it != objects_.end(); ++it)
        if (!it->viewerNames.isEmpty()) out.push_back(it.key());
    return out;
}

// With a known source view, the new view takes its parameters, visibility list included; a deep
// copy also clones the source's CAMERA object and keeps its Camera Mode, while a shallow one
// resets Camera Mode to Automatic so the view is fitted when shown. Otherwise the view starts with
// every current domain visible.
void EngineProcess::createView(const QString& name, const QString& copyFrom, bool deep) {
    const QString path = "/VIEW:" + name;
    // An empty or unknown copyFrom falls through to a fresh view.
    if (!copyFrom.isEmpty() && objects_.contains("/VIEW:" + copyFrom)) {
        objects_[path].params = objects_["/VIEW:" + copyFrom].params;
        const QString camera = "/VIEW:" + copyFrom + "/CAMERA";
        if (deep && objects_.contains(camera))
            objects_[path + "/CAMERA"] = objects_[camera];
        else
            objects_[path].params["Camera Mode"] = "Automatic";
        return;
    }
    std::set<QString> all;
    for (const QString& o : sceneObjects()) all.insert(o);
    // Projection, frame and camera mode keep their defaults until set.
    Object& view = objects_[path];
    view.params[kVisibility] = QStringSetUtils::qStringSetToQString(all, ',');
}

// Reads "Viewport N View" from the manager; a viewport outside 1 to 4 yields an empty name.
QString EngineProcess::viewOf(int viewport) {
    return objects_[kManager].params.value(QString("Viewport %1 View").arg(viewport));
}

// A view may be shown in several viewports or in none.
std::vector<int> EngineProcess::viewportsShowing(const QString& viewName) {
    std::vector<int> out;
    for (int n = 1; n <= 4; ++n)
        if (viewOf(n) == viewName) out.push_back(n);
    return out;
}

// False for an unknown view; otherwise it depends on the view's visibility list.
bool EngineProcess::isVisibleIn(const QString& viewName, const QString& objectPath) {
    auto it = objects_.find("/VIEW:" + viewName);
    return it != objects_.end() && QStringUtils::isInList(it->params.value(kVisibility), objectPath, true);
}

// ---- queries

QMap<QString, QString> EngineProcess::defaultsOf(const QString& objectPath) {
    // Defaults are derived, not stored: the manager, a top-level view (no parent in its path) and
    // any object whose last path element is CAMERA have fixed ones; every other object has none.
    QMap<QString, QString> d;
    QString parent, last;
    QStringUtils::splitRelativePathName(objectPath, parent, last);
    const QString type = QStringUtils::getTypeFromPath(objectPath);
    if (objectPath == kManager) {
        d["Viewport Layout"] = "No Split";
        d["Maximized Viewport"] = "-1";
        for (int n = 1; n <= 4; ++n) d[QString("Viewport %1 View").arg(n)] = QString("View %1").arg(n);
    } else if (type == "VIEW" && parent.isEmpty()) {
        d["Projection"] = "Orthographic";
        d["Coord Transform"] = "Cartesian";
        d["Camera Mode"] = "Automatic";
        d[kVisibility] = "";
    } else if (last == "CAMERA") {
        d["Option"] = "Pivot Point and Quaternion";
        d["Send To Viewer"] = "False";
    }
    return d;
}

// An explicit value wins over a default; "" for an unknown object and for a name with neither.
QString EngineProcess::getParameter(const QString& objectPath, const QString& name) {
    auto it = objects_.find(objectPath);
    if (it == objects_.end()) return {};
    return it->params.contains(name) ? it->params.value(name) : defaultsOf(objectPath).value(name);
}

// With all, defaults are filled in first and the explicit values are inserted over them, so a set
// parameter always shadows its default.
QMap<QString, QString> EngineProcess::getParameters(const QString& objectPath, bool all) {
    auto it = objects_.find(objectPath);
    if (it == objects_.end()) return {};
    if (!all) return it->params;
    QMap<QString, QString> params = defaultsOf(objectPath);
    params.insert(it->params);
    return params;
}

// mid(1) drops the leading '/', so "/VIEW:A" counts as top level and "/VIEW:A/CAMERA" does not.
QStringList EngineProcess::getObjectNames(const QString& objectType) {
    QStringList names;
    for (const QString& path : objects_.keys())
        if (QStringUtils::getTypeFromPath(path) == objectType && !path.mid(1).contains('/'))
            names << QStringUtils::getNameFromPath(path);
    return names;
}

// Walks from the object up through its parents, e.g. "/VIEW:A/CAMERA" then "/VIEW:A", returning
// the first match. Defaults count as matches, so a child's default hides a value set on its
// parent.
QString EngineProcess::lookupParameter(const QString& objectPath, const QString& name) {
    QString path = objectPath;
    while (!path.isEmpty()) {
        if (objects_.contains(path)) {
            const QMap<QString, QString> params = getParameters(path, true);
            if (params.contains(name)) return params.value(name);
        }
        QString parent, last;
        QStringUtils::splitRelativePathName(path, parent, last);
        path = parent;
    }
    return {};
}

// Counts defaults too; an unknown object has none, so the answer is false there.
bool EngineProcess::hasParameter(const QString& objectPath, const QString& name) {
    return getParameters(objectPath, true).contains(name);
}

// ---- command text

bool EngineProcess::sendViewerAction(const QString& text) { return sendCommand(text); }

// Only objectPath is checked; the whole text is then parsed like any other command.
bool EngineProcess::sendObjectDefinition(const QString& objectPath, const QString& text) {
    if (!objectPath.startsWith('/')) {
        Error("object path without a leading \"/\": " + objectPath);
        return false;
    }
    return sendCommand(text);
}

// Echoes the text through textReceived first, then runs every line even after one fails, so a bad
// line does not drop the rest. stateChanged is emitted on failure as well.
bool EngineProcess::sendCommand(const QString& text) {
    emit textReceived(text);
    blockPaths_.clear();
    blockLines_.clear();
    blockOpened_.clear();
    bool ok = true;
    for (const QString& line : text.split('\n'))
        if (!executeLine(line)) ok = false;
    // Assignments of a block left open are discarded with it, never applied.
    if (!blockPaths_.isEmpty()) {
        Error("object block without END: " + blockPaths_.first());
        ok = false;
    }
    blockPaths_.clear();
    blockLines_.clear();
    blockOpened_.clear();
    emit stateChanged();
    return ok;
}

// Grammar: blank lines and '#' comments are skipped; ">verb ..." runs at once and is refused
// inside a block; a line without '=' opens an object; "key = value" is recorded against the
// innermost open object; END closes it. Recorded assignments are applied only when the outermost
// END closes, all in one applyBlock call.
bool EngineProcess::executeLine(const QString& raw) {
    const QString line = raw.trimmed();
    if (line.isEmpty() || line.startsWith('#')) return true;
    if (line.startsWith('>')) {
        if (!blockPaths_.isEmpty()) {
            Error("action inside an object block: " + line);
            return false;
        }
        return runAction(line.mid(1).trimmed());
    }
    if (line == "END") {
        if (blockPaths_.isEmpty()) {
            Error("END without an object block");
            return false;
        }
        blockPaths_.removeLast();
        if (!blockPaths_.isEmpty()) return true;
        // After std::move, blockLines_ is valid but unspecified; the clear() below makes it empty
        // for the next outermost block.
        const std::vector<Assignment> lines = std::move(blockLines_);
        const QStringList opened = blockOpened_;
        blockLines_.clear();
        blockOpened_.clear();
        return applyBlock(lines, opened);
    }
    const int eq = line.indexOf('=');
    if (eq < 0) {
        // An object line: "TYPE:name", or "TYPE:" for an object without a name.
        QString element = line;
        // "VIEW:" becomes "VIEW", for an object without a name; "VIEW:A" is left as it is.
        if (element.endsWith(':') && element.count(':') == 1) element.chop(1);
        element = element.trimmed();
        QString path;
        // An absolute path is taken as it is; a relative one is appended to the innermost open
        // path, e.g. "CAMERA" inside "/VIEW:A" becomes "/VIEW:A/CAMERA", and "VIEW:A" at top level
        // becomes "/VIEW:A".
        if (element.startsWith('/'))
            path = element;
        else
            path = (blockPaths_.isEmpty() ? QString() : blockPaths_.last()) + "/" + element;
        blockPaths_ << path;
        // blockOpened_ keeps each path even after its END pops it from blockPaths_, so applyBlock
        // can create objects that received no assignment.
        blockOpened_ << path;
        return true;
    }
    // eq == 0 is a line with an empty key, such as "=x".
    if (blockPaths_.isEmpty() || eq == 0) {
        Error("parameter outside an object block: " + line);
        return false;
    }
    // Only the first '=' splits, so a value may itself contain '='; both sides are trimmed and the
    // value may be empty.
    blockLines_.push_back({blockPaths_.last(), line.left(eq).trimmed(), line.mid(eq + 1).trimmed()});
    return true;
}

// Runs in phases: create the opened objects, validate and store the assignments in order (a later
// duplicate overwrites an earlier one), force Camera Mode for cameras sent, apply layout and
// maximize, then redraw the affected viewports.
bool EngineProcess::applyBlock(const std::vector<Assignment>& block, const QStringList& opened) {
    bool ok = true;
    for (const QString& path : opened)
        if (!objects_.contains(path)) {
            // Top-level views go through createView so they get a visibility list of the current
            // domains.
            if (QStringUtils::getTypeFromPath(path) == "VIEW" && !path.mid(1).contains('/'))
                createView(QStringUtils::getNameFromPath(path), QString(), false);
            else
                objects_[path];
        }

    bool layoutSet = false, maximizedSet = false;
    std::vector<int> viewportViews;
    std::set<QString> viewsChanged, camerasSent;
    for (const Assignment& a : block) {
        // A rejected manager value (unknown layout, missing view) is skipped with continue and
        // never stored; every other assignment reaches the map below.
        if (a.path == kManager) {
            if (a.key == "Viewport Layout") {
                if (!layoutNames().contains(a.value)) {
                    Error("unknown viewport layout \"" + a.value + "\"");
                    ok = false;
                    continue;
                }
                layoutSet = true;
            } else if (a.key == "Maximized Viewport") {
                maximizedSet = true;
            } else {
                // Compiled once; the capture is the viewport digit 1 to 4.
                static const QRegularExpression viewKey("^Viewport ([1-4]) View$");
                const auto m = viewKey.match(a.key);
                if (m.hasMatch()) {
                    // Views opened earlier in this block already exist from the first phase, so
                    // they are accepted here.
                    if (!objects_.contains("/VIEW:" + a.value)) {
                        Error("no view \"" + a.value + "\"");
                        ok = false;
                        continue;
                    }
                    viewportViews.push_back(m.captured(1).toInt());
                }
            }
        }
        QString parent, last;
        QStringUtils::splitRelativePathName(a.path, parent, last);
        // A parameter set on a top-level view marks that view for a redraw.
        if (QStringUtils::getTypeFromPath(a.path) == "VIEW" && parent.isEmpty())
            viewsChanged.insert(QStringUtils::getNameFromPath(a.path));
        // "Send To Viewer" true on a view's CAMERA marks the camera of the parent view for
        // sending.
        if (last == "CAMERA" && QStringUtils::getTypeFromPath(parent) == "VIEW" && a.key == "Send To Viewer" &&
            QStringUtils::isTrue(a.value))
            camerasSent.insert(QStringUtils::getNameFromPath(parent));
        // Stored even for rejected-free manager keys, so Viewport Layout and Maximized Viewport
        // are read back from here below.
        objects_[a.path].params[a.key] = a.value;
    }
    // Set after the loop, so it wins over a Camera Mode assigned in the same block.
    for (const QString& v : camerasSent) objects_["/VIEW:" + v].params["Camera Mode"] = "User Specified";

    // Maximized Viewport is checked against the layout now stored, new or old: under "No Split" (1
    // shown) a 2 becomes -1, under "Horizontal And Vertical Split" (4 shown) a 4 stays; a
    // non-number becomes -1.
    if (layoutSet || maximizedSet) {
        Object& manager = objects_[kManager];
        bool number = false;
        int n = manager.params.value("Maximized Viewport").toInt(&number);
        // std::max turns an unknown stored layout (index -1) into index 0, i.e. "No Split".
        const int shown = kViewportsShown[std::max<int>(0, layoutNames().indexOf(manager.params["Viewport Layout"]))];
        if (!number || n < 1 || n > shown) n = -1;
        manager.params["Maximized Viewport"] = QString::number(n);
        // A new layout is sent with its maximize state; otherwise only the maximize state is
        // resent.
        if (layoutSet)
            applyLayout(manager.params["Viewport Layout"], n);
        else
            applyMaximized(n);
    }
    // Each viewport given a new view becomes the active one and gets its camera, in block order.
    for (int n : viewportViews) {
        activeViewport_ = n;
        applyViewToViewport(n, true);
    }
    // Changed views redraw in every viewport showing them, except those just redrawn above; their
    // camera goes too only when it was sent in this block.
    for (const QString& v : viewsChanged)
        for (int n : viewportsShowing(v))
            if (std::find(viewportViews.begin(), viewportViews.end(), n) == viewportViews.end())
                applyViewToViewport(n, camerasSent.count(v) > 0);
    // A camera sent without other changes to its view still reaches every viewport showing that
    // view.
    for (const QString& v : camerasSent)
        if (!viewsChanged.count(v))
            for (int n : viewportsShowing(v)) applyViewToViewport(n, true);
    return ok;
}

// ---- actions

bool EngineProcess::runAction(const QString& action) {
    // The verb is the first word; the rest is split at commas into "key=value" arguments and bare
    // words, of which only the first is kept. "setcamera viewport=2, camera=+Z" gives verb
    // "setcamera" and two arguments; "centerview 3" gives firstWord "3".
    const int blank = action.indexOf(QRegularExpression("\\s"));
    const QString verb = blank < 0 ? action : action.left(blank);
    const QString rest = blank < 0 ? QString() : action.mid(blank + 1).trimmed();
    QMap<QString, QString> args;
    QString firstWord;
    for (const QString& part : rest.split(',', Qt::SkipEmptyParts)) {
        const int eq = part.indexOf('=');
        if (eq < 0) {
            if (firstWord.isEmpty()) firstWord = part.trimmed();
        } else {
            args[part.left(eq).trimmed()] = part.mid(eq + 1).trimmed();
        }
    }
    if (verb == "setViewportView") return setViewportView(args, firstWord);
    // The object path is the first bare word and the view a "view=" path such as "/VIEW:A".
    if (verb == "show" || verb == "hide" || verb == "toggle") return setVisibility(verb, firstWord, args.value("view"));
    if (verb == "centerview" || verb == "setcamera") {
        bool number = false;
        // centerview takes its viewport as a bare word, setcamera as "viewport=".
        const int n = (verb == "centerview" ? firstWord : args.value("viewport")).toInt(&number);
        if (!number || n < 1 || n > 4) {
            Error("no viewport in \"" + action + "\"");
            return false;
        }
        // Set before posting: the jobs capture it and end by making it the viewer's current port
        // again.
        activeViewport_ = n;
        if (verb == "centerview") {
            // Without camera texts the job only fits the view, then reads the camera back into the
            // view's CAMERA object.
            fitAndRead(n, nullptr);
            return true;
        }
        const QString name = args.value("camera");
        float q[4];
        // Any name without a standard rotation is taken as a camera the viewer keeps under that
        // name.
        if (!StandardRotation(name, upAxis_, q)) {
            // A camera the viewer keeps under that name.
            const std::string saved = name.toStdString();
            const int active = activeViewport_;
            // Selects port n, asks for the saved camera, then selects the active port, which is n
            // here since it was set above.
            post([n, saved, active](LinkStream& link) {
                return link.BeginParameters() && link.WriteIntToken(Tok::VIEWER_PORT, n, false) &&
                       link.WriteStringToken(Tok::GUI_CAMERA, saved.c_str(), false) &&
                       link.WriteIntToken(Tok::VIEWER_PORT, active, false) && link.EndParameters();
            });
            return true;
        }
        // The seven texts follow the order applyViewToViewport sends: name, scale, default scale,
        // pivot, pan, quaternion, last field; scale 1 with pivot and pan at zero, then fitAndRead
        // centres the view and reads the result back.
        const std::string quaternion = QString::asprintf("%g %g %g %g", q[0], q[1], q[2], q[3]).toStdString();
        const std::string cameraName = name.toStdString();
        // t points into cameraName and quaternion; fitAndRead copies the texts into strings before
        // these locals end.
        const char* t[7] = {cameraName.c_str(), "1", "1", "0 0 0", "0 0", quaternion.c_str(), "not defined"};
        fitAndRead(n, t);
        return true;
    }
    Error("unknown action \"" + verb + "\"");
    return false;
}

// "set" puts an existing view in the viewport; "copy" and "shallow_copy" create the named view
// from the one the viewport shows now, "copy" also cloning its camera. The view is given as a path
// whose type must be VIEW.
bool EngineProcess::setViewportView(const QMap<QString, QString>& args, const QString&) {
    const QString cmd = args.value("cmd"), viewPath = args.value("view");
    bool number = false;
    const int n = args.value("viewport").toInt(&number);
    if (!number || n < 1 || n > 4 || QStringUtils::getTypeFromPath(viewPath) != "VIEW") {
        Error("setViewportView needs a view and a viewport 1 to 4");
        return false;
    }
    const QString name = QStringUtils::getNameFromPath(viewPath);
    const bool exists = objects_.contains("/VIEW:" + name);
    if (cmd == "set") {
        if (!exists) {
            Error("no view \"" + name + "\"");
            return false;
        }
    } else if (cmd == "copy" || cmd == "shallow_copy") {
        if (exists) {
            Error("a view \"" + name + "\" exists already");
            return false;
        }
        // The source is the viewport's current view, read before the manager entry changes below.
        createView(name, viewOf(n), cmd == "copy");
    } else {
        Error("setViewportView: unknown cmd \"" + cmd + "\"");
        return false;
    }
    // In every accepted case the viewport switches to the view, becomes active and gets its
    // camera.
    objects_[kManager].params[QString("Viewport %1 View").arg(n)] = name;
    activeViewport_ = n;
    applyViewToViewport(n, true);
    return true;
}

// The object path matches itself and every domain below it: "/DOMAIN:A" matches "/DOMAIN:A" and
// "/DOMAIN:A/x" but not "/DOMAIN:AB".
bool EngineProcess::setVisibility(const QString& verb, const QString& objectPath, const QString& viewPath) {
    const QString view = QStringUtils::getNameFromPath(viewPath);
    auto it = objects_.find("/VIEW:" + view);
    if (QStringUtils::getTypeFromPath(viewPath) != "VIEW" || it == objects_.end()) {
        Error(verb + ": no view \"" + viewPath + "\"");
        return false;
    }
    std::vector<QString> matching;
    for (const QString& o : sceneObjects())
        if (o == objectPath || o.startsWith(objectPath + "/")) matching.push_back(o);
    if (matching.empty()) {
        Error(verb + ": no object \"" + objectPath + "\"");
        return false;
    }
    std::set<QString> list = QStringSetUtils::qStringToQStringSet(it->params.value(kVisibility), ',');
    for (const QString& o : matching) {
        // toggle decides for each object by its own state, so in a mixed set the shown ones are
        // hidden and the hidden ones shown.
        const bool show = verb == "show" || (verb == "toggle" && !list.count(o));
        if (show)
            list.insert(o);
        else
            list.erase(o);
    }
    it->params[kVisibility] = QStringSetUtils::qStringSetToQString(list, ',');
    // Redraws the viewports showing the view without touching their cameras.
    for (int n : viewportsShowing(view)) applyViewToViewport(n, false);
    return true;
}

// ---- link commands

void EngineProcess::applyLayout(const QString& layoutName, int maximized) {
    // A new layout makes viewport 1 active; a valid maximized viewport then takes over as active
    // through applyMaximized.
    const int layout = engineLayoutOf(layoutName);
    activeViewport_ = 1;
    post([layout](LinkStream& link) { return link.WriteIntToken(Tok::VIEWER_LAYOUT, layout, true); });
    if (maximized > 0) applyMaximized(maximized);
}

// Always clears any maximized viewport first; with n > 0 it maximizes n and makes it active,
// otherwise it returns to the active port. Here n <= 0 means none.
void EngineProcess::applyMaximized(int n) {
    if (n > 0) activeViewport_ = n;
    const int active = activeViewport_;
    post([n, active](LinkStream& link) {
        bool ok = link.BeginParameters() && link.WriteIntToken(Tok::VIEWPORT_MAXIMIZE, 0, false);
        if (n > 0) ok = ok && link.WriteIntToken(Tok::VIEWER_PORT, n, false) && link.WriteIntToken(Tok::VIEWPORT_MAXIMIZE, 1, false);
        else ok = ok && link.WriteIntToken(Tok::VIEWER_PORT, active, false);
        return ok && link.EndParameters();
    });
}

// The view's Coord Transform picks the frame, with Cartesian for an unknown one. Every domain gets
// a copy in that frame, then every viewer name of every domain is added to or removed from
// viewport n: shown only when it belongs to the frame and its domain is in the view's visibility
// list. With camera, a stored camera that has a Scale is sent; otherwise the view is fitted.
void EngineProcess::applyViewToViewport(int n, bool camera) {
    const QString view = viewOf(n);
    QString frame = getParameter("/VIEW:" + view, "Coord Transform");
    if (!frameNames().contains(frame)) frame = "Cartesian";
    // The objects in the view's frame are shown; those in other frames
    // (and the highlights, which are Cartesian) are not.
    bool created = false;
    // showInFrame makes at most one copy per domain and frame, so the redraws of other viewports
    // at the end create copies only for frames not yet made, and the recursion stops once every
    // frame in use has its copies.
    for (const QString& o : sceneObjects()) {
        // Comparing the name counts before and after shows whether showInFrame sent a new graphic.
        const int before = int(objects_[o].viewerNames.size());
        showInFrame(o, frame);
        created = created || int(objects_[o].viewerNames.size()) != before;
    }
    std::vector<std::pair<std::string, bool>> shown;
    for (const QString& o : sceneObjects())
        for (const QString& name : objects_[o].viewerNames) {
            // In "3D Turbo", "A:DOMAIN:A:0:3D Turbo" is shown when A is visible, while
            // "A:DOMAIN:A:0:Cartesian" and its "_bbox" highlight are removed; in Cartesian both of
            // the latter count as in frame.
            const bool inFrame = name.endsWith(":" + frame) || (frame == "Cartesian" && name.endsWith("_bbox"));
            shown.emplace_back(name.toStdString(), inFrame && isVisibleIn(view, o));
        }
    // Anything but "Perspective", an unset Projection included, is sent as orthographic, matching
    // the default "Orthographic".
    const bool ortho = objects_["/VIEW:" + view].params.value("Projection") != "Perspective";
    std::vector<std::string> texts;
    bool fit = false;
    if (camera) {
        auto cam = objects_.find("/VIEW:" + view + "/CAMERA");
        // A camera without Scale, such as one never read back from the viewer, falls back to a
        // fit.
        if (cam != objects_.end() && cam->params.contains("Scale")) {
            const QMap<QString, QString>& p = cam->params;
            const QString scale = p.value("Scale");
            // Default Scale falls back to Scale, and a missing quaternion is sent as "not
            // defined".
            texts = {("VIEW:" + view).toStdString(), scale.toStdString(), p.value("Default Scale", scale).toStdString(),
                     Numbers(p.value("Pivot Point")), Numbers(p.value("Pan")),
                     p.contains("Rotation Quaternion") ? Numbers(p.value("Rotation Quaternion")) : "not defined",
                     "not defined"};
        } else {
            fit = true;
        }
    }
    const int active = activeViewport_;
    // Captures copies of everything it needs, since it runs later on the sender thread while
    // objects_ may change meanwhile.
    post([=](LinkStream& link) {
        bool ok = link.BeginParameters() && link.WriteIntToken(Tok::VIEWER_PORT, n, false);
        for (const auto& [name, visible] : shown)
            ok = ok && link.WriteStringToken(visible ? Tok::ADD_OBJECT : Tok::REMOVE_OBJECT, name.c_str(), false);
        ok = ok && link.WriteIntToken(Tok::VIEWPORT_ORTHO, ortho ? 1 : 0, false);
        if (!texts.empty()) {
            const char* t[7];
            for (int i = 0; i < 7; ++i) t[i] = texts[i].c_str();
            ok = ok && link.WriteCameraToken(t, false);
        }
        // Without a fit the active port is restored inside the parameter block; with one, the
        // block closes, the view is centred, and the port is restored after.
        if (!fit) return ok && link.WriteIntToken(Tok::VIEWER_PORT, active, false) && link.EndParameters();
        return ok && link.EndParameters() && link.SendCommand(Cmd::CENTER_VIEW) &&
               link.WriteIntToken(Tok::VIEWER_PORT, active, true);
    });
    // A new object joined every viewport: the others take it out again.
    if (created)
        for (int other = 1; other <= 4; ++other)
            if (other != n) applyViewToViewport(other, false);
}

// Sends the optional camera, centres the view, then reads the resulting camera back. The answer is
// handed to storeCamera through a queued call on this object's thread, so the sender thread never
// touches objects_. The seven texts are copied into strings, so the caller's pointers need live
// only until this returns.
void EngineProcess::fitAndRead(int n, const char* cameraTexts[7]) {
    std::vector<std::string> texts;
    if (cameraTexts)
        for (int i = 0; i < 7; ++i) texts.emplace_back(cameraTexts[i]);
    const int active = activeViewport_;
    post([this, n, texts, active](LinkStream& link) {
        bool ok = link.BeginParameters() && link.WriteIntToken(Tok::VIEWER_PORT, n, false);
        if (!texts.empty()) {
            const char* t[7];
            for (int i = 0; i < 7; ++i) t[i] = texts[i].c_str();
            ok = ok && link.WriteCameraToken(t, false);
        }
        ok = ok && link.EndParameters() && link.SendCommand(Cmd::CENTER_VIEW);
        Camera c;
        c.ok = ok && link.SendGetCamera("", c.scale, c.defScale, c.pivot, c.pan, c.quaternion);
        ok = c.ok && link.WriteIntToken(Tok::VIEWER_PORT, active, true);
        // Queued with this as context, storeCamera runs in this object's thread on a later turn of
        // its event loop.
        if (c.ok) QMetaObject::invokeMethod(this, [this, n, c] { storeCamera(n, c); }, Qt::QueuedConnection);
        return ok;
    });
}

// Does nothing when the viewport's view is gone. Otherwise it writes the camera with Send To
// Viewer "False", so applyBlock does not send it back, and marks the view "User Specified".
void EngineProcess::storeCamera(int viewport, const Camera& c) {
    const QString view = viewOf(viewport);
    if (!objects_.contains("/VIEW:" + view)) return;
    QMap<QString, QString>& p = objects_["/VIEW:" + view + "/CAMERA"].params;
    p["Option"] = "Pivot Point and Quaternion";
    p["Pivot Point"] = Join(c.pivot, 3);
    p["Scale"] = QString::asprintf("%g", c.scale);
    p["Default Scale"] = QString::asprintf("%g", c.defScale);
    p["Pan"] = Join(c.pan, 2);
    p["Rotation Quaternion"] = Join(c.quaternion, 4);
    p["Send To Viewer"] = "False";
    objects_["/VIEW:" + view].params["Camera Mode"] = "User Specified";
    emit stateChanged();
}

namespace {

// The edges of a mesh's bounding box in yellow.
engine::Mesh BoxOf(const engine::Mesh& mesh) {
    // Bounds come from every vertex. Corner c takes hi on axis a when bit a of c is set, e.g.
    // corner 5 (binary 101) is (hi x, lo y, hi z); each corner joins the corner with one more bit
    // set, giving 8 × 3 / 2 = 12 edges.
    engine::Mesh box;
    float lo[3], hi[3];
    // Starts from vertex 0, so the mesh needs at least one vertex; addMesh refuses an empty one
    // and showResultStep replaces only meshes that have vertices.
    for (int a = 0; a < 3; ++a) lo[a] = hi[a] = mesh.xyz[a];
    for (int i = 0; i < mesh.numVertices(); ++i)
        for (int a = 0; a < 3; ++a) {
            lo[a] = std::min(lo[a], mesh.xyz[3 * i + a]);
            hi[a] = std::max(hi[a], mesh.xyz[3 * i + a]);
        }
    for (int corner = 0; corner < 8; ++corner)
        for (int a = 0; a < 3; ++a) box.xyz.push_back(corner & (1 << a) ? hi[a] : lo[a]);
    for (int corner = 0; corner < 8; ++corner)
        for (int a = 0; a < 3; ++a)
            if (!(corner & (1 << a))) box.lines.insert(box.lines.end(), {corner, corner | (1 << a)});
    // All eight corners share value 0, so the whole box takes one colour from colourMap.
    box.values.assign(8, 0.0f);
    box.colourMap = {0.0f, 1.0f, 1.0f, 0.0f};
    return box;
}

}  // namespace

// Keeps a shared copy of the mesh and derives the domain's cylinder for toFrame: axis is the
// centre of the x-y bounds, meanRadius the mean x-y distance of the vertices from it. A ring of
// radius 2 around the origin gives axis (0, 0) and meanRadius 2.
void EngineProcess::setDomainMesh(Object& o, const engine::Mesh& mesh) {
    o.mesh = std::make_shared<const engine::Mesh>(mesh);
    float lo[2] = {mesh.xyz[0], mesh.xyz[1]}, hi[2] = {mesh.xyz[0], mesh.xyz[1]};
    for (int i = 0; i < mesh.numVertices(); ++i)
        for (int a = 0; a < 2; ++a) {
            lo[a] = std::min(lo[a], mesh.xyz[3 * i + a]);
            hi[a] = std::max(hi[a], mesh.xyz[3 * i + a]);
        }
    double sum = 0;
    for (int a = 0; a < 2; ++a) o.axis[a] = 0.5f * (lo[a] + hi[a]);
    for (int i = 0; i < mesh.numVertices(); ++i)
        sum += std::hypot(mesh.xyz[3 * i] - o.axis[0], mesh.xyz[3 * i + 1] - o.axis[1]);
    // Vertices all on the axis give sum 0 and a radius of 1, so toFrame never scales theta by
    // zero.
    o.meanRadius = sum > 0 ? float(sum / mesh.numVertices()) : 1.0f;
    o.params["Vertices"] = QString::number(mesh.numVertices());
    o.params["Faces"] = QString::number(mesh.numFaces);
}

bool EngineProcess::addMesh(const QString& domain, const engine::Mesh& mesh) {
    const QString path = "/DOMAIN:" + domain;
    // A ':' in the name would shift the ':' sections of the viewer names that replaceResultDomain
    // reads, and a '/' would add a level to the path; an existing domain or a mesh without
    // vertices is refused as well.
    if (domain.isEmpty() || domain.contains('/') || domain.contains(':') || objects_.contains(path) ||
        mesh.numVertices() == 0)
        return false;
    Object& o = objects_[path];
    o.viewerNames << viewerNameFor(domain) << highlightNameFor(domain);
    setDomainMesh(o, mesh);
    // The new domain joins the visibility list of every top-level view, so it starts visible
    // everywhere.
    for (auto it = objects_.begin(); it != objects_.end(); ++it)
        if (QStringUtils::getTypeFromPath(it.key()) == "VIEW" && !it.key().mid(1).contains('/')) {
            std::set<QString> list = QStringSetUtils::qStringToQStringSet(it->params.value(kVisibility), ',');
            list.insert(path);
            it->params[kVisibility] = QStringSetUtils::qStringSetToQString(list, ',');
        }

    // The highlight object: the edges of the bounding box in yellow, hidden
    // until the GUI shows it for a selection.
    const engine::Mesh box = BoxOf(mesh);
    // Surface and highlight are posted before the redraw below, and the link carries them in that
    // order.
    sendSurface(viewerNameFor(domain).toStdString(), mesh);
    const std::string boxName = highlightNameFor(domain).toStdString();
    post([boxName, box](LinkStream& link) {
        return link.SendStringCommand(Cmd::NEW_GRAPHIC, boxName.c_str()) && link.BeginLoadGraphic() &&
               engine::WriteGeometry(link, box) && link.EndLoadGraphic() && link.BeginParameters() &&
               link.WriteIntToken(Tok::DRAW_LINES, 1, false) && link.WriteIntToken(Tok::OBJECT_VISIBILITY, 0, false) &&
               link.EndParameters();
    });
    // Every viewport redraws; only those whose view has Camera Mode "Automatic" are refitted to
    // include the new domain.
    for (int n = 1; n <= 4; ++n) applyViewToViewport(n, getParameter("/VIEW:" + viewOf(n), "Camera Mode") == "Automatic");
    emit stateChanged();
    return true;
}

void EngineProcess::sendSurface(const std::string& name, const engine::Mesh& mesh) {
    // A mesh without colour values is light grey: faces without a colour
    // would take the background's.
    engine::Mesh surface = mesh;
    // Solid means no per-vertex, per-face or per-line values at all.
    const bool solid = surface.values.empty() && surface.faceValues.empty() && surface.lineValues.empty();
    // Only a solid mesh gets this map; a coloured one keeps its own.
    if (solid) surface.colourMap = {0.0f, 0.8f, 0.8f, 0.8f};
    post([name, surface, solid](LinkStream& link) {
        // The value 0 written as face and vertex colour below, read through the map set above.
        const float grey = 0.0f;
        // Lit with smooth shading: the viewer computes the vertex normals
        // from the face normals (creases kept) and its light follows the
        // camera.
        return link.SendStringCommand(Cmd::NEW_GRAPHIC, name.c_str()) && link.BeginLoadGraphic() &&
               engine::WriteGeometry(link, surface) &&
               (!solid || (link.WriteToken(Tok::FACE_COLOR) && link.WriteIntDataBlock(&grey, 1, 0) &&
                           link.WriteToken(Tok::VERTEX_COLOR) && link.WriteIntDataBlock(&grey, 1, 0))) &&
               link.EndLoadGraphic() && link.BeginParameters() && link.WriteIntToken(Tok::DRAW_FACES, 1, false) &&
               link.WriteIntToken(Tok::LIGHTING, 1, false) && link.WriteIntToken(Tok::DRAW_SMOOTH, 1, false) &&
               link.EndParameters();
    });
}

const QStringList& EngineProcess::frameNames() {
    // "Cartesian" is the domain's own graphic; the other three are made by showInFrame through
    // toFrame.
    static const QStringList names = {"Cartesian", "3D Turbo", "2D Blade-to-blade", "2D Meridional"};
    return names;
}

void EngineProcess::toFrame(const Object& o, const QString& frame, const float in[3], float out[3]) {
    // Unwraps around the domain's axis: theta is the angle from atan2 times meanRadius, an arc
    // length, and z is axial. With axis (0, 0), meanRadius 2 and point (0, 2, 5): angle π/2, theta
    // ≈ 3.14, r = 2, so "3D Turbo" gives (3.14, 5, 2), blade-to-blade (3.14, 5, 0) and meridional
    // (5, 2, 0).
    const float dx = in[0] - o.axis[0], dy = in[1] - o.axis[1];
    const float theta = o.meanRadius * std::atan2(dy, dx), r = std::hypot(dx, dy), axial = in[2];
    if (frame == "3D Turbo") {
        out[0] = theta, out[1] = axial, out[2] = r;
    } else if (frame == "2D Blade-to-blade") {
        out[0] = theta, out[1] = axial, out[2] = 0;
    } else if (frame == "2D Meridional") {
        out[0] = axial, out[1] = r, out[2] = 0;
    } else {
        std::copy(in, in + 3, out);
    }
}

bool EngineProcess::nearestNode(const QString& domainPath, const float point[3], int& index, float xyz[3],
                                const QString& frame) const {
    // Distances are measured in the given frame, but xyz returns the node's original coordinates
    // from the stored mesh.
    auto it = objects_.find(domainPath);
    if (it == objects_.end() || !it->mesh || it->mesh->xyz.empty()) return false;
    const std::vector<float>& n = it->mesh->xyz;
    double best = -1;
    // i + 2 < size skips a trailing partial triple.
    for (size_t i = 0; i + 2 < n.size(); i += 3) {
        float p[3];
        toFrame(*it, frame, &n[i], p);
        const double dx = p[0] - point[0], dy = p[1] - point[1], dz = p[2] - point[2];
        const double d = dx * dx + dy * dy + dz * dz;
        // Squared distances suffice for the comparison; strict < keeps the first node among
        // equals.
        if (best < 0 || d < best) {
            best = d;
            index = int(i / 3);
        }
    }
    std::copy(&n[3 * index], &n[3 * index] + 3, xyz);
    return true;
}

QString EngineProcess::showInFrame(const QString& domainPath, const QString& frame) {
    // Cartesian is never copied, an existing copy is reused, and without a stored mesh nothing is
    // sent; each case returns the name.
    Object& o = objects_[domainPath];
    const QString domain = QStringUtils::getNameFromPath(domainPath);
    const QString name = domain + ":DOMAIN:" + domain + ":0:" + frame;
    // Returning early on an existing name is what stops applyViewToViewport from sending the same
    // copy again.
    if (frame == "Cartesian" || o.viewerNames.contains(name) || !o.mesh) return name;
    engine::Mesh m = *o.mesh;
    for (size_t i = 0; i + 2 < m.xyz.size(); i += 3) toFrame(o, frame, &o.mesh->xyz[i], &m.xyz[i]);
    if (frame != "2D Meridional") {
        // Faces across the cut at theta = +-pi would span the whole frame.
        const float half = float(M_PI) * o.meanRadius;
        std::vector<int> kept;
        int faces = 0;
        // faceEntries holds, per face, its vertex count k followed by k vertex indices, so the
        // next face starts 1 + k entries on.
        for (size_t f = 0; f < m.faceEntries.size(); f += 1 + m.faceEntries[f]) {
            const int k = m.faceEntries[f];
            float lo = 0, hi = 0;
            for (int j = 0; j < k; ++j) {
                const float t = m.xyz[3 * m.faceEntries[f + 1 + j]];
                lo = j ? std::min(lo, t) : t;
                hi = j ? std::max(hi, t) : t;
            }
            // theta is the first coordinate in both frames that reach this check.
            if (hi - lo > half) continue;
            kept.insert(kept.end(), m.faceEntries.begin() + f, m.faceEntries.begin() + f + 1 + k);
            ++faces;
        }
        m.faceEntries.swap(kept);
        // numFaces is set to the faces kept.
        m.numFaces = faces;
    }
    o.viewerNames << name;
    sendSurface(name.toStdString(), m);
    return name;
}

bool EngineProcess::setColourMode(const QString& mode) {
    // The mode applies to files loaded afterwards, where loadFile colours the mesh with it.
    if (mode != "height" && mode != "distance" && mode != "none") return false;
    colourMode_ = mode;
    return true;
}

bool EngineProcess::loadFile(const QString& path, QString& why, QString* domain) {
    // Only the path is read here; the result files go to loadResult before the isFile test, since
    // such a result may be a folder.
    const QFileInfo file(path);
    if (!file.exists()) {
        why = "no such file";
        return false;
    }
    // Readers by extension: simulation results to theirs (an OpenFOAM case
    // is a folder), every other kind of file to the general model reader.
    if (engine::IsResultFile(path.toStdString())) return loadResult(path, why, domain);
    if (!file.isFile() || !file.isReadable()) {
        why = "not a readable file";
        return false;
    }
    engine::Mesh mesh;
    std::string reason;
    // Every non-result file needs modelReader_ set.
    if (!modelReader_) {
        why = "no reader for this kind of file";
        return false;
    }
    if (!modelReader_(path.toStdString(), mesh, reason)) {
        why = QString::fromStdString(reason);
        return false;
    }
    if (mesh.numVertices() == 0) {
        why = "the file holds no geometry";
        return false;
    }
    engine::ColourBy(colourMode_.toStdString(), mesh);
    // The base name with '/' and ':' replaced, as addMesh requires, or "model" when it is empty.
    QString name = file.completeBaseName().replace('/', '_').replace(':', '_');
    if (name.isEmpty()) name = "model";
    const QString base = name;
    // A taken name gets a suffix: "part" becomes "part_2", then "part_3" if that exists too.
    for (int k = 2; objects_.contains("/DOMAIN:" + name); ++k) name = base + QString("_%1").arg(k);
    if (!addMesh(name, mesh)) {
        why = "the mesh cannot be shown";
        return false;
    }
    if (domain) *domain = name;
    return true;
}

bool EngineProcess::readResult(const QString& path, int step, SurfaceSet& surfaces, QString& why) {
    // One read at a time: the window stays live while one runs, and an Open
    // or a step chosen meanwhile must not start a second.
    if (reading_) {
        why = "another result is still being read";
        return false;
    }
    // The guard is needed because wait.exec() below runs window events, and a handler may call
    // here again.
    reading_ = true;
    cancelRead_ = false;
    auto read = std::make_shared<std::vector<engine::Surface>>();
    std::string reason;
    const std::string file = path.toStdString();
    bool ok = false;
    // The read runs on a thread of its own (its reader is a child process);
    // this thread goes on with the window's events until it ends.
    QEventLoop wait;
    // Captures the locals by reference; join() below keeps them alive until the thread ends.
    std::thread reader([&] {
        // A set resultReader_ takes precedence; only engine::ReadResult gets the cancel flag.
        ok = resultReader_ ? resultReader_(file, *read, reason, step)
                           : engine::ReadResult(file, *read, reason, step, &cancelRead_);
        // Queued rather than direct, so a read that ends before exec() starts still leaves the
        // loop once exec() runs.
        QMetaObject::invokeMethod(&wait, "quit", Qt::QueuedConnection);
    });
    QTimer slow;
    slow.setSingleShot(true);
    connect(&slow, &QTimer::timeout, this, [this, path] { emit readTakesLong(path); });
    // readTakesLong fires only for a read still running after 500 ms; stop() below prevents a late
    // signal.
    slow.start(500);
    // A program that ends meanwhile leaves this loop at once: its read is
    // stopped rather than waited for.
    const QMetaObject::Connection quitting =
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, [this] { cancelRead_ = true; });
    wait.exec();
    // Covers a quit that began before the connection above was made.
    if (QCoreApplication::closingDown()) cancelRead_ = true;
    reader.join();
    disconnect(quitting);
    slow.stop();
    reading_ = false;
    // Emitted after reading_ is cleared, so a handler may start another read.
    emit readEnded();
    if (!ok) {
        why = QString::fromStdString(reason);
        return false;
    }
    // The caller gets the shared surfaces only on success; a failed read leaves its argument as it
    // was.
    surfaces = std::move(read);
    return true;
}

bool EngineProcess::buildResult(const SurfaceSet& surfaces, std::vector<engine::Mesh>& objects, QString& why) {
    // Colours with the current settings every time, so cached surfaces can be re-coloured without
    // reading the file again.
    std::string reason;
    if (!BuildColoured(*surfaces, colouring_, colouringSet_, resultOptions_, objects, reason)) {
        why = QString::fromStdString(reason);
        return false;
    }
    return true;
}

namespace {

// A result surface's own display settings, after those of a plain mesh.
bool StyleResultSurface(LinkStream& link, const std::string& viewerName, bool faces, bool lines) {
    // Selects the existing graphic by name and sets its drawing flags after sendSurface's
    // defaults.
    return link.SendStringCommand(Cmd::SELECT_GRAPHIC, viewerName.c_str()) && link.BeginParameters() &&
           link.WriteIntToken(Tok::DRAW_FACES, faces ? 1 : 0, false) &&
           link.WriteIntToken(Tok::DRAW_LINES, lines ? 1 : 0, false) && link.WriteIntToken(Tok::LIGHTING, 1, false) &&
           link.WriteIntToken(Tok::DRAW_SMOOTH, 1, false) && link.EndParameters();
}

}  // namespace

QString EngineProcess::addResultDomain(const engine::Mesh& object, const QString& path, bool series) {
    QString name = QString::fromStdString(object.name);
    // A block named after a numbered file of a series ("run_0003") is named
    // after the series ("run"): the same domain shows every step.
    if (series && name == QFileInfo(path).completeBaseName()) {
        QString stem = name;
        stem.remove(QRegularExpression("[_.-]?[0-9]+$"));
        if (!stem.isEmpty()) name = stem;
    }
    name.replace('/', '_').replace(':', '_');
    // Replacing comes first, so a name made only of those characters is not empty and is used as
    // replaced.
    if (name.isEmpty()) name = QFileInfo(path).completeBaseName();
    QString domain = name;
    for (int k = 2; objects_.contains("/DOMAIN:" + domain); ++k) domain = name + QString("_%1").arg(k);
    // addMesh refuses an empty mesh, among others; the empty result is then what callers record.
    if (!addMesh(domain, object)) return {};
    const std::string viewerName = viewerNameFor(domain).toStdString();
    const bool lines = !object.lines.empty(), faces = object.numFaces > 0;
    // Posted after addMesh's sendSurface, so these flags override the plain-mesh settings.
    post([viewerName, lines, faces](LinkStream& link) { return StyleResultSurface(link, viewerName, faces, lines); });
    // A volume block whose outer faces its patches draw is listed but shown
    // in no view, so that nothing is drawn twice; the user may show it.
    if (object.hidden)
        for (const QString& path : objects_.keys())
            if (path.startsWith("/VIEW:") && path.count('/') == 1) setVisibility("hide", "/DOMAIN:" + domain, path);
    return domain;
}

void EngineProcess::replaceResultDomain(const QString& domain, const engine::Mesh& object) {
    // The domain keeps its name and viewer names; only the geometry and the frame copies are sent
    // again.
    Object& o = objects_["/DOMAIN:" + domain];
    setDomainMesh(o, object);
    const std::string viewerName = viewerNameFor(domain).toStdString();
    const bool lines = !object.lines.empty(), faces = object.numFaces > 0;
    sendSurface(viewerName, object);
    post([viewerName, lines, faces](LinkStream& link) { return StyleResultSurface(link, viewerName, faces, lines); });
    // The highlight keeps its visibility; only its box follows the mesh.
    const engine::Mesh box = BoxOf(object);
    const std::string boxName = highlightNameFor(domain).toStdString();
    post([boxName, box](LinkStream& link) {
        return link.SendStringCommand(Cmd::NEW_GRAPHIC, boxName.c_str()) && link.BeginLoadGraphic() &&
               engine::WriteGeometry(link, box) && link.EndLoadGraphic();
    });
    // The copies in cylindrical frames are made again from the new mesh.
    const QStringList kept = {viewerNameFor(domain), highlightNameFor(domain)};
    // The frames of the current copies, e.g. "A:DOMAIN:A:0:3D Turbo" gives "3D Turbo" as the fifth
    // ':' section.
    QStringList frames;
    for (const QString& name : o.viewerNames)
        if (!kept.contains(name)) frames << name.section(':', 4);
    // Dropping the copies' names first keeps showInFrame from returning early, so it rebuilds each
    // copy from the new mesh.
    o.viewerNames = kept;
    for (const QString& frame : frames) showInFrame("/DOMAIN:" + domain, frame);
}

bool EngineProcess::loadResult(const QString& path, QString& why, QString* firstDomain) {
    // Reads every step at once (step -1), then colours the surfaces into displayable objects.
    SurfaceSet surfaces;
    std::vector<engine::Mesh> objects;
    if (!readResult(path, -1, surfaces, why)) return false;
    if (!buildResult(surfaces, objects, why)) {
        why = path + ": " + why;
        return false;
    }
    std::vector<std::string> labels;
    int current = 0;
    std::string reason;
    // A series whose steps cannot be listed still opens, as a single step.
    if (!engine::ResultSteps(path.toStdString(), labels, current, reason)) labels.clear();
    // More than one step label makes a series; a listing that fails counts as a single step.
    const bool series = labels.size() > 1;
    if (series) {
        // A new series replaces the previous series state: its path, labels, current step, domain
        // maps and step cache.
        seriesPath_ = path;
        steps_.clear();
        for (const std::string& l : labels) steps_ << QString::fromStdString(l);
        step_ = current;
        seriesDomains_.clear();
        seriesOrder_.clear();
        stepSurfaces_.clear();
        // The record of the series opened before stays, as its domains do,
        // but it no longer changes with the steps.
        for (ResultRecord& r : results_) r.series = false;
    }
    // The record keeps the surfaces so showResultStep can update the series record in place.
    ResultRecord record;
    record.path = path;
    record.series = series;
    record.surfaces = surfaces;
    for (const engine::Mesh& object : objects) {
        if (object.hasLabel) {
            // Labelled objects are sent as they are and become no domain.
            post([object](LinkStream& link) { return engine::SendObject(link, object); });
            continue;
        }
        const QString domain = addResultDomain(object, path, series);
        // A refused block still adds an empty entry here.
        record.domains << domain;
        if (domain.isEmpty()) continue;
        if (series) {
            // Blocks are remembered by name and by position; showResultStep tries the name first,
            // then the position.
            seriesDomains_[object.name] = domain;
            seriesOrder_ << domain;
        }
        if (firstDomain && firstDomain->isEmpty()) *firstDomain = domain;
    }
    results_.push_back(std::move(record));
    if (series) {
        // The surfaces read here are cached under the step ResultSteps reported as current.
        stepSurfaces_[step_] = surfaces;
        emit resultSeriesOpened();
    }
    return true;
}

bool EngineProcess::showResultStep(int step, QString& why) {
    // The step must index the labels of the open series.
    if (steps_.isEmpty() || step < 0 || step >= steps_.size()) {
        why = steps_.isEmpty() ? "no time series is open" : QString("no step %1 in the series").arg(step);
        return false;
    }
    // Each step is read at most once; later visits reuse the cached surfaces and only rebuild the
    // colouring.
    auto cached = stepSurfaces_.find(step);
    if (cached == stepSurfaces_.end()) {
        SurfaceSet surfaces;
        if (!readResult(seriesPath_, step, surfaces, why)) return false;
        cached = stepSurfaces_.emplace(step, std::move(surfaces)).first;
    }
    std::vector<engine::Mesh> objects;
    if (!buildResult(cached->second, objects, why)) {
        why = seriesPath_ + ": " + why;
        return false;
    }
    ResultRecord* record = nullptr;
    // The record of the open series is the last one with series set, since loadResult clears the
    // flag on earlier ones.
    for (ResultRecord& r : results_)
        if (r.series) record = &r;
    QStringList domains;
    int block = 0;
    for (const engine::Mesh& object : objects) {
        if (object.hasLabel) {
            // Labels are resent only when a legend is wanted or no colouring was chosen.
            if (colouring_.legend || !colouringSet_)
                post([object](LinkStream& link) { return engine::SendObject(link, object); });
            continue;
        }
        // A block is the same domain as before by its name; numbered files
        // name their one block after the file, so there the place in the
        // step's list of blocks tells, and the domain keeps its name.
        QString domain;
        // In a series of files "run_0001", "run_0002", each one block named after its file, the
        // names differ from step to step, so the name lookup fails and position 0 maps the block
        // to "run".
        const auto known = seriesDomains_.find(object.name);
        if (known != seriesDomains_.end())
            domain = *known;
        else if (block < seriesOrder_.size())
            domain = seriesOrder_[block];
        // Counts every block, matched or not, so positions stay aligned with seriesOrder_.
        ++block;
        // An existing domain gets the new mesh in place; otherwise, or for a mesh without
        // vertices, a new domain is tried, which addMesh refuses when the mesh is empty.
        if (!domain.isEmpty() && objects_.contains("/DOMAIN:" + domain) && object.numVertices() > 0) {
            replaceResultDomain(domain, object);
        } else {
            domain = addResultDomain(object, seriesPath_, true);
            if (!domain.isEmpty()) seriesDomains_[object.name] = domain;
        }
        domains << domain;
    }
    // Records what this step shows, so the record's domains follow the step.
    if (record) {
        record->surfaces = cached->second;
        record->domains = domains;
    }
    step_ = step;
    emit stateChanged();
    return true;
}

// The future is fulfilled on the sender thread when the job runs, or at once with a default Camera
// when there is no connection. Waiting on it from this object's thread is possible because the job
// needs no event loop here.
std::shared_future<EngineProcess::Camera> EngineProcess::requestCamera(const QString& savedName) {
    auto promise = std::make_shared<std::promise<Camera>>();
    std::shared_future<Camera> result = promise->get_future().share();
    const std::string name = savedName.toStdString();
    if (engineSide_ < 0) {
        promise->set_value(Camera{});
        return result;
    }
    // The shared promise lives in the job until it runs; if the destructor clears the queue first,
    // the promise is destroyed unset and the future reports std::future_error with broken_promise.
    post([promise, name](LinkStream& link) {
        Camera c;
        c.ok = link.SendGetCamera(name.c_str(), c.scale, c.defScale, c.pivot, c.pan, c.quaternion);
        promise->set_value(c);
        return c.ok;
    });
    return result;
}

std::shared_future<bool> EngineProcess::dumpState(const QString& path) {
    // Like requestCamera: fulfilled on the sender thread, or with false at once when there is no
    // connection.
    auto promise = std::make_shared<std::promise<bool>>();
    std::shared_future<bool> result = promise->get_future().share();
    const std::string file = path.toStdString();
    if (engineSide_ < 0) {
        promise->set_value(false);
        return result;
    }
    post([promise, file](LinkStream& link) {
        // The camera answer comes after the dump is written.
        Camera c;
        // The result is true only when both the dump command and the camera read succeed.
        const bool ok = link.SendStringCommand(Cmd::DUMP_STATE, file.c_str()) &&
                        link.SendGetCamera("", c.scale, c.defScale, c.pivot, c.pan, c.quaternion);
        promise->set_value(ok);
        return ok;
    });
    return result;
}
