/*
 * Sets up the IPv4 TCP connections that link the viewer to the engine. OpenServerSocket and
 * ConnectToLocalPort create the two kinds of end, and ConnectReadSock waits for an incoming
 * connection and vets its source with IsAddressOfThisHost. ConnectLink chains these into the
 * handshake that fills a LinkStream's write handle first and its read handle second. When a socket
 * call fails, the connect, listen and accept helpers print one line through Line, close the socket
 * they opened and return -1 or false. LoopbackPair builds both ends of one connection inside the
 * process and reports failure only through its result.
 */
#include "link/SocketTransport.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>

#include "link/LinkStream.h"
#include "platform/Sockets.h"

namespace {

// The text is written as given, with no newline added, so every message carries its own "\n".
void Line(const char* text) { std::fputs(text, stderr); }

}  // namespace

bool StartSockets() { return platform::StartSocketLibrary(); }

// On failure port is left untouched; on success the caller owns the returned descriptor and must
// close it.
int OpenServerSocket(int& port) {
    if (!StartSockets()) return -1;
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    if (s < 0) {
        Line(" Error creating socket\n");
        return -1;
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    // Port 0 lets the system pick a free ephemeral port, which is why getsockname has to read it
    // back below.
    addr.sin_port = 0;
    if (::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) < 0) {
        Line("Error binding socket\n");
        ::close(s);
        return -1;
    }
    if (::listen(s, 5) < 0) {
        Line("Error in 'listen'\n");
        ::close(s);
        return -1;
    }
    socklen_t len = sizeof addr;
    if (::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) < 0) {
        Line("Error getting port number\n");
        ::close(s);
        return -1;
    }
    // Converts the port from network order: the bytes 0x1F 0x90 give 8080.
    port = ntohs(addr.sin_port);
    return s;
}

int ConnectToLocalPort(int port) {
    if (!StartSockets()) return -1;
    // Checked before the uint16_t cast below, which would otherwise wrap silently: 70000 would
    // become 4464.
    if (port < 0 || port > 65535) {
        Line("Error connecting socket\n");
        return -1;
    }
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    if (s < 0) {
        Line("Error creating socket\n");
        return -1;
    }
    // The engine runs on this machine; the loopback address reaches it
    // whatever the host's own name resolves to (or whether it resolves).
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    int r;
    // A connect interrupted by a signal is retried instead of being reported as a failure.
    do {
        r = ::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    } while (r < 0 && errno == EINTR);
    if (r < 0) {
        Line("Error connecting socket\n");
        ::close(s);
        return -1;
    }
    return s;
}

bool IsAddressOfThisHost(unsigned int addrNetworkOrder) {
    if ((ntohl(addrNetworkOrder) >> 24) == 127) return true;
    ifaddrs* list = nullptr;
    // If the interface list cannot be read, the address counts as foreign, so ConnectReadSock
    // refuses the peer.
    if (::getifaddrs(&list) != 0) return false;
    bool found = false;
    for (ifaddrs* a = list; a && !found; a = a->ifa_next) {
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET) continue;
        // Both sides are in network order, so they are compared without conversion.
        found = reinterpret_cast<const sockaddr_in*>(a->ifa_addr)->sin_addr.s_addr == addrNetworkOrder;
    }
    ::freeifaddrs(list);
    return found;
}

int ConnectReadSock(int listenSocket, int timeoutSeconds, std::string* peerName) {
    using Clock = std::chrono::steady_clock;
    // When timeoutSeconds is zero or negative, deadline is never read and select waits without
    // limit.
    const bool limited = timeoutSeconds > 0;
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(limited ? timeoutSeconds : 0);
    for (;;) {
        // FD_SET is only defined for descriptors below FD_SETSIZE, so larger ones are rejected
        // before use.
        if (listenSocket < 0 || listenSocket >= FD_SETSIZE) {
            Line("Error in ConnectReadSock: select\n");
            return -1;
        }
        fd_set readSet;
        FD_ZERO(&readSet);
        FD_SET(listenSocket, &readSet);
        timeval tv{};
        timeval* wait = nullptr;
        if (limited) {
            // The remaining time is recomputed on every pass, so retries after EINTR or a refused
            // peer never extend the total wait: with 5 s allowed and 2.3 s spent, left is
            // 2,700,000 µs, giving tv 2 s and 700000 µs.
            auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now()).count();
            // A deadline that has already passed becomes a zero timeout, so select polls once,
            // returns 0 and the call reports a timeout.
            if (left < 0) left = 0;
            tv.tv_sec = static_cast<time_t>(left / 1000000);
            tv.tv_usec = static_cast<suseconds_t>(left % 1000000);
            wait = &tv;
        }
        int n = ::select(listenSocket + 1, &readSet, nullptr, nullptr, wait);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            Line("Error in ConnectReadSock: select\n");
            return -1;
        }
        // Select returns 0 only with a limit, when the deadline passes without a connection.
        if (n == 0) {
            Line("Error in ConnectReadSock: connection timeout\n");
            return -1;
        }
        sockaddr_in peer{};
        socklen_t len = sizeof peer;
        int s = ::accept(listenSocket, reinterpret_cast<sockaddr*>(&peer), &len);
        // A signal, or a client that dropped its connection before it was accepted, sends the loop
        // back to waiting.
        if (s < 0 && (errno == EINTR || errno == ECONNABORTED)) continue;
        if (s < 0) {
            Line("Error in ConnectReadSock: accept\n");
            return -1;
        }
        // The listening socket is bound to every address, so anybody who can
        // reach this machine could otherwise become the command source.
        if (peer.sin_family != AF_INET || !IsAddressOfThisHost(peer.sin_addr.s_addr)) {
            Line("Error in ConnectReadSock: connection from another host refused\n");
            ::close(s);
            continue;
        }
        if (peerName) {
            char host[NI_MAXHOST];
            // NI_NAMEREQD makes the look-up fail instead of returning the numeric address when no
            // name is found; the name is then "unknown".
            if (::getnameinfo(reinterpret_cast<sockaddr*>(&peer), len, host, sizeof host, nullptr, 0, NI_NAMEREQD) ==
                0)
                *peerName = host;
            else
                *peerName = "unknown";
        }
        return s;
    }
}

// The order matters: the engine listens first, so the viewer connects out, and only then opens the
// port the engine connects back to.
bool ConnectLink(LinkStream& link, int port) {
    link.writeHandle = ConnectToLocalPort(port);
    // Set even when the connection fails, so the flag always describes writeHandle.
    link.writeIsSocket = true;
    if (link.writeHandle < 0) return false;

    // Undoes everything made so far: it closes the listener when there is one and the write
    // handle, and resets that handle to -1.
    auto fail = [&link](int listenSocket) {
        if (listenSocket >= 0) ::close(listenSocket);
        platform::CloseHandle(link.writeHandle);
        link.writeHandle = -1;
        return false;
    };
    int listenPort = 0;
    int listenSocket = OpenServerSocket(listenPort);
    if (listenSocket < 0) return fail(-1);

    // The port goes out big-endian: 40000 (0x9C40) is sent as 00 00 9C 40.
    const unsigned char bytes[4] = {static_cast<unsigned char>(listenPort >> 24),
                                    static_cast<unsigned char>(listenPort >> 16),
                                    static_cast<unsigned char>(listenPort >> 8),
                                    static_cast<unsigned char>(listenPort)};
    if (!LinkStream::RawWrite(link.writeHandle, bytes, 4)) return fail(listenSocket);

    std::string peer;
    // Timeout 0 means the engine's connection back is awaited without limit.
    int readSocket = ConnectReadSock(listenSocket, 0, &peer);
    if (readSocket < 0) return fail(listenSocket);
    // Only one connection is ever accepted; a listener left open would keep
    // a port of this process reachable for the viewer's whole life.
    ::close(listenSocket);
    link.readHandle = readSocket;
    link.readIsSocket = true;
    link.SetPeerHostName(peer.c_str());
    return true;
}

// Binds to port 0 on the loopback address, connects a to the port it got, then accepts the other
// end as b; the listener is closed on every path.
bool LoopbackPair(int& a, int& b) {
    a = b = -1;
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    if (listener < 0) return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    // Short-circuit evaluation stops at the first failing call, and ok records whether all three
    // succeeded.
    bool ok = bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && listen(listener, 1) == 0 &&
              getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) == 0;
    if (ok) {
        a = socket(AF_INET, SOCK_STREAM, 0);
        ok = a >= 0 && ::connect(a, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    }
    // Connect completes against the listen backlog, so the connection is already queued when
    // accept runs.
    if (ok) b = accept(listener, nullptr, nullptr);
    close(listener);
    if (ok && b >= 0) return true;
    // On failure, a is closed if it was opened, and both outputs are reset to -1.
    if (a >= 0) close(a);
    a = b = -1;
    return false;
}
