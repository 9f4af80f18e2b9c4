/*
 * Binds a loopback socket in the constructor, then serves one client from a thread of its own: it
 * reads the request to its end, streams a chunked reply of blanks, and closes. Listener, port and
 * total are settled before that thread starts, so url() works as soon as the object exists. While
 * the thread runs, the two sides talk through atomics: the owner raises the stop flag, the thread
 * publishes the byte count and the end.
 */
#include "FloodingHttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QtGlobal>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Waits up to 100 ms for fd to be ready for events; false when it is not, so
// every loop below looks at the stop flag several times a second.
bool ready(int fd, short events)
{
    // A timeout gives 0 and an error -1, both false. A hang-up also makes the result positive, and
    // the recv or send that follows then reports it.
    pollfd p{fd, events, 0};
    return ::poll(&p, 1, 100) > 0;
}

} // namespace

FloodingHttpServer::FloodingHttpServer(int64_t totalBytes)
    : total(totalBytes)
{
    // The port stays 0, which asks the system for a free one; getsockname then writes the chosen
    // port back into address, in network byte order.
    listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || ::listen(listener, 4) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        qFatal("cannot listen on 127.0.0.1");
    port = ntohs(address.sin_port);
    // Started last, because serve() uses the listener and the total from its first lines.
    thread = std::thread([this] { serve(); });
}

FloodingHttpServer::~FloodingHttpServer()
{
    stopping.store(true);
    // Joined before the listener is closed, so the thread never polls a closed descriptor.
    thread.join();
    ::close(listener);
}

QString FloodingHttpServer::url(const QString& path) const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(port) + path;
}

void FloodingHttpServer::serve()
{
    int client = -1;
    while (client < 0 && !stopping.load()) {
        if (ready(listener, POLLIN))
            client = ::accept(listener, nullptr, nullptr);
    }
    // The whole request, its body included, is read before the answer starts,
    // as a real service does.
    std::string request;
    // The head is lower-cased in a copy so the field name matches in any case. Without a
    // Content-Length the body counts as 0 bytes and the blank line completes the request. With the
    // blank line at offset 100 and a length of 20, 124 bytes are needed.
    const auto complete = [&request] {
        const size_t headEnd = request.find("\r\n\r\n");
        if (headEnd == std::string::npos)
            return false;
        std::string head = request.substr(0, headEnd);
        for (char& c : head)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const size_t field = head.find("\r\ncontent-length:");
        const size_t length = field == std::string::npos ? 0 : std::strtoul(head.c_str() + field + 18, nullptr, 10);
        return request.size() >= headEnd + 4 + length;
    };
    while (client >= 0 && !stopping.load() && !complete()) {
        if (!ready(client, POLLIN))
            continue;
        char buffer[4096];
        const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        request.append(buffer, static_cast<size_t>(n));
    }
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n"
                             "Transfer-Encoding: chunked\r\n\r\n";
    constexpr int64_t kChunk = 64 * 1024;
    // The head goes through the same send loop as the body, so partial sends need no second
    // treatment.
    std::string pending = head;
    int64_t left = total;
    while (client >= 0 && !stopping.load() && (!pending.empty() || left > 0)) {
        if (pending.empty()) {
            const int64_t n = std::min(left, kChunk);
            char size[32];
            std::snprintf(size, sizeof size, "%llx\r\n", static_cast<unsigned long long>(n));
            // A full chunk is "10000", the hexadecimal of 65536, then the blanks and a line end.
            // The chunk that uses up what is left also carries the zero-size chunk that ends the
            // body.
            pending = size + std::string(static_cast<size_t>(n), ' ') + "\r\n" + (left == n ? "0\r\n\r\n" : "");
            left -= n;
        }
        if (!ready(client, POLLOUT))
            continue;
        const ssize_t n = ::send(client, pending.data(), pending.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;  // the client hung up
        // Chunk framing counts as body here: the figure is what left, roughly.
        sent.fetch_add(n);
        // send may take just a part. The rest stays at the front for the next round, and a new
        // chunk is built only once nothing is pending, so the framing stays whole.
        pending.erase(0, static_cast<size_t>(n));
    }
    if (client >= 0)
        ::close(client);
    done.store(true);
}
