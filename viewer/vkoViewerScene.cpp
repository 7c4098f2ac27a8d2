// Scene files (KVF), graphic data files, URL sources and the stand-alone
// choice of what to load at start.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "geometry/GeometryLoader.h"
#include "link/RecordFile.h"
#include "platform/LowLevelFile.h"
#include "platform/MessageSink.h"
#include "platform/UrlDownload.h"
#include "scene/GraphicData.h"
#include "scene/vkoGraphicObj.h"
#include "scene/vkoViewport.h"
#include "viewer/ViewerExports.h"
#include "viewer/vkoViewer.h"

namespace {

// The text a token-form data file starts with. ViewerLoadDataFile compares a file's first bytes,
// the text without its terminating zero, against it to choose between the token loader and the
// scene reader.
const char kTokenKey[] = "vkoTokenKey";
// Header line that marks a compressed object stream. ReadScene tests the first line against it,
// and WriteScene writes it only when the transfer buffer size is non-zero.
const char kCompressionMark[] = "-1";
// Written after the mark by WriteScene; ReadScene reads this line back without checking it.
const char kCompressionVersion[] = "11.0";
// A scene object whose name matches either entry through SameName is deleted again as soon as it
// has been read.
const char* const kLogoNames[] = {"KRV Logo", "TORVA Varnholt Logo"};

// A leading tab marks one of the viewer's own objects: ReadScene loads such an entry into a
// scratch object, and WriteScene leaves it out. An empty name is never internal.
bool IsInternalName(const std::string& name) { return !name.empty() && name[0] == '\t'; }

// Slides a window of the word's length over the text and compares each window through
// recordfile::SameName. A word longer than the text never matches.
bool ContainsNoCase(const std::string& text, const char* word) {
    const size_t n = std::strlen(word);
    for (size_t i = 0; i + n <= text.size(); ++i)
        if (recordfile::SameName(text.substr(i, n).c_str(), word)) return true;
    return false;
}

// Returns the part after the last '/', or the whole path when it has none; no other character
// counts as a separator.
std::string BaseName(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

// The link's read or write side lent to a file for one operation.
struct ReadSideLoan {
    // Saves the link's read handle, socket flag and compression buffer size, then points reads at
    // the file. The buffer size is left as it is here but restored on exit, so a reader may change
    // it during the loan.
    explicit ReadSideLoan(LinkStream& link, int fd)
        : link_(link), handle_(link.readHandle), isSocket_(link.readIsSocket), k_(link.compressBufferSize) {
        link.readHandle = fd;
        link.readIsSocket = false;
    }
    // Puts all three saved values back on every way out of the scope, including the early returns
    // inside ReadScene's reader.
    ~ReadSideLoan() {
        link_.readHandle = handle_;
        link_.readIsSocket = isSocket_;
        link_.compressBufferSize = k_;
    }
    // A copy would restore the saved values a second time, so copying is ruled out.
    ReadSideLoan(const ReadSideLoan&) = delete;
    ReadSideLoan& operator=(const ReadSideLoan&) = delete;

private:
    LinkStream& link_;
    // The link's state from before the loan, written back by the destructor.
    int handle_;
    bool isSocket_;
    int k_;
};

struct WriteSideLoan {
    // Lends the write side in the same way, and also saves the link's inLoadGraphic flag.
    // WriteScene sets the buffer size itself after taking the loan.
    explicit WriteSideLoan(LinkStream& link, int fd)
        : link_(link),
          handle_(link.writeHandle),
          isSocket_(link.writeIsSocket),
          k_(link.compressBufferSize),
          inLoad_(link.inLoadGraphic) {
        link.writeHandle = fd;
        link.writeIsSocket = false;
    }
    // Restores the handle, socket flag, buffer size and load flag whether the writes succeeded or
    // not.
    ~WriteSideLoan() {
        link_.writeHandle = handle_;
        link_.writeIsSocket = isSocket_;
        link_.compressBufferSize = k_;
        link_.inLoadGraphic = inLoad_;
    }
    WriteSideLoan(const WriteSideLoan&) = delete;
    WriteSideLoan& operator=(const WriteSideLoan&) = delete;

private:
    LinkStream& link_;
    int handle_;
    bool isSocket_;
    int k_;
    bool inLoad_;
};

// Reads exactly n bytes unless the file ends first; the count read.
size_t ReadUpTo(int fd, char* buffer, size_t n) {
    // A single read may return fewer bytes than asked, so reading loops until n bytes have
    // arrived. A zero or negative result stops it, and the caller compares the count with n to
    // detect a short file. Example: a 5-byte file asked for 11 bytes returns 5.
    size_t got = 0;
    while (got < n) {
        const ssize_t r = platform::FileRead(fd, buffer + got, n - got);
        if (r <= 0) break;
        got += size_t(r);
    }
    return got;
}

}  // namespace

// ---------------------------------------------------------------- reading

bool vkoViewer::ReadScene(int fd) {
    using namespace recordfile;
    // A negative descriptor reads nothing and leaves the drawing state untouched.
    if (fd < 0) return false;
    // Drawing is held off while objects are created one by one. The earlier state comes back after
    // the loan ends, whatever the outcome.
    const bool wasSuspended = SuspendDrawing(true);
    bool objectsRead = false, sectionRead = false;
    {
        // loadData pulls geometry through the link, so the link must read from this file for the
        // whole object list.
        ReadSideLoan loan(link, fd);
        char line[kLineSize];
        std::string key, value;
        // False when the file ends before the last object is complete.
        auto readObjects = [&]() -> bool {
            if (!ReadLine(fd, line, sizeof line)) return false;
            // Without the mark, the first line is already the count, and objects are read with a
            // buffer size of 0.
            if (std::strcmp(line, kCompressionMark) != 0) {
                link.compressBufferSize = 0;
            } else {
                if (!ReadLine(fd, line, sizeof line)) return false;  // the version, not checked
                if (!ReadLine(fd, line, sizeof line)) return false;
                const int k = std::atoi(line);
                // A negative size reads as 0, the same clamp WriteScene applies.
                link.compressBufferSize = k < 0 ? 0 : k;
                // Every line between the size and DONE is skipped.
                do {
                    if (!ReadLine(fd, line, sizeof line)) return false;
                } while (std::strcmp(line, "DONE") != 0);
                if (!ReadLine(fd, line, sizeof line)) return false;
            }
            // A count larger than the file costs nothing: the file ends first.
            const int count = std::atoi(line);
            for (int i = 0; i < count; ++i) {
                if (!ReadLine(fd, line, sizeof line)) return false;
                const std::string name = line;
                // The viewer's own objects are not taken from files: such an
                // entry goes into a throw-away object so the stream stays in step.
                std::unique_ptr<vkoGraphicObj> scratch;
                vkoGraphicObj* object = nullptr;
                if (IsInternalName(name)) {
                    scratch = std::make_unique<vkoGraphicObj>(this, nullptr);
                    object = scratch.get();
                } else {
                    // NewGraphic makes the new object current, so the pointer is taken from
                    // currentGraphic.
                    NewGraphic(name.c_str(), nullptr);
                    object = currentGraphic;
                }
                // Geometry comes before the property block because WriteScene writes each object
                // in that order.
                object->loadData(&link);

                // Lines before the opening OBJECT line are read and dropped. Only lines inside the
                // block reach restore, and the closing line ends the object. A file that ends
                // inside the block fails the whole read.
                bool inSection = false, closed = false;
                while (!closed) {
                    if (!ReadLine(fd, line, sizeof line)) return false;
                    const char* cursor = line;
                    bool hasValue = false, hasEquals = false;
                    const int kind = SplitLine(cursor, key, value, &hasValue, &hasEquals);
                    if (kind == kEmptyLine) continue;
                    // The writer puts " = " between key and value; the character
                    // before "=" is not part of the key.
                    if (hasEquals && !key.empty()) key.pop_back();
                    if (kind == kOpenLine && KeyMatches(key, "OBJECT")) {
                        inSection = true;
                    } else if (kind == kCloseLine && KeyMatches(key, "OBJECT")) {
                        closed = true;
                    } else if (inSection) {
                        // A key without a value is passed as null rather than as an empty text.
                        object->restore(key.c_str(), hasValue ? value.c_str() : nullptr);
                    }
                }
                // Only objects that were made current are checked. A scratch object never becomes
                // current, so DeleteCurGraphic would remove some other object.
                if (!scratch &&
                    (SameName(name.c_str(), kLogoNames[0]) || SameName(name.c_str(), kLogoNames[1])))
                    DeleteCurGraphic();
            }
            return true;
        };
        objectsRead = readObjects();
        // The viewer section is read only after every object is complete, so a truncated object
        // list leaves the viewer settings as they were.
        if (objectsRead) sectionRead = ReadViewerSection(fd);
    }
    // This runs after the loan's scope has closed, so the link is back on its own input before
    // drawing resumes.
    SuspendDrawing(wasSuspended);
    // On failure, the objects read so far stay in the scene, but the layout is not applied and
    // nothing is redrawn.
    if (!objectsRead) return false;
    ApplyLayout(viewportLayout);
    Redraw();
    // Returns true only when both the objects and the viewer section were read. A scene whose
    // viewer section fails is still laid out and drawn.
    return sectionRead;
}

void vkoViewer::LoadSceneSource(const char* path) {
    if (!path || !*path) return;
    std::string source = path;
    // A URL is first downloaded to a local cache file, and that file is read instead.
    if (platform::IsUrlSource(path)) {
        std::string cacheFile;
        std::string why;
        if (!platform::DownloadUrl(path, cacheFile, &why)) {
            // A failed download loads nothing.
            platform::ShowMessage(platform::MessageIcon::Error,
                                  std::string("ERROR in LoadSceneSource: cannot load ") + path + ": " + why + "\n");
            return;
        }
        source = cacheFile;
    }
    const int fd = platform::FileOpen(source.c_str(), platform::OpenMode::Read);
    // A file that cannot be opened is skipped without a message, unlike a failed download.
    // ReadScene's result is not passed on.
    if (fd < 0) return;
    ReadScene(fd);
    platform::FileClose(fd);
}

// ---------------------------------------------------------------- writing

bool vkoViewer::WriteScene(const char* path) {
    using namespace recordfile;
    if (!path || !*path) return false;
    // All output goes through ReplacingFile; the function succeeds only if every write succeeds
    // and Commit then succeeds.
    ReplacingFile file;
    const int fd = file.Open(path);
    if (fd < 0) return false;

    // The transfer buffer size defaults to 1024 and is overridden by COMPRESSBUFFERSIZE. A
    // negative or non-numeric value becomes 0, which writes no compression header.
    int k = 1024;
    if (const char* env = std::getenv("COMPRESSBUFFERSIZE")) k = std::atoi(env);
    if (k < 0) k = 0;
    // Debug writing also writes hidden objects. It is on when VIEWER_DEBUG is set or when the base
    // name contains "debug" as SameName compares it, for example "Scene_Debug.kvf".
    const bool debug = std::getenv("VIEWER_DEBUG") != nullptr || ContainsNoCase(BaseName(path), "debug");

    // Objects are written in objectsById's order. Internal objects are always left out; others are
    // written when shown, or always in debug mode.
    std::vector<vkoGraphicObj*> written;
    for (const auto& entry : objectsById) {
        vkoGraphicObj* object = entry.second;
        if (IsInternalName(object->objectname)) continue;
        if (debug || IsGraphicShown(object)) written.push_back(object);
    }

    bool ok = true;
    {
        WriteSideLoan loan(link, fd);
        // The file's transfers follow its own header, whatever the link uses.
        link.compressBufferSize = k;
        // With k at 0 no header is written, and ReadScene then takes the first line as the count.
        if (k != 0) {
            char size[32];
            std::snprintf(size, sizeof size, "%d", k);
            ok = WriteLine(fd, kCompressionMark) && WriteLine(fd, kCompressionVersion) && WriteLine(fd, size) &&
                 WriteLine(fd, "DONE");
        }
        char count[32];
        std::snprintf(count, sizeof count, "%d", int(written.size()));
        // The count is written before any object, so it covers every selected object even if
        // writing stops midway.
        ok = ok && WriteLine(fd, count);
        for (vkoGraphicObj* object : written) {
            if (!ok) break;
            // Each object is written in the order ReadScene reads it: name, geometry through the
            // link when the object has data, EndLoadGraphic, then the property block between the
            // OBJECT lines. The chain stops at the first step that fails.
            ok = WriteLine(fd, object->objectname.c_str()) && (!object->data || GeometryLoader::SaveData(*object->data, link)) &&
                 link.EndLoadGraphic() && WriteLine(fd, "++ OBJECT") && object->save(fd, false) &&
                 WriteLine(fd, "-- OBJECT");
        }
        ok = ok && WriteViewerSection(fd);
        if (!ok) file.NoteFailure(errno);  // the failed write's reason, before anything else runs
    }
    // Commit runs only when every write succeeded, and its result becomes the function's result.
    return ok && file.Commit();
}

// ---------------------------------------------------------------- loading entry points

int ViewerLoadDataFile(vkoViewer* viewer, const char* path, int mode, int flag) {
    // Returns nonzero on success. A null viewer or an empty path loads nothing.
    if (!viewer || !path || !*path) return false;
    // Mode -1 sniffs the file. A file starting with the token key text is token data (mode 1), any
    // other is a scene (mode 0), and a file shorter than the key fails.
    if (mode == -1) {
        const int fd = platform::FileOpen(path, platform::OpenMode::Read);
        if (fd < 0) return false;
        // sizeof counts the key's terminating zero, so one byte less is read and compared.
        char head[sizeof kTokenKey - 1];
        const size_t got = ReadUpTo(fd, head, sizeof head);
        platform::FileClose(fd);
        if (got < sizeof head) return false;
        mode = std::memcmp(head, kTokenKey, sizeof head) == 0 ? 1 : 0;
    }

    // Token data becomes a new object named by the path. It is read through the link's read side,
    // then added to each of viewports 1 to 4 that can be made current.
    if (mode != 0) {
        const int fd = platform::FileOpen(path, platform::OpenMode::Read);
        if (fd < 0) return false;
        viewer->NewGraphic(path, nullptr);
        {
            // The link's own read side (a live connection) comes back afterwards.
            ReadSideLoan loan(viewer->link, fd);
            viewer->LoadCurGraphic();
        }
        platform::FileClose(fd);
        // The current viewport's number is remembered so that switching viewports in the loop does
        // not change which one is current afterwards.
        const int remembered = viewer->ViewportNumber(nullptr);
        for (int n = 1; n <= 4; ++n)
            if (viewer->SetCurrentViewportByNumber(n)) viewer->AddGraphicToViewports(path, nullptr);
        viewer->SetCurrentViewportByNumber(remembered);
        return true;
    }

    // Scene mode. A nonzero flag then asks for a text dump of the scene and ends the process.
    viewer->LoadSceneSource(path);
    if (!flag) return true;
    // Example: "scene.kvf" dumps to "scene.kvf.txt". If that file cannot be opened, the dump goes
    // to standard output.
    const std::string dumpName = std::string(path) + ".txt";
    FILE* out = std::fopen(dumpName.c_str(), "w");
    viewer->WriteTextDump(out ? out : stdout);
    if (out) std::fclose(out);
    std::fflush(stdout);
    // The process ends through the exit hook (tests replace it).
    const vkoViewer::ExitHook hook = vkoViewer::SetExitHook(nullptr);
    vkoViewer::SetExitHook(hook);
    if (hook)
        hook(0);
    else
        std::exit(0);
    // Reached only when an installed exit hook returns.
    return true;
}

// Tries the sources in this order: the event dump replay, a named scene, viewer.kvf, then numbered
// test files.
bool vkoViewer::OpenStartFile(const char* name, bool replay, bool dump) {
    if (replay) {
        // Replay needs both the dump and its key file, and the dump itself is read as a scene.
        if (!platform::FileExists("viewerEvent.dmp") || !platform::FileExists("viewerEvent.key")) return false;
        return ViewerLoadDataFile(this, "viewerEvent.dmp", 0, false) != 0;
    }
    if (name && *name) return ViewerLoadDataFile(this, name, 0, dump) != 0;  // always a scene
    // Without a name, viewer.kvf in the working directory is loaded as a scene when it exists.
    if (platform::FileExists("viewer.kvf")) return ViewerLoadDataFile(this, "viewer.kvf", 0, dump) != 0;
    // Loads test1.dat, test2.dat and so on as token data until one is missing. A missing test1.dat
    // is an error, while a gap later ends the list with success. Example: with only test1.dat and
    // test2.dat present, test3.dat fails to open and true is returned.
    for (int n = 1;; ++n) {
        char file[32];
        std::snprintf(file, sizeof file, "test%d.dat", n);
        const int fd = platform::FileOpen(file, platform::OpenMode::Read);
        if (fd < 0) {
            if (n > 1) return true;
            char text[96];
            std::snprintf(text, sizeof text, "Error opening file '%s'.\n", file);
            platform::ShowMessage(platform::MessageIcon::Error, text);
            return false;
        }
        // The probe's descriptor is closed before ViewerLoadDataFile opens the same file again.
        platform::FileClose(fd);
        // A test file that fails to load stops the sequence with false.
        if (!ViewerLoadDataFile(this, file, 1, false)) return false;
    }
}
