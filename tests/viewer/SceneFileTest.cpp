// Scene files: write and read back with every kind of item, compression
// headers, what is written, damaged files, graphic data files, the start
// files of a stand-alone viewer, the dump and URL sources.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "TestSupport.h"
#include "geometry/GeometryLoader.h"
#include "link/LinkStream.h"
#include "platform/MessageSink.h"
#include "platform/UrlDownload.h"
#include "scene/GraphicData.h"
#include "scene/Transform.h"
#include "scene/vkoGraphicObj.h"
#include "scene/vkoViewport.h"
#include "viewer/ViewerExports.h"
#include "viewer/ViewerStart.h"
#include "viewer/krvViewer.h"
#include "viewer/vkoViewer.h"

namespace {

// Owns the viewer's widget through box, so the widget is deleted when the helper leaves scope; v
// is only borrowed and stays null when CreateViewer fails, which every test checks before use. The
// default arguments are "prog -n"; tests pass other command lines to reach other start-up choices.
struct Viewer {
    std::unique_ptr<krvViewer> box;
    vkoViewer* v = nullptr;
    explicit Viewer(const std::string& args = "prog -n") {
        v = CreateViewer(nullptr, true, true, args.c_str());
        if (v) box.reset(v->Widget());
    }
    vkoViewer* operator->() const { return v; }
};

// Switches the working directory for one scope and back in the destructor, so relative names such
// as "test1.dat" resolve inside the scratch directory. If getcwd fails the saved directory is ".",
// and the restore then stays where it is.
struct InDirectory {
    std::string old;
    explicit InDirectory(const std::string& dir) {
        char buffer[4096];
        old = getcwd(buffer, sizeof buffer) ? buffer : ".";
        EXPECT_EQ(chdir(dir.c_str()), 0);
    }
    ~InDirectory() { (void)chdir(old.c_str()); }
};

// Sets the variable, or removes it when value is null, for one scope. The destructor always
// removes it rather than restoring an earlier value, so a variable set before the test is gone
// afterwards.
struct EnvSetting {
    std::string name;
    explicit EnvSetting(const char* n, const char* value) : name(n) {
        if (value)
            setenv(n, value, 1);
        else
            unsetenv(n);
    }
    ~EnvSetting() { unsetenv(name.c_str()); }
};

// Reads the whole file as raw bytes; a file that cannot be opened gives an empty string.
std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Writes text byte for byte over any earlier contents; the temporary stream closes at the end of
// the statement, so the file is complete before the next line reads it.
void Spit(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Returns at most n lines, fewer when the text runs out; each line loses its '\n' but keeps any
// '\r'.
std::vector<std::string> FirstLines(const std::string& text, size_t n) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (lines.size() < n && std::getline(in, line)) lines.push_back(line);
    return lines;
}

// Graphic data files with every kind of item: mesh with colours, label,
// 2D lines and texts, image and texture, generated shapes, extrusion, backdrop.
const char* const kItemFiles[] = {"mesh",        "label",   "texts_overlay", "texture_image",
                                  "object_cube", "extrude", "fixed_backdrop"};

// Copies each corpus file into dir with a ".dat" suffix and loads it; the loaded object is named
// by that full path, so the returned paths double as names for FindGraphic. They come back in
// kItemFiles order, so names[0] is the mesh.
std::vector<std::string> LoadItemFiles(vkoViewer* v, const std::string& dir) {
    std::vector<std::string> names;
    for (const char* item : kItemFiles) {
        const std::string path = dir + "/" + item + ".dat";
        std::filesystem::copy_file(testsupport::SourcePath(std::string("fuzz/corpus/loader/") + item), path,
                                   std::filesystem::copy_options::overwrite_existing);
        EXPECT_TRUE(ViewerLoadDataFile(v, path.c_str(), -1, 0)) << item;
        names.push_back(path);
    }
    return names;
}

// The object's geometry as the writer puts it on a stream.
std::string DataBytes(const vkoGraphicObj* object) {
    // Returns empty when there is no object or no data, so two missing meshes compare equal. The
    // bytes go to an anonymous in-memory file with compressBufferSize 0; the size comes from
    // seeking to the end, then pread reads from offset 0 without needing the position moved back.
    if (!object || !object->data) return std::string();
    const int fd = memfd_create("data", 0);
    LinkStream out;
    out.writeHandle = fd;
    out.compressBufferSize = 0;
    EXPECT_TRUE(GeometryLoader::SaveData(*object->data, out));
    const off_t size = lseek(fd, 0, SEEK_END);
    std::string bytes(size_t(size), '\0');
    EXPECT_EQ(pread(fd, bytes.data(), bytes.size(), 0), size);
    close(fd);
    return bytes;
}

// Writes the viewer's state with mode 2 to path and returns the text, so two viewers' states can
// be compared as strings.
std::string SectionText(vkoViewer* viewer, const std::string& path) {
    EXPECT_TRUE(viewer->WriteState(2, path.c_str()));
    return Slurp(path);
}

// A file that cannot be opened is handed on as descriptor -1, and ReadScene's result decides the
// outcome.
bool ReadSceneFile(vkoViewer* viewer, const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY);
    const bool ok = viewer->ReadScene(fd);
    close(fd);
    return ok;
}

// Names starting with a tab are left out, like the "\tFRAMERATE" entry of the hand-made file
// below, so only objects a test created or loaded are counted; an empty name counts.
int UserObjects(vkoViewer* v) {
    int n = 0;
    for (const auto& entry : v->objectsById)
        if (entry.second->objectname.empty() || entry.second->objectname[0] != '\t') ++n;
    return n;
}

// Each case writes the same scene under a different COMPRESSBUFFERSIZE and checks its first lines.
// Unset gives "-1", "11.0", "1024", "DONE", then 7, the count of the seven item files; "16" puts
// 16 where 1024 was; "0" drops those four lines, so the file opens with the count and the first
// object's name. A fresh viewer reads each file back and must match object text, geometry bytes
// and state.
TEST(SceneFile, EveryItemKindRoundTripsCompressedOrNot) {
    const std::string dir = testsupport::ScratchDir("scene_roundtrip");
    Viewer a;
    ASSERT_TRUE(a.v);
    const std::vector<std::string> names = LoadItemFiles(a.v, dir);
    vkoGraphicObj* mesh = a->FindGraphic(names[0].c_str());
    ASSERT_NE(mesh, nullptr);
    mesh->setProperty(10, 4.0f);  // lineWidth
    mesh->setPlacementTranslation(std::vector<float>{1, 2, 3}.data());
    // Moves viewport 2 away from its default values so the state comparison below has something to
    // carry.
    a->viewports[2]->view->ModifyValues(1, 0.25f, 0.5f, 0, 0);
    a->ApplyLayout(2);

    struct Case {
        const char* k;
        std::vector<std::string> head;
    };
    const Case cases[] = {
        {nullptr, {"-1", "11.0", "1024", "DONE", "7"}},
        {"0", {"7", names[0]}},
        {"16", {"-1", "11.0", "16", "DONE", "7"}},
    };
    for (const Case& c : cases) {
        EnvSetting k("COMPRESSBUFFERSIZE", c.k);
        const std::string path = dir + "/scene.kvf";
        ASSERT_TRUE(a->WriteScene(path.c_str())) << (c.k ? c.k : "default");
        EXPECT_EQ(FirstLines(Slurp(path), c.head.size()), c.head);

        // A new viewer per case, so each read starts from an empty scene rather than from the
        // previous case's objects.
        Viewer b;
        ASSERT_TRUE(b.v);
        EXPECT_TRUE(ReadSceneFile(b.v, path));
        EXPECT_EQ(UserObjects(b.v), int(names.size()));
        for (const std::string& name : names) {
            vkoGraphicObj* from = a->FindGraphic(name.c_str());
            vkoGraphicObj* to = b->FindGraphic(name.c_str());
            ASSERT_NE(to, nullptr) << name;
            EXPECT_EQ(to->saveText(true), from->saveText(true)) << name;
            EXPECT_EQ(DataBytes(to), DataBytes(from)) << name;
        }
        EXPECT_EQ(SectionText(b.v, dir + "/b.state"), SectionText(a.v, dir + "/a.state"));
        // The link got its own settings back.
        EXPECT_EQ(b->link.readHandle, -1);
        EXPECT_EQ(a->link.writeHandle, -1);
    }
}

// One object stays shown, one is taken out of every viewport, and one gets property 0 set to 0.
// Only the shown one is written, unless the file name contains "debug" in any letter case or
// VIEWER_DEBUG is set, when all 3 are. No case writes a frame-rate or watermark entry.
TEST(SceneFile, OnlyShownObjectsUnlessDebugOutput) {
    const std::string dir = testsupport::ScratchDir("scene_debug");
    Viewer a;
    ASSERT_TRUE(a.v);
    a->NewGraphic("shown");
    a->NewGraphic("unlisted");
    a->RemoveGraphicFromViewports("unlisted");
    a->NewGraphic("hidden");
    a->FindGraphic("hidden")->setProperty(0, 0.0f);
    struct Case {
        const char* file;
        const char* env;
        const char* count;
    };
    const Case cases[] = {
        {"plain.kvf", nullptr, "1"},
        {"my-DeBuG-scene.kvf", nullptr, "3"},
        {"plain.kvf", "1", "3"},
    };
    for (const Case& c : cases) {
        EnvSetting debug("VIEWER_DEBUG", c.env);
        const std::string path = dir + "/" + c.file;
        ASSERT_TRUE(a->WriteScene(path.c_str()));
        const std::string text = Slurp(path);
        // The fifth line is the object count, after the four header lines of the default setting.
        EXPECT_EQ(FirstLines(text, 5)[4], c.count) << c.file;
        EXPECT_EQ(text.find("FRAMERATE"), std::string::npos);
        EXPECT_EQ(text.find("WATERMARK"), std::string::npos);
    }
}

// The two logo-named objects are not written, so the reader finds only "keep".
TEST(SceneFile, LogoObjectsAreDroppedAndInternalNamesIgnored) {
    const std::string dir = testsupport::ScratchDir("scene_logo");
    Viewer a;
    ASSERT_TRUE(a.v);
    for (const char* name : {"krv LOGO", "Torva VARNHOLT logo", "keep"}) a->NewGraphic(name);
    const std::string path = dir + "/logo.kvf";
    ASSERT_TRUE(a->WriteScene(path.c_str()));
    Viewer b;
    ASSERT_TRUE(b.v);
    EXPECT_TRUE(ReadSceneFile(b.v, path));
    EXPECT_EQ(b->FindGraphic("krv LOGO"), nullptr);
    EXPECT_EQ(b->FindGraphic("Torva VARNHOLT logo"), nullptr);
    EXPECT_NE(b->FindGraphic("keep"), nullptr);

    // A hand-made file: an entry for the viewer's own frame-rate object
    // leaves it alone, and a key written without the blank before "="
    // loses its last character (and so is not recognised).
    const std::string made = dir + "/made.kvf";
    {
        // The file starts in the form without header lines: count 2, then a tab-named entry
        // matching the viewer's frame-rate object, DONE and its section, then "free" with its own
        // section. Its "lineWidth= 3" lacks the blank and must leave lineWidth at 1, while
        // "pointSize = 7" ended by "\r\n" must still read as 7.
        Spit(made, "2\n\tFRAMERATE\n");
        const int fd = open(made.c_str(), O_WRONLY | O_APPEND);
        LinkStream out;
        out.writeHandle = fd;
        // A short write fails the test at once instead of leaving a file with a hole.
        auto text = [&](const char* t) { ASSERT_EQ(write(fd, t, strlen(t)), ssize_t(strlen(t))); };
        ASSERT_TRUE(out.WriteToken(LinkStream::Tok::DONE));
        text("++ OBJECT\n\tvisibility = On\n-- OBJECT\nfree\n");
        ASSERT_TRUE(out.WriteToken(LinkStream::Tok::DONE));
        text("++ OBJECT\n\tlineWidth= 3\n\tpointSize = 7\r\n-- OBJECT\n");
        close(fd);
    }
    Viewer c;
    ASSERT_TRUE(c.v);
    EXPECT_FALSE(ReadSceneFile(c.v, made));  // no viewer section
    vkoGraphicObj* free = c->FindGraphic("free");
    ASSERT_NE(free, nullptr);
    EXPECT_EQ(free->lineWidth, 1);
    EXPECT_FLOAT_EQ(free->pointSize, 7.0f);
    // The section's "visibility = On" must not have turned the frame-rate object on.
    EXPECT_FALSE(c->frameRateGraphic->visibility);
}

TEST(SceneFile, DamagedFilesLoadWhatTheyCan) {
    const std::string dir = testsupport::ScratchDir("scene_damaged");
    Viewer a;
    ASSERT_TRUE(a.v);
    const std::vector<std::string> names = LoadItemFiles(a.v, dir);
    const std::string path = dir + "/full.kvf";
    ASSERT_TRUE(a->WriteScene(path.c_str()));
    const std::string full = Slurp(path);

    std::vector<std::string> damaged;
    // Prefixes at evenly spaced cuts starting with the empty file: for a 2300-byte file the step
    // is 2300/23+1 = 101, giving cuts 0, 101, ..., 2222.
    for (size_t cut = 0; cut < full.size(); cut += full.size() / 23 + 1) damaged.push_back(full.substr(0, cut));
    // From offset 5 on, one byte is XORed with 0x5A and a newline is written at half that offset,
    // about 17 copies in all.
    for (size_t at = 5; at < full.size(); at += full.size() / 17 + 1) {
        std::string changed = full;
        changed[at] = char(changed[at] ^ 0x5A);
        changed[at / 2] = '\n';
        damaged.push_back(changed);
    }
    std::string lying = full;
    // The first "\n7\n" is the count line after DONE in the default header; the copy claims
    // 2000000000 objects.
    lying.replace(lying.find("\n7\n"), 3, "\n2000000000\n");
    damaged.push_back(lying);
    damaged.push_back(full.substr(0, full.find("DONE")) + "DONE\n-5\n");

    platform::MessageRecorder quiet;
    Viewer b;
    ASSERT_TRUE(b.v);
    // Each read may fail but must leave the link's read handle closed and its buffer size as the
    // writer's viewer has it.
    for (size_t i = 0; i < damaged.size(); ++i) {
        Spit(dir + "/bad.kvf", damaged[i]);
        ReadSceneFile(b.v, dir + "/bad.kvf");
        EXPECT_EQ(b->link.readHandle, -1) << i;
        EXPECT_EQ(b->link.compressBufferSize, a->link.compressBufferSize) << i;
    }
    // Whatever came before, a whole file still loads.
    EXPECT_TRUE(ReadSceneFile(b.v, path));
    for (const std::string& name : names) EXPECT_NE(b->FindGraphic(name.c_str()), nullptr) << name;
}

TEST(DataFile, DetectedByItsKeyAndShownEverywhere) {
    const std::string dir = testsupport::ScratchDir("scene_datafile");
    Viewer a;
    ASSERT_TRUE(a.v);
    const std::string path = dir + "/part.dat";
    std::filesystem::copy_file(testsupport::SourcePath("fuzz/corpus/loader/mesh"), path);
    // Viewport numbers start at 1: number 2 makes viewports[1] current, and the load must keep it
    // so.
    a->SetCurrentViewportByNumber(2);
    // A live link's read side survives a data file load.
    a->link.readHandle = 1234;
    a->link.readIsSocket = true;
    EXPECT_TRUE(ViewerLoadDataFile(a.v, path.c_str(), -1, 0));
    EXPECT_EQ(a->link.readHandle, 1234);
    EXPECT_TRUE(a->link.readIsSocket);
    // Both link values go back to their idle settings right after the check.
    a->link.readHandle = -1;
    a->link.readIsSocket = false;
    vkoGraphicObj* object = a->FindGraphic(path.c_str());
    ASSERT_NE(object, nullptr);
    EXPECT_TRUE(object->dataLoaded);
    for (vkoViewport* vp : a->viewports) EXPECT_TRUE(vp->hasObject(object));
    EXPECT_EQ(a->currentViewport, a->viewports[1]);

    // A file holding only "vkoToken" is refused, and a missing file is refused with -1 or 1 as
    // third argument without creating an object.
    Spit(dir + "/short", "vkoToken");
    EXPECT_FALSE(ViewerLoadDataFile(a.v, (dir + "/short").c_str(), -1, 0));
    EXPECT_FALSE(ViewerLoadDataFile(a.v, (dir + "/missing").c_str(), -1, 0));
    EXPECT_FALSE(ViewerLoadDataFile(a.v, (dir + "/missing").c_str(), 1, 0));
    EXPECT_EQ(a->FindGraphic((dir + "/missing").c_str()), nullptr);
}

// Receives the status the viewer would exit with, so a start that ends the program can be checked
// inside the test; -1 means no exit happened.
int g_exitStatus = -1;
void RecordExit(int status) { g_exitStatus = status; }

// The scene path has a blank, so it is quoted on the command line. The -d start writes path +
// ".txt" and exits with 0 while the viewer is being built, so the hook is set only around the
// constructor and the earlier one restored straight after. rfind(..., 0) == 0 checks that the dump
// begins with the viewer summary.
TEST(StartFiles, DumpWritesTheTextNextToTheSceneAndEnds) {
    const std::string dir = testsupport::ScratchDir("scene_dump");
    const std::string path = dir + "/my scene.kvf";
    {
        Viewer a;
        ASSERT_TRUE(a.v);
        a->NewGraphic("dumped object");
        ASSERT_TRUE(a->WriteScene(path.c_str()));
    }
    vkoViewer::ExitHook previous = vkoViewer::SetExitHook(&RecordExit);
    g_exitStatus = -1;
    Viewer d("prog -d \"" + path + "\"");
    vkoViewer::SetExitHook(previous);
    ASSERT_TRUE(d.v);
    EXPECT_EQ(g_exitStatus, 0);
    const std::string dump = Slurp(path + ".txt");
    EXPECT_EQ(dump.rfind(" Viewer:\n    Number of Graphic Objects: 1\n", 0), 0u) << dump;
    EXPECT_NE(dump.find("objectname: dumped object"), std::string::npos);
}

// Without test1.dat, "-t" creates no viewer and reports the missing file; with both test files it
// loads each into every viewport.
TEST(StartFiles, ChoiceOfWhatToLoad) {
    const std::string dir = testsupport::ScratchDir("scene_start");
    InDirectory in(dir);
    {
        platform::MessageRecorder recorder;
        Viewer none("prog -n -t");
        EXPECT_EQ(none.v, nullptr);
        EXPECT_TRUE(recorder.contains("Error opening file 'test1.dat'.\n"));
    }
    std::filesystem::copy_file(testsupport::SourcePath("fuzz/corpus/loader/mesh"), "test1.dat");
    std::filesystem::copy_file(testsupport::SourcePath("fuzz/corpus/loader/label"), "test2.dat");
    {
        Viewer two("prog -n -t");
        ASSERT_TRUE(two.v);
        EXPECT_EQ(UserObjects(two.v), 2);
        for (const char* name : {"test1.dat", "test2.dat"}) {
            vkoGraphicObj* object = two->FindGraphic(name);
            ASSERT_NE(object, nullptr) << name;
            for (vkoViewport* vp : two->viewports) EXPECT_TRUE(vp->hasObject(object)) << name;
        }
        // The test files leave the viewports so only "from viewer.kvf" is written; a later "-t"
        // start prefers viewer.kvf and has one user object.
        two->NewGraphic("from viewer.kvf");
        for (vkoViewport* vp : two->viewports) {
            vp->removeObject("test1.dat");
            vp->removeObject("test2.dat");
        }
        ASSERT_TRUE(two->WriteScene("viewer.kvf"));
        ASSERT_TRUE(two->WriteScene("named.kvf"));
    }
    {
        Viewer kvf("prog -n -t");  // "viewer.kvf" comes before the test files
        ASSERT_TRUE(kvf.v);
        EXPECT_EQ(UserObjects(kvf.v), 1);
        EXPECT_NE(kvf->FindGraphic("from viewer.kvf"), nullptr);
    }
    {
        Viewer named("prog -n named.kvf");
        ASSERT_TRUE(named.v);
        EXPECT_NE(named->FindGraphic("from viewer.kvf"), nullptr);
    }
    {
        Viewer replay("prog -n -e");  // no event files
        EXPECT_EQ(replay.v, nullptr);
    }
    // "-e" needs viewerEvent.dmp and viewerEvent.key; an empty key and the scene as the dump are
    // enough to load it.
    std::filesystem::copy_file("named.kvf", "viewerEvent.dmp");
    Spit("viewerEvent.key", "");
    Viewer replay("prog -n -e");
    ASSERT_TRUE(replay.v);
    EXPECT_NE(replay->FindGraphic("from viewer.kvf"), nullptr);
}

// The bytes of a scene file holding one object of the given name.
std::string OneObjectScene(const std::string& path, const char* name) {
    Viewer a;
    if (!a.v) return std::string();
    a->NewGraphic(name);
    if (!a->WriteScene(path.c_str())) return std::string();
    return Slurp(path);
}

// 70000 filler bytes, then the marker, then the scene. The offset found is 70020, 20 bytes past
// the filler's end; loading from it must leave drawingSuspended as it was, and a missing program
// file gives false.
TEST(StartFiles, SceneAppendedToTheProgramFile) {
    const std::string dir = testsupport::ScratchDir("scene_appended");
    const std::string scene = OneObjectScene(dir + "/s.kvf", "appended object");
    ASSERT_FALSE(scene.empty());
    const std::string program = dir + "/prog";
    Spit(program, std::string(70000, '\x7f') + viewerstart::AppendedSceneMarkerForTools() + scene);
    const long long offset = viewerstart::FindAppendedScene(program.c_str());
    ASSERT_EQ(offset, 70020);
    Viewer b;
    ASSERT_TRUE(b.v);
    const bool suspended = b->drawingSuspended;
    EXPECT_TRUE(viewerstart::LoadAppendedScene(*b.v, program, offset));
    EXPECT_EQ(b->drawingSuspended, suspended);
    EXPECT_NE(b->FindGraphic("appended object"), nullptr);
    EXPECT_FALSE(viewerstart::LoadAppendedScene(*b.v, dir + "/missing", 0));
}

// A one-shot HTTP server on loopback.
class TinyHttpServer {
public:
    // Binding the zeroed port lets the system choose a free loopback port, read back with
    // getsockname. The thread starts last, once socket and port are set. At most one connection is
    // answered, so a redirect needs a second server for its target.
    explicit TinyHttpServer(std::string response) : response_(std::move(response)) {
        listen_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listen_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(listen_, 1);
        socklen_t length = sizeof address;
        getsockname(listen_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { Serve(); });
    }
    // Joining waits for Serve: after one answered connection, or after 20 seconds without a
    // client.
    ~TinyHttpServer() {
        thread_.join();
        close(listen_);
    }
    std::string Url(const std::string& file) const {
        return "http://127.0.0.1:" + std::to_string(port_) + "/" + file;
    }
    const std::string& request() const { return request_; }  // read after the download

private:
    // Waits up to 20 s for a client, then reads until the blank line ending the header or 64 KiB,
    // each read waiting at most 10 s. Whatever was asked, the fixed response is sent in full;
    // MSG_NOSIGNAL makes a closed peer a send error instead of SIGPIPE.
    void Serve() {
        pollfd p{listen_, POLLIN, 0};
        if (poll(&p, 1, 20000) != 1) return;
        const int c = accept(listen_, nullptr, nullptr);
        if (c < 0) return;
        char buffer[4096];
        while (request_.find("\r\n\r\n") == std::string::npos && request_.size() < 65536) {
            pollfd q{c, POLLIN, 0};
            if (poll(&q, 1, 10000) != 1) break;
            const ssize_t n = recv(c, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            request_.append(buffer, size_t(n));
            if (request_.rfind("GET ", 0) != 0) break;  // not HTTP (a TLS hello): answer at once
        }
        size_t sent = 0;
        while (sent < response_.size()) {
            const ssize_t n = send(c, response_.data() + sent, response_.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) break;
            sent += size_t(n);
        }
        close(c);
    }
    std::string response_;
    // Raw request bytes, appended only by the serving thread.
    std::string request_;
    int listen_ = -1;
    int port_ = 0;
    std::thread thread_;
};

// claimedLength may differ from the body's size: the full size with half the body makes the client
// see a transfer cut short.
std::string HttpResponse(const std::string& status, const std::string& body, size_t claimedLength) {
    return "HTTP/1.0 " + status + "\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
           std::to_string(claimedLength) + "\r\n\r\n" + body;
}

TEST(UrlSource, HttpAndFileUrlsLoadThroughTheCache) {
    const std::string dir = testsupport::ScratchDir("scene_url");
    EnvSetting cache("XDG_CACHE_HOME", (dir + "/cache").c_str());
    EnvSetting direct("no_proxy", "127.0.0.1,localhost");
    const std::string scene = OneObjectScene(dir + "/remote.kvf", "remote object");
    ASSERT_FALSE(scene.empty());
    {
        TinyHttpServer server(HttpResponse("200 OK", scene, scene.size()));
        const std::string url = server.Url("remote.kvf");
        Viewer b;
        ASSERT_TRUE(b.v);
        EXPECT_TRUE(ViewerLoadDataFile(b.v, url.c_str(), 0, 0));
        EXPECT_NE(b->FindGraphic("remote object"), nullptr);
        EXPECT_NE(server.request().find("User-Agent: TORVA KRV Viewer\r\n"), std::string::npos) << server.request();
        const std::string cached = platform::UrlCacheFile(url);
        EXPECT_EQ(cached.rfind(dir + "/cache/", 0), 0u);
        EXPECT_EQ(std::filesystem::path(cached).extension(), ".kvf");
        EXPECT_EQ(Slurp(cached), scene);
    }
    {
        Viewer c;
        ASSERT_TRUE(c.v);
        c->LoadSceneSource(("FILE://" + dir + "/remote.kvf").c_str());
        EXPECT_NE(c->FindGraphic("remote object"), nullptr);
    }
}

// A site that moved answers with a redirect, to http or to https; the
// download follows it.  No https server runs here: the redirect to one is
// seen followed by the transfer's own error text (a TLS handshake with a
// plain HTTP server), which the user is shown.
TEST(UrlSource, RedirectsAreFollowedAndFailuresSaidAloud) {
    const std::string dir = testsupport::ScratchDir("scene_url_redirect");
    EnvSetting cache("XDG_CACHE_HOME", (dir + "/cache").c_str());
    EnvSetting direct("no_proxy", "127.0.0.1,localhost");
    const std::string scene = OneObjectScene(dir + "/moved.kvf", "moved object");
    ASSERT_FALSE(scene.empty());
    auto redirect = [](const char* status, const std::string& to) {
        return "HTTP/1.0 " + std::string(status) + "\r\nLocation: " + to + "\r\nContent-Length: 0\r\n\r\n";
    };
    for (const char* status : {"301 Moved Permanently", "302 Found"}) {
        SCOPED_TRACE(status);
        // The target is built first so its URL can go into the redirect.
        TinyHttpServer target(HttpResponse("200 OK", scene, scene.size()));
        TinyHttpServer moved(redirect(status, target.Url("moved.kvf")));
        Viewer b;
        ASSERT_TRUE(b.v);
        platform::MessageRecorder messages;
        b->LoadSceneSource(moved.Url("old.kvf").c_str());
        EXPECT_NE(b->FindGraphic("moved object"), nullptr);
        EXPECT_TRUE(messages.entries().empty());
    }

    // To https, and an https URL given directly: the transfer reaches TLS.
    for (bool viaRedirect : {true, false}) {
        SCOPED_TRACE(viaRedirect ? "redirected" : "direct");
        TinyHttpServer plain(HttpResponse("200 OK", scene, scene.size()));
        std::string https = plain.Url("moved.kvf");
        // Turns the leading "http" of the plain server's URL into "https"; that server gets a TLS
        // hello, answers with HTTP at once, and the handshake fails.
        https.replace(0, 4, "https");
        std::unique_ptr<TinyHttpServer> moved;
        if (viaRedirect) moved = std::make_unique<TinyHttpServer>(redirect("301 Moved Permanently", https));
        const std::string url = viaRedirect ? moved->Url("old.kvf") : https;
        Viewer b;
        ASSERT_TRUE(b.v);
        platform::MessageRecorder messages;
        b->LoadSceneSource(url.c_str());
        EXPECT_EQ(UserObjects(b.v), 0);
        ASSERT_EQ(messages.entries().size(), 1u);
        const std::string text = messages.entries()[0].text;
        // The message names the URL asked for, which in the redirect case is the http address, not
        // the https target.
        EXPECT_EQ(text.rfind("ERROR in LoadSceneSource: cannot load " + url + ": ", 0), 0u) << text;
        EXPECT_TRUE(text.find("SSL") != std::string::npos || text.find("TLS") != std::string::npos) << text;
        EXPECT_EQ(text.find("not supported"), std::string::npos) << text;
    }
}

// A 404 with a body and a 200 whose Content-Length promises the whole scene but sends half must
// both load nothing and leave no cache file. Afterwards each entry still in the viewer's cache
// subdirectory counts as a failure.
TEST(UrlSource, FailedDownloadLoadsNothing) {
    const std::string dir = testsupport::ScratchDir("scene_url_fail");
    EnvSetting cache("XDG_CACHE_HOME", (dir + "/cache").c_str());
    EnvSetting direct("no_proxy", "127.0.0.1,localhost");
    const std::string scene = OneObjectScene(dir + "/remote.kvf", "remote object");
    ASSERT_FALSE(scene.empty());
    struct Case {
        const char* what;
        std::string response;
    };
    const Case cases[] = {
        {"not found", HttpResponse("404 Not Found", scene, scene.size())},
        {"cut short", HttpResponse("200 OK", scene.substr(0, scene.size() / 2), scene.size())},
    };
    for (const Case& c : cases) {
        TinyHttpServer server(c.response);
        const std::string url = server.Url("remote.kvf");
        Viewer b;
        ASSERT_TRUE(b.v);
        b->LoadSceneSource(url.c_str());
        EXPECT_EQ(b->FindGraphic("remote object"), nullptr) << c.what;
        EXPECT_FALSE(std::filesystem::exists(platform::UrlCacheFile(url))) << c.what;
    }
    Viewer b;
    b->LoadSceneSource(("file://" + dir + "/no-such.kvf").c_str());
    EXPECT_EQ(UserObjects(b.v), 0);
    // Nothing half-written is left in the cache.
    for (const auto& entry : std::filesystem::directory_iterator(dir + "/cache/torva-krv-viewer"))
        ADD_FAILURE() << entry.path();
}

}  // namespace
