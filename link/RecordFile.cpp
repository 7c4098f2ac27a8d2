/*
 * Reads line records one byte at a time from a descriptor and splits each into an open, close or
 * value line; writes "\tkey = value" lines that never pass kMaxWrittenLine, cutting text at a
 * UTF-8 boundary and leaving out numeric items that would not fit. ReplacingFile writes into a
 * mkstemp temporary beside the target and renames it over the target in Commit, or writes a
 * non-regular target directly; Discard and the destructor remove an uncommitted temporary. The
 * first failure of each opened file goes into a per-thread record that callers read through
 * LastWriteFailure.
 */
#include "link/RecordFile.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/LowLevelFile.h"

namespace recordfile {

namespace {

// Bytes above 127 are not control characters, so UTF-8 text passes every check built on this.
inline bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7F; }
// Both NUL and LF end a line, so SplitLine works on one terminated buffer or on text holding many
// lines.
inline bool IsLineEnd(char c) { return c == '\0' || c == '\n'; }

// Appends " %d"/" %g" items to a line without passing the written-line limit:
// a value that would not fit is left out rather than cut in the middle.
void AppendItem(std::string& line, const char* item) {
    // Each item is checked on its own, so a later shorter item can still fit after a longer one
    // was left out: at 250 bytes " 1234" (255 > 254) is dropped but " 12" (253) is appended.
    if (line.size() + std::strlen(item) <= size_t(kMaxWrittenLine)) line += item;
}

// text up to its first control character other than TAB, cut so that it
// fits in room bytes without splitting a UTF-8 sequence.
std::string LineSafe(const char* text, size_t room) {
    std::string out;
    if (!text) return out;
    for (const char* p = text; *p; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (IsControl(c) && c != '\t') break;
        out += *p;
    }
    // The cut backs off over continuation bytes (10xxxxxx): "ab" followed by C3 A9 with room 3
    // sees out[3] = A9, steps back to 2 and keeps "ab".
    if (out.size() > room) {
        size_t cut = room;
        while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
        out.resize(cut);
    }
    return out;
}

std::string KeyPrefix(const char* key) {
    // The key gets at most kMaxWrittenLine - 8 bytes, so the tab, " =" and some value still fit in
    // the line.
    return "\t" + LineSafe(key, size_t(kMaxWrittenLine) - 8) + " =";
}

}  // namespace

// One byte per read, so nothing after the LF is taken from fd.
bool ReadLine(int fd, char* buffer, int size) {
    if (!buffer || size <= 0) return false;
    int held = 0;
    bool gotAny = false;
    // size - 1 leaves room for the terminator.
    while (held < size - 1) {
        char c;
        ssize_t n = platform::FileRead(fd, &c, 1);
        // A read error ends the line like the end of file; a line with bytes before it still
        // returns true.
        if (n <= 0) break;
        gotAny = true;
        // A CR is consumed but neither stored nor counted in held.
        if (c == '\r') continue;
        if (c == '\n') break;
        buffer[held++] = c;
    }
    buffer[held] = '\0';
    return gotAny;
}

int SplitLine(const char*& cursor, std::string& key, std::string& value, bool* hasValue, bool* hasEquals) {
    key.clear();
    value.clear();
    if (hasValue) *hasValue = false;
    if (hasEquals) *hasEquals = false;
    if (!cursor) return kEmptyLine;
    const char* p = cursor;
    while (!IsLineEnd(*p) && (*p == ' ' || IsControl(static_cast<unsigned char>(*p)))) ++p;
    if (IsLineEnd(*p)) {
        // An empty line still moves cursor past its LF.
        cursor = *p == '\n' ? p + 1 : p;
        return kEmptyLine;
    }
    int kind = kValueLine;
    // After "++" or "--" the blanks are skipped, so "++ NAME" gives the key "NAME".
    if (p[0] == '+' && p[1] == '+') {
        kind = kOpenLine;
        p += 2;
    } else if (p[0] == '-' && p[1] == '-') {
        kind = kCloseLine;
        p += 2;
    }
    while (*p == ' ' || *p == '\t') ++p;
    const char* keyStart = p;
    // The key runs to "=", the line end or a control character other than TAB; blanks before "="
    // stay in it.
    while (!IsLineEnd(*p) && *p != '=' &&
           !(IsControl(static_cast<unsigned char>(*p)) && *p != '\t'))
        ++p;
    key.assign(keyStart, size_t(p - keyStart));
    if (*p == '=') {
        if (hasEquals) *hasEquals = true;
        ++p;
        while (*p == ' ' || *p == '\t') ++p;
        const unsigned char c = static_cast<unsigned char>(*p);
        // A control character right after "=" leaves the value empty: hasEquals true, hasValue
        // false.
        if (!IsLineEnd(*p) && !IsControl(c)) {
            const char* valueStart = p;
            while (!IsLineEnd(*p)) ++p;
            value.assign(valueStart, size_t(p - valueStart));
            if (hasValue) *hasValue = true;
        }
    }
    while (!IsLineEnd(*p)) ++p;
    cursor = *p == '\n' ? p + 1 : p;
    return kind;
}

bool KeyMatches(const char* key, const char* name) {
    if (!key || !name) return false;
    const size_t n = std::strlen(name);
    if (std::strncmp(key, name, n) != 0) return false;
    const unsigned char next = static_cast<unsigned char>(key[n]);
    // "numViewports =" matches "numViewports"; "numViewportsX" does not.
    return next == '\0' || next == ' ' || next == '=' || next < 0x20 || next >= 0x7F;
}

bool SameName(const char* a, const char* b) {
    // Two nulls are equal; one null is unequal to anything.
    if (!a || !b) return a == b;
    for (;; ++a, ++b) {
        unsigned char ca = static_cast<unsigned char>(*a), cb = static_cast<unsigned char>(*b);
        if (ca >= 'A' && ca <= 'Z') ca = static_cast<unsigned char>(ca - 'A' + 'a');
        if (cb >= 'A' && cb <= 'Z') cb = static_cast<unsigned char>(cb - 'A' + 'a');
        if (ca != cb) return false;
        // ca equals cb here, so this tests that both strings ended.
        if (ca == '\0') return true;
    }
}

bool WriteAll(int fd, const std::string& text) {
    if (fd < 0) return false;
    const char* p = text.data();
    size_t left = text.size();
    while (left > 0) {
        ssize_t n = platform::FileWrite(fd, p, left);
        // A zero or negative return ends with false, whatever was written before.
        if (n <= 0) return false;
        p += n;
        left -= size_t(n);
    }
    return true;
}

bool WriteLine(int fd, const char* text) {
    // The text ends at its first line break and is cut to kMaxWrittenLine before the LF goes on.
    return WriteAll(fd, LineSafe(text, size_t(kMaxWrittenLine)) + "\n");
}

bool WriteBool(int fd, const char* key, bool value) { return WriteText(fd, key, value ? "On" : "Off"); }

bool WriteText(int fd, const char* key, const char* value) {
    std::string line = KeyPrefix(key) + " ";
    // The value gets only the room the prefix and the blank leave.
    line += LineSafe(value, size_t(kMaxWrittenLine) - line.size());
    return WriteAll(fd, line + "\n");
}

bool WriteInts(int fd, const char* key, const int* values, int count) {
    std::string line = KeyPrefix(key);
    char item[32];
    // Null values write the key with no items.
    for (int i = 0; values && i < count; ++i) {
        std::snprintf(item, sizeof item, " %d", values[i]);
        AppendItem(line, item);
    }
    return WriteAll(fd, line + "\n");
}

bool WriteBytes(int fd, const char* key, const unsigned char* values, int count) {
    std::string line = KeyPrefix(key);
    char item[32];
    for (int i = 0; values && i < count; ++i) {
        std::snprintf(item, sizeof item, " %d", int(values[i]));
        AppendItem(line, item);
    }
    return WriteAll(fd, line + "\n");
}

bool WriteFloats(int fd, const char* key, const float* values, int count) {
    std::string line = KeyPrefix(key);
    char item[48];
    for (int i = 0; values && i < count; ++i) {
        std::snprintf(item, sizeof item, " %g", double(values[i]));
        AppendItem(line, item);
    }
    return WriteAll(fd, line + "\n");
}

// ---------------------------------------------------------------- ReplacingFile

namespace {
// Per thread, so writers on different threads keep their own record.
thread_local WriteFailure t_lastFailure;
}  // namespace

const WriteFailure& LastWriteFailure() { return t_lastFailure; }
void ClearWriteFailure() { t_lastFailure = WriteFailure(); }

void ReplacingFile::NoteFailure(int error) {
    // Only the first failure since Open is kept; later steps that fail in its wake do not replace
    // the reason.
    if (noted_) return;
    noted_ = true;
    t_lastFailure.path = given_;
    // 0 becomes EIO, so a recorded failure never reads as none.
    t_lastFailure.error = error != 0 ? error : EIO;
}

ReplacingFile::~ReplacingFile() { Discard(); }

int ReplacingFile::Open(const char* path) {
    // A reused object first drops any uncommitted earlier file.
    Discard();
    if (!path || !*path) return -1;
    path_ = path;
    given_ = path;
    noted_ = false;
    struct stat st {};
    // lstat looks at the name itself; when realpath fails, path_ stays the name given.
    if (::lstat(path, &st) == 0 && S_ISLNK(st.st_mode)) {
        // Replace the file the link names, not the link.
        if (char* real = ::realpath(path, nullptr)) {
            path_ = real;
            std::free(real);
        }
    }
    // stat follows the link; a target that does not exist yet takes the temporary-file path.
    if (::stat(path_.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
        // Renaming over a device or a pipe would replace the node itself.
        int fd = ::open(path_.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0) {
            NoteFailure(errno);
            return -1;
        }
        fd_ = fd;
        direct_ = true;
        return fd_;
    }
    // mkstemp fills the X's in place; the temporary sits in the target's directory, so the rename
    // stays within one file system.
    std::string pattern = path_ + ".XXXXXX";
    int fd = ::mkstemp(pattern.data());
    if (fd < 0) {
        NoteFailure(errno);
        return -1;
    }
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    // mkstemp creates the file for the owner only; state and scene files are
    // readable by others as well (the umask still applies).
    mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0644 & ~mask);
    fd_ = fd;
    temp_ = pattern;
    return fd_;
}

std::FILE* ReplacingFile::OpenStream(const char* path) {
    if (Open(path) < 0) return nullptr;
    // The stream takes over fd_; when fdopen fails, Discard closes it and removes the temporary.
    stream_ = ::fdopen(fd_, "wb");
    if (!stream_) Discard();
    return stream_;
}

bool ReplacingFile::Commit(bool flushToDisk) {
    if (fd_ < 0) return false;
    bool ok = true;
    // The first failing step says why (a stream error of an earlier write
    // still has its errno: nothing failed since).
    auto step = [&](bool done) {
        // Testing ok first keeps only the errno of the first failing step.
        if (!done && ok) NoteFailure(errno);
        ok = ok && done;
    };
    if (stream_) step(std::fflush(stream_) == 0 && !std::ferror(stream_));
    // EINVAL and EROFS from fsync mean the file cannot be synced and are taken as success.
    if (!direct_ && flushToDisk) step(::fsync(fd_) == 0 || errno == EINVAL || errno == EROFS);
    // fclose also closes fd_; close is used only when there is no stream.
    step(stream_ ? std::fclose(stream_) == 0 : ::close(fd_) == 0);
    // The handles are cleared even on failure, so a later Discard closes nothing twice.
    stream_ = nullptr;
    fd_ = -1;
    if (direct_) {
        direct_ = false;
        return ok;
    }
    // The rename runs only when every earlier step succeeded; otherwise the temporary is removed
    // and the old file stays.
    if (ok) step(::rename(temp_.c_str(), path_.c_str()) == 0);
    if (!ok) ::unlink(temp_.c_str());
    temp_.clear();
    return ok;
}

void ReplacingFile::Discard() {
    // A writer that gives up after a failed write of its stream (a full
    // disk under an encoder) leaves the reason in errno.
    if (stream_ && std::ferror(stream_)) NoteFailure(errno);
    if (stream_) {
        std::fclose(stream_);
        stream_ = nullptr;
        fd_ = -1;
    } else if (fd_ >= 0) {
        ::close(fd_);
    }
    fd_ = -1;
    direct_ = false;
    // After Commit, and always in direct mode, temp_ is empty, so the target itself is never
    // unlinked here.
    if (!temp_.empty()) {
        ::unlink(temp_.c_str());
        temp_.clear();
    }
}

}  // namespace recordfile
