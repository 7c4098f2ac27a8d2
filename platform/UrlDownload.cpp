/*
 * Fetches an http, https or file URL with libcurl into a cache file named after a hash of the URL,
 * under a per-user cache directory built from XDG_CACHE_HOME or HOME. DownloadUrl checks the
 * scheme, works out and creates the cache directory, then streams the body through WriteBody into
 * a temporary file beside the target. Only after the transfer, fsync and close all succeed is the
 * temporary file renamed over the target, so a failed download removes its temporary file and
 * leaves any earlier cache file as it was. libcurl's global setup runs once per process and is
 * shared by all calls.
 */
#include "platform/UrlDownload.h"

#include <curl/curl.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/LowLevelFile.h"

namespace platform {

namespace {

// A download never grows without bound or waits forever on a silent server.
constexpr curl_off_t kMaxDownloadBytes = curl_off_t(1) << 30;
// Applied to connecting; kStallSeconds instead bounds a transfer that has connected but stopped
// sending.
constexpr long kConnectTimeoutSeconds = 30;
constexpr long kStallSeconds = 60;

// Only text is folded to lower case, so prefix must be given in lower case. A text shorter than
// the prefix stops at its terminating NUL, which differs from the prefix character, so it returns
// false.
bool StartsWithNoCase(const char* text, const char* prefix) {
    for (; *prefix; ++text, ++prefix) {
        char a = *text, b = *prefix;
        if (a >= 'A' && a <= 'Z') a = char(a - 'A' + 'a');
        if (a != b) return false;
    }
    return true;
}

// 64-bit FNV-1a over the raw bytes; the same string always gives the same value, which is what
// keeps a URL's cache file name stable between runs.
uint64_t Fnv1a(const std::string& text) {
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : text) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

// Creates every ancestor ending at a '/' and then the whole path. For "/a/b" it tries "/a" and
// then "/a/b"; starting at 1 skips an empty prefix for the leading slash. EEXIST is accepted at
// each step, so a final stat confirms the path really is a directory and not a file of that name.
bool MakeDirectories(const std::string& path) {
    for (size_t pos = 1; pos <= path.size(); ++pos) {
        if (pos != path.size() && path[pos] != '/') continue;
        const std::string part = path.substr(0, pos);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// State WriteBody shares with DownloadUrl: the open temporary file and whether any write failed,
// which DownloadUrl reads after the transfer.
struct Sink {
    int fd = -1;
    bool writeFailed = false;
};

// libcurl write callback. A chunk is size * count bytes and FileWrite may write fewer, so it loops
// until the whole chunk is out. Returning anything other than n aborts the transfer.
size_t WriteBody(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<Sink*>(user);
    const size_t n = size * count;
    size_t done = 0;
    while (done < n) {
        const ssize_t w = FileWrite(sink->fd, data + done, n - done);
        if (w <= 0) {
            sink->writeFailed = true;
            return 0;  // makes curl stop with a write error
        }
        done += size_t(w);
    }
    return n;
}

}  // namespace

// A null path is not a URL. The colon is part of each prefix, so "httpx:" does not match.
bool IsUrlSource(const char* path) {
    return path && (StartsWithNoCase(path, "http:") || StartsWithNoCase(path, "https:") ||
                    StartsWithNoCase(path, "file:"));
}

// Escapes space, control bytes and every byte from 0x7F up as %XX with upper-case hex, so a space
// becomes "%20" and byte 0xE9 becomes "%E9". '%' itself passes unchanged, so text that is already
// escaped is not escaped twice.
std::string CanonicalUrl(const std::string& url) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : url) {
        if (c <= 0x20 || c >= 0x7F) {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += char(c);
        }
    }
    return out;
}

// Only absolute values count: a relative XDG_CACHE_HOME falls back to HOME, and a relative or
// missing HOME gives an empty result, which callers treat as having no cache.
std::string UrlCacheDirectory() {
    std::string base;
    const char* xdg = std::getenv("XDG_CACHE_HOME");
    if (xdg && xdg[0] == '/') {
        base = xdg;
    } else if (const char* home = std::getenv("HOME"); home && home[0] == '/') {
        base = std::string(home) + "/.cache";
    } else {
        return std::string();
    }
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    return base + "/torva-krv-viewer";
}

// The name hashes the URL exactly as the caller wrote it, not CanonicalUrl's form, so two
// spellings of the same address get different files. 16 hex digits plus ".kvf" and the NUL need 21
// bytes, which fits the 32-byte buffer.
std::string UrlCacheFile(const std::string& url) {
    const std::string dir = UrlCacheDirectory();
    if (dir.empty()) return std::string();
    char name[32];
    std::snprintf(name, sizeof name, "%016llx.kvf", static_cast<unsigned long long>(Fnv1a(url)));
    return dir + "/" + name;
}

// Each early return goes through fail, so error is set only on failure and cacheFile changes only
// on success.
bool DownloadUrl(const std::string& url, std::string& cacheFile, std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    if (!IsUrlSource(url.c_str())) return fail("not an http:, https: or file: URL");
    const std::string target = UrlCacheFile(url);
    if (target.empty()) return fail("no cache directory");
    if (!MakeDirectories(UrlCacheDirectory())) return fail("cannot create the cache directory");

    static std::once_flag once;
    static bool curlReady = false;
    // The global init runs once per process and its result is cached, so if it fails once, every
    // later download fails here too.
    std::call_once(once, [] { curlReady = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
    if (!curlReady) return fail("the URL library did not start");

    std::string temp = target + ".XXXXXX";
    Sink sink;
    // mkstemp replaces the X's with a unique suffix and opens the new file. Putting it beside the
    // target keeps the final rename inside one directory, so the target switches in one step. The
    // descriptor is then marked close-on-exec so child processes do not inherit it.
    sink.fd = ::mkstemp(temp.data());
    if (sink.fd < 0) return fail("cannot create the cache file");
    ::fcntl(sink.fd, F_SETFD, FD_CLOEXEC);

    CURL* curl = curl_easy_init();
    CURLcode rc = CURLE_FAILED_INIT;
    // Must outlive curl_easy_perform because libcurl writes its message into it; an empty first
    // byte means libcurl left no message.
    char transferError[CURL_ERROR_SIZE] = {0};
    if (curl) {
        const std::string canonical = CanonicalUrl(url);
        curl_easy_setopt(curl, CURLOPT_URL, canonical.c_str());
        curl_easy_setopt(curl, CURLOPT_USERAGENT, kUrlAgent);
        // The allowed protocols hold for every hop: a site that moved to
        // https redirects there.  A server must not be able to redirect the
        // viewer into local files.
        curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https,file");
        curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, transferError);
        curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
        curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);  // an error page is no scene
        // Keeps libcurl from using signals for its timeouts.
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
        // Together with the next option: a transfer averaging under 1 byte per second for
        // kStallSeconds is aborted.
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, kStallSeconds);
        // Caps the body at kMaxDownloadBytes, that is 2^30 bytes.
        curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, kMaxDownloadBytes);
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &WriteBody);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
        rc = curl_easy_perform(curl);
        curl_easy_cleanup(curl);
    }
    // writeFailed is tested first because WriteBody's 0 return also makes libcurl report a write
    // error; the cache-file message is the more useful one.
    bool ok = rc == CURLE_OK && !sink.writeFailed;
    std::string why = ok                 ? std::string()
                      : sink.writeFailed ? "cannot write the cache file"
                      : transferError[0] ? transferError
                                         : curl_easy_strerror(rc);
    // Flushes the data to disk before the rename publishes it. EINVAL means the descriptor does
    // not support syncing and is not treated as a failure.
    if (ok && ::fsync(sink.fd) != 0 && errno != EINVAL) {
        ok = false;
        why = "cannot write the cache file";
    }
    // The descriptor is closed on every path. A close error only changes the outcome if nothing
    // failed earlier, so the first reason is kept.
    if (::close(sink.fd) != 0 && ok) {
        ok = false;
        why = "cannot write the cache file";
    }
    // rename replaces an existing cache file for the same URL only after every step has succeeded.
    if (ok && ::rename(temp.c_str(), target.c_str()) != 0) {
        ok = false;
        why = "cannot commit the cache file";
    }
    // On any failure the temporary file is removed, so a partial download never stays in the cache
    // directory.
    if (!ok) {
        ::unlink(temp.c_str());
        return fail(why);
    }
    cacheFile = target;
    return true;
}

}  // namespace platform
