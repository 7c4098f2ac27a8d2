#pragma once
// What the harnesses over viewer files share: a failed check ends the run
// the way the fuzzer notices (abort), the input handed over as a file, and
// the application a window-less viewer needs.
#include <QApplication>

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <string>

#include "platform/MessageSink.h"

inline void Check(bool ok) {
    if (!ok) std::abort();
}

// The bytes as an anonymous file (named name in /proc), positioned at its
// start; -1 when it cannot be made.
inline int MemoryFile(const char* name, const void* data, size_t size) {
    const int fd = memfd_create(name, 0);
    if (fd < 0) return -1;
    if (size > 0 && write(fd, data, size) != ssize_t(size)) {
        close(fd);
        return -1;
    }
    lseek(fd, 0, SEEK_SET);
    return fd;
}

// Off-screen unless a platform was chosen, without the logo (its image
// costs a decode per run) and with every message dropped.
inline void StartQuietApplication(int* argc, char*** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("KRV_NO_KRVLOGO", "1", 1);
    static QApplication app(*argc, *argv);
    platform::SetMessageHandler([](platform::MessageIcon, const std::string&, const std::string&) {});
}
