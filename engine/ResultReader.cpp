// The isolated read of result files: the engine program re-executed in its
// reading mode, under a memory limit and a time-out, hands back its
// surfaces (SurfaceStream) in a file in memory, mapped once it has ended.
// Started with posix_spawn, not a bare fork, because the GUI that calls
// this runs several threads; a single-threaded engine forks (RunChild).
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/ResultScene.h"
#include "engine/FilePaths.h"
#include "engine/SurfaceStream.h"

extern char** environ;

namespace engine {

namespace {

std::string FileName(const std::string& path) {
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    const size_t slash = p.find_last_of('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

// Files of one data set each, which a run writes as numbered files.
bool NumberedKind(const std::string& ext) {
    static const char* const kinds[] = {".vtu", ".vtp", ".vts", ".vtr", ".vti", ".pvtu", ".pvtp",
                                        ".pvts", ".pvtr", ".pvti", ".vtm", ".vtk"};
    return std::find(std::begin(kinds), std::end(kinds), ext) != std::end(kinds);
}

bool IsFoamCase(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
           stat((path + "/system/controlDict").c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The numbered series the named file belongs to (the same name around a
// run of digits), its files in their numbers' order; empty when the name
// has no number.
std::vector<std::string> SeriesFiles(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash);
    const std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = file.find_last_of('.');
    size_t end = dot == std::string::npos ? file.size() : dot, begin = end;
    while (begin > 0 && std::isdigit(static_cast<unsigned char>(file[begin - 1]))) --begin;
    if (begin == end) return {};
    const std::string prefix = file.substr(0, begin), suffix = file.substr(end);
    std::vector<std::pair<unsigned long long, std::string>> members;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(dir, error)) {
        const std::string name = entry.path().filename().string();
        if (name.size() <= prefix.size() + suffix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
            continue;
        const std::string digits = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
        if (digits.size() > 18 || digits.find_first_not_of("0123456789") != std::string::npos) continue;
        members.emplace_back(std::stoull(digits), entry.path().string());
    }
    std::sort(members.begin(), members.end());
    std::vector<std::string> files;
    for (auto& m : members) files.push_back(std::move(m.second));
    return files;
}

// The engine program that reads in a child: ENGINE_PROGRAM, else "engine"
// next to the calling program, else in the bin folder beside the library
// holding this code (a host application linked to the installed library).
std::string ReaderProgram() {
    if (const char* named = std::getenv("ENGINE_PROGRAM"); named && *named) return named;
    auto folderOf = [](const std::string& file) {
        const size_t slash = file.find_last_of('/');
        return slash == std::string::npos ? std::string(".") : file.substr(0, slash);
    };
    std::vector<std::string> candidates;
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n > 0) {
        self[n] = '\0';
        candidates.push_back(folderOf(self) + "/engine");
    }
    Dl_info module;
    if (dladdr(reinterpret_cast<void*>(&ReaderProgram), &module) && module.dli_fname)
        candidates.push_back(folderOf(module.dli_fname) + "/../bin/engine");
    for (const std::string& c : candidates)
        if (access(c.c_str(), X_OK) == 0) return c;
    return candidates.empty() ? "engine" : candidates.front();
}

// The reader's memory limit in MB: ENGINE_MEMORY_MB, else half of the
// machine's memory.
long MemoryLimitMb() {
    if (const char* text = std::getenv("ENGINE_MEMORY_MB"); text && *text) {
        const long mb = std::atol(text);
        if (mb > 0) return mb;
    }
    const long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0) return 4096;
    return std::max(256L, long((double(pages) * double(pageSize)) / (2.0 * 1024 * 1024)));
}

// The reader's time-out in seconds: ENGINE_TIMEOUT, else ten minutes.
double TimeoutSeconds() {
    if (const char* text = std::getenv("ENGINE_TIMEOUT"); text && *text) {
        const double s = std::atof(text);
        if (s > 0 && std::isfinite(s)) return s;
    }
    return 600;
}

double Now() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// The environment of the child.  Under AddressSanitizer an address-space
// limit cannot work (the shadow alone reserves terabytes): the sanitizer's
// own limits take its place, and it leaves crashes to the system so that
// the engine sees the signal.
std::vector<std::string> ChildEnvironment(long memoryMb) {
    std::vector<std::string> env;
    std::string asan;
    for (char** e = environ; *e; ++e) {
        if (std::strncmp(*e, "ASAN_OPTIONS=", 13) == 0)
            asan = *e + 13;
        else
            env.emplace_back(*e);
    }
#if defined(__SANITIZE_ADDRESS__)
    const std::string mb = std::to_string(memoryMb);
    if (!asan.empty()) asan += ':';
    asan += "malloc_limit_mb=" + mb + ":hard_rss_limit_mb=" + mb +
            ":handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_abort=0:detect_leaks=0";
#else
    (void)memoryMb;
#endif
    if (!asan.empty()) env.push_back("ASAN_OPTIONS=" + asan);
    return env;
}

bool SaysOutOfMemory(const std::string& text) {
    for (const char* sign : {"out of memory", "allocation-size-too-big", "malloc_limit_mb", "rss limit",
                             "requested allocation size", "allocator is trying to allocate"})
        if (text.find(sign) != std::string::npos) return true;
    return false;
}

int processesSet = 0;
int (*forkedReader)(int, char**) = nullptr;

// Whether this process runs one thread only: then a forked copy of it may
// read (no other thread can hold a lock the copy would wait for forever).
bool OneThread() {
    std::error_code error;
    int threads = 0;
    for (auto it = std::filesystem::directory_iterator("/proc/self/task", error);
         !error && it != std::filesystem::directory_iterator() && threads < 2; it.increment(error))
        ++threads;
    return !error && threads == 1;
}

// How many processes read a result: as set, else ENGINE_PROCESSES, else one.
int ReadingProcesses() {
    if (processesSet > 0) return processesSet;
    if (const char* text = std::getenv("ENGINE_PROCESSES"); text && *text) return std::clamp(std::atoi(text), 1, 4096);
    return 1;
}

// What a reading child handed back, mapped: hundreds of MB for a large
// result, read where they lie instead of being copied out first.
class Mapped {
public:
    Mapped() = default;
    Mapped(const Mapped&) = delete;
    Mapped& operator=(const Mapped&) = delete;
    ~Mapped() {
        if (data_) munmap(data_, size_);
    }
    // The whole file behind fd; false when it cannot be mapped (an empty
    // file maps as nothing, which is no failure).
    bool map(int fd) {
        struct stat st;
        if (fd < 0 || fstat(fd, &st) != 0 || st.st_size < 0) return false;
        if (st.st_size == 0) return true;
        void* p = mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
        if (p == MAP_FAILED) return false;
        data_ = static_cast<char*>(p);
        size_ = size_t(st.st_size);
        return true;
    }
    const char* data() const { return data_; }
    size_t size() const { return size_; }

private:
    char* data_ = nullptr;
    size_t size_ = 0;
};

// A file of its own for what the first process of a parallel read hands
// back (the launcher passes no descriptors to its processes).
struct GatherFile {
    std::string path;
    GatherFile() {
        const char* dir = std::getenv("TMPDIR");
        std::string name = std::string(dir && *dir ? dir : "/tmp") + "/engine-gather-XXXXXX";
        const int fd = mkstemp(name.data());
        if (fd >= 0) {
            close(fd);
            path = name;
        }
    }
    ~GatherFile() {
        if (!path.empty()) unlink(path.c_str());
    }
    bool read(Mapped& bytes) const {
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        const bool ok = bytes.map(fd);
        if (fd >= 0) close(fd);
        return ok;
    }
};

// Runs the reading child on path; the stream it hands back in contents,
// or false with the one-line reason (the path not yet named).  With more
// than one process the child is the launcher (mpirun) starting the engine
// that many times, each reading its share in a reading child of its own,
// the first putting the shares together.
bool RunChild(const std::vector<std::string>& words, StreamContents& contents, std::string& why,
              int processes = 1, const std::atomic<bool>* cancel = nullptr) {
    const std::string program = ReaderProgram();
    if (access(program.c_str(), X_OK) != 0) {
        why = "the reader program " + program + " cannot be run (set ENGINE_PROGRAM)";
        return false;
    }
    const long memoryMb = MemoryLimitMb();
    const double timeout = TimeoutSeconds();
    std::vector<std::string> args{program, "--reader-child", std::to_string(memoryMb)};
    GatherFile gathered;
    if (processes > 1) {
        if (gathered.path.empty()) {
            why = std::string("cannot make the file a parallel read hands back: ") + std::strerror(errno);
            return false;
        }
        args = {"mpirun", "--oversubscribe", "-np", std::to_string(processes), program, "--reader-gather",
                gathered.path};
        // The launcher refuses root unless told that it is meant.
        if (geteuid() == 0) args.insert(args.begin() + 1, "--allow-run-as-root");
    }
    args.insert(args.end(), words.begin(), words.end());
    const std::vector<std::string> env = ChildEnvironment(memoryMb);
    std::vector<char*> argv, envp;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    // The child writes its stream into a file in memory, which is mapped
    // here once it has ended: nothing passes through a pipe's buffer or is
    // copied out of it.
    const int stream = memfd_create("engine-result", MFD_CLOEXEC);
    int messages[2];
    if (stream < 0 || pipe2(messages, O_CLOEXEC) != 0) {
        why = std::string("cannot start the reader: ") + std::strerror(errno);
        if (stream >= 0) close(stream);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, messages[1], 1);
    posix_spawn_file_actions_adddup2(&actions, messages[1], 2);
    posix_spawn_file_actions_adddup2(&actions, stream, 3);
    pid_t pid = -1;
    int spawned = 0;
#if !defined(__SANITIZE_ADDRESS__)
    // A program of one thread that has the reader in itself forks: the
    // copy has every library loaded already, where a new program would
    // load them all again.  (Under the sanitizer the limits go in the new
    // program's environment, so it is always started.)
    const bool fork = processes == 1 && forkedReader && OneThread();
#else
    const bool fork = false;
#endif
    if (fork) {
        // The copy starts out as large as this process (its mappings and
        // whatever it holds); the limit is on what the read adds.
        long pages = 0;
        if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
            std::fclose(statm);
        }
        args[2] = std::to_string(memoryMb + pages * (sysconf(_SC_PAGESIZE) / 1024) / 1024);
        argv[2] = const_cast<char*>(args[2].c_str());
        // Nothing waiting in our buffers may come out of the copy too.
        std::fflush(nullptr);
        pid = ::fork();
        if (pid == 0) {
            // As the started program has them: no input, messages on 1 and
            // 2, the stream on 3.  No exit handler of ours runs here.
            const int none = open("/dev/null", O_RDONLY);
            if (none < 0 || dup2(none, 0) < 0 || dup2(messages[1], 1) < 0 || dup2(messages[1], 2) < 0 ||
                dup2(stream, 3) < 0)
                _exit(127);
            for (int fd : {none, stream, messages[0], messages[1]})
                if (fd > 3) close(fd);
            _exit(forkedReader(int(argv.size()) - 3, argv.data() + 2));
        }
        if (pid < 0) spawned = errno;
    } else {
        spawned = processes > 1 ? posix_spawnp(&pid, args[0].c_str(), &actions, nullptr, argv.data(), envp.data())
                                : posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    }
    posix_spawn_file_actions_destroy(&actions);
    close(messages[1]);
    if (spawned != 0) {
        close(stream);
        close(messages[0]);
        why = "cannot start the reader " + program + ": " + std::strerror(spawned);
        return false;
    }

    // Its messages are drained until the child closes them (it ends) or
    // its time is up.
    std::string text;
    const size_t kTextKept = 1 << 16;
    const double deadline = Now() + timeout;
    bool timedOut = false, cancelled = false;
    pollfd said{messages[0], POLLIN, 0};
    std::vector<char> chunk(1 << 16);
    while (said.fd >= 0) {
        const double left = deadline - Now();
        if (left <= 0 || (cancel && cancel->load())) {
            timedOut = left <= 0;
            cancelled = !timedOut;
            break;
        }
        // A tenth of a second at most between looks at the cancel flag.
        const int n = poll(&said, 1, int(std::min(left * 1000.0 + 1, cancel ? 100.0 : 1000.0)));
        if (n < 0 && errno != EINTR) break;
        if (n <= 0 || !(said.revents & (POLLIN | POLLHUP | POLLERR))) continue;
        const ssize_t got = read(said.fd, chunk.data(), chunk.size());
        if (got > 0 && text.size() < kTextKept)
            text.append(chunk.data(), std::min(size_t(got), kTextKept - text.size()));
        if (got == 0 || (got < 0 && errno != EINTR)) {
            close(said.fd);
            said.fd = -1;
        }
    }
    if (timedOut || cancelled) {
        // The launcher is asked first, so that it ends the processes it
        // started; whatever is still running a moment later is killed.
        kill(pid, processes > 1 ? SIGTERM : SIGKILL);
        for (int i = 0; processes > 1 && i < 50 && waitpid(pid, nullptr, WNOHANG) == 0; ++i) usleep(40000);
        kill(pid, SIGKILL);
    }
    if (said.fd >= 0) close(said.fd);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    Mapped bytes;
    if (!timedOut && !cancelled) {
        if (processes > 1)
            gathered.read(bytes);
        else
            bytes.map(stream);
    }
    close(stream);
    if (cancelled) {
        why = "the read was cancelled";
        return false;
    }

    if (timedOut) {
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%g", timeout);
        why = std::string("the reader did not finish within ") + seconds + " s (time-out) and was stopped";
        return false;
    }
    if ((WIFEXITED(status) && WEXITSTATUS(status) == kReaderMemoryExit) || SaysOutOfMemory(text)) {
        why = kReaderMemoryMessage;
        return false;
    }
    if (WIFSIGNALED(status)) {
        why = "the reader failed (signal " + std::to_string(WTERMSIG(status)) + ")";
        return false;
    }
    std::string damage;
    if (!ParseSurfaceStream(bytes.data(), bytes.size(), contents, damage)) {
        why = WIFEXITED(status) && WEXITSTATUS(status) != 0
                  ? "the reader failed (exit status " + std::to_string(WEXITSTATUS(status)) + ")"
                  : damage;
        return false;
    }
    if (contents.failed) {
        why = contents.failure;
        for (char& c : why)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
        return false;
    }
    return true;
}

}  // namespace

bool IsResultFile(const std::string& path) {
    static const char* const kExtensions[] = {
        ".vtu",  ".vtp",  ".vts", ".vtr",    ".vti",  ".pvtu", ".pvtp", ".pvts", ".pvtr", ".pvti",
        ".vtm",  ".vtmb", ".pvd", ".vtk",    ".series", ".case", ".encas", ".cgns", ".cas",
        ".foam", ".openfoam", ".exo", ".ex2", ".exii", ".e"};
    const std::string ext = Extension(path);
    if (!ext.empty() && std::find(std::begin(kExtensions), std::end(kExtensions), ext) != std::end(kExtensions))
        return true;
    return IsFoamCase(path);
}

namespace {

// The child's words for reading the result named (a numbered file's step
// is its neighbour, read as the named one).
bool SurfaceWords(const std::string& named, int step, std::vector<std::string>& words, std::string& path,
                  std::string& why) {
    path = named;
    int childStep = step;
    if (step >= 0 && NumberedKind(Extension(named))) {
        // A numbered file's steps are its neighbours; each keeps the name
        // of the file named, so that a step replaces the one before.
        const std::vector<std::string> files = SeriesFiles(named);
        if (files.empty() ? step != 0 : size_t(step) >= files.size()) {
            why = named + ": no step " + std::to_string(step) + " in its numbered series";
            return false;
        }
        if (!files.empty()) path = files[size_t(step)];
        childStep = -1;
    }
    std::string base = FileName(named);
    if (const size_t dot = base.find_last_of('.'); dot != std::string::npos && dot > 0) base.resize(dot);
    words = {"surfaces", path, std::to_string(childStep), base};
    return true;
}

bool ReadWords(const std::string& path, const std::vector<std::string>& words, std::vector<Surface>& surfaces,
               std::string& why, int processes = 1, const std::atomic<bool>* cancel = nullptr) {
    StreamContents contents;
    if (!RunChild(words, contents, why, processes, cancel)) {
        // The processes of a parallel read name the file themselves.
        if (why.compare(0, path.size() + 2, path + ": ") != 0) why = path + ": " + why;
        return false;
    }
    for (Surface& s : contents.surfaces) surfaces.push_back(std::move(s));
    return true;
}

}  // namespace

bool CheckDrawn(const std::string& path, const std::vector<Surface>& surfaces, std::string& why) {
    size_t drawn = 0;
    int64_t cells = 0;
    for (const Surface& s : surfaces) {
        drawn += size_t(s.numFaces) + s.lines.size();
        cells += s.sourceCells;
    }
    if (drawn > 0) return true;
    why = path + ": nothing to draw (" + std::to_string(surfaces.size()) + " blocks, " + std::to_string(cells) +
          " cells, no faces or lines)";
    return false;
}

void SetReadingProcesses(int processes) { processesSet = std::max(processes, 0); }

void SetForkedReader(int (*reader)(int argc, char** argv)) { forkedReader = reader; }

bool ReadResult(const std::string& named, std::vector<Surface>& surfaces, std::string& why, int step,
                const std::atomic<bool>* cancel) {
    std::vector<std::string> words;
    std::string path;
    std::vector<Surface> read;
    if (!SurfaceWords(named, step, words, path, why) ||
        !ReadWords(path, words, read, why, ReadingProcesses(), cancel) ||
        !CheckDrawn(path, read, why))
        return false;
    for (Surface& s : read) surfaces.push_back(std::move(s));
    return true;
}

bool ReadResultShare(const std::string& named, std::vector<Surface>& surfaces, std::string& why, int step, int rank,
                     int count) {
    std::vector<std::string> words;
    std::string path;
    return SurfaceWords(named, step, words, path, why) && ReadResultShareWords(words, rank, count, surfaces, why);
}

bool ReadResultShareWords(std::vector<std::string> words, int rank, int count, std::vector<Surface>& surfaces,
                    std::string& why) {
    if (words.size() < 2) {
        why = "no file to read";
        return false;
    }
    const std::string path = words[1];
    words.push_back(std::to_string(rank));
    words.push_back(std::to_string(count));
    return ReadWords(path, words, surfaces, why);
}

bool ResultSteps(const std::string& path, std::vector<std::string>& labels, int& current, std::string& why) {
    labels.clear();
    current = 0;
    if (NumberedKind(Extension(path))) {
        const std::vector<std::string> files = SeriesFiles(path);
        if (files.size() < 2) return true;
        for (size_t i = 0; i < files.size(); ++i) {
            labels.push_back(FileName(files[i]));
            if (labels.back() == FileName(path)) current = int(i);
        }
        return true;
    }
    StreamContents contents;
    if (!RunChild({"steps", path}, contents, why)) {
        why = path + ": " + why;
        return false;
    }
    if (contents.stepLabels.size() < 2) return true;
    labels = std::move(contents.stepLabels);
    current = contents.currentStep;
    return true;
}

}  // namespace engine
