/*
 * Collects PostScript text and raw bytes in a string buffer and hands them to a ReplacingFile in
 * large pieces, so the file reaches its name only through commit. print and write append and flush
 * once the buffer holds kFlushSize bytes. The first failed write sets failed_; every later print,
 * write and flush then does nothing, and commit discards the file instead of moving it.
 */
#include "output/PostScriptFile.h"

#include <cerrno>
#include <clocale>
#include <cstdarg>
#include <cstdio>
#include <locale.h>

#include "platform/LowLevelFile.h"

namespace {

constexpr size_t kFlushSize = 65536;

locale_t cNumericLocale() {
    // Created once and kept for the process; if newlocale fails it is null, and print then formats
    // in the thread's current locale.
    static const locale_t loc = ::newlocale(LC_NUMERIC_MASK, "C", locale_t(nullptr));
    return loc;
}

bool writeAll(int fd, const char* p, size_t left) {
    while (left > 0) {
        const ssize_t n = platform::FileWrite(fd, p, left);
        // A short write only advances the pointer; zero or an error ends the loop so that a full
        // disk cannot spin here.
        if (n <= 0) return false;
        p += n;
        left -= size_t(n);
    }
    return true;
}

}  // namespace

bool PostScriptFile::open(const std::string& path) {
    discard();
    if (path.empty() || file_.Open(path.c_str()) < 0) return false;
    path_ = path;
    open_ = true;
    failed_ = false;
    buffer_.reserve(kFlushSize + 4096);
    return true;
}

void PostScriptFile::print(const char* format, ...) {
    if (!open_ || failed_) return;
    char text[512];
    const locale_t loc = cNumericLocale();
    // uselocale is per thread, so other threads keep their own number format while this one
    // formats.
    const locale_t previous = loc ? ::uselocale(loc) : locale_t(nullptr);
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (n >= int(sizeof text)) {
        // Longer than any record we write; format it again at its length.
        std::string big(size_t(n) + 1, '\0');
        va_start(args, format);
        std::vsnprintf(big.data(), big.size(), format, args);
        va_end(args);
        buffer_.append(big.data(), size_t(n));
    } else if (n > 0) {
        buffer_.append(text, size_t(n));
    }
    if (previous) ::uselocale(previous);
    if (n < 0) failed_ = true;
    if (buffer_.size() >= kFlushSize) flush();
}

void PostScriptFile::write(const void* data, size_t length) {
    if (!open_ || failed_ || length == 0) return;
    // With 60000 bytes buffered, 5000 more are appended, but 10000 more flush the 60000 and go
    // straight to the file, so a large block is never copied into the buffer.
    if (buffer_.size() + length < kFlushSize) {
        buffer_.append(static_cast<const char*>(data), length);
        return;
    }
    flush();
    if (!failed_) writeOut(static_cast<const char*>(data), length);
}

void PostScriptFile::flush() {
    if (buffer_.empty() || failed_) return;
    writeOut(buffer_.data(), buffer_.size());
    buffer_.clear();
}

void PostScriptFile::writeOut(const char* data, size_t length) {
    failed_ = !writeAll(file_.fd(), data, length);
    if (failed_) file_.NoteFailure(errno);
}

bool PostScriptFile::commit() {
    if (!open_) return false;
    flush();
    // open_ drops first, so later print and write calls are ignored whether the commit succeeds or
    // not.
    open_ = false;
    buffer_.clear();
    if (failed_) {
        file_.Discard();
        return false;
    }
    return file_.Commit();
}

void PostScriptFile::discard() {
    file_.Discard();
    buffer_.clear();
    open_ = false;
}
