#pragma once

#include <QString>

#include <atomic>
#include <cstdint>
#include <thread>

// An HTTP/1.1 server on 127.0.0.1 that answers its first request with a 200
// and a chunked body of `total` blanks, sent from a thread of its own as fast
// as the system takes them, whatever the client's thread is doing: a service
// that floods. Counts the body bytes the system took. Stops when the client
// hangs up, the body ends, or the object goes.
class FloodingHttpServer {
public:
    explicit FloodingHttpServer(int64_t total);
    ~FloodingHttpServer();
    FloodingHttpServer(const FloodingHttpServer&) = delete;
    FloodingHttpServer& operator=(const FloodingHttpServer&) = delete;

    // "http://127.0.0.1:<port>" + path.
    [[nodiscard]] QString url(const QString& path = QString()) const;
    // Body bytes sent so far.
    [[nodiscard]] int64_t bodyBytesSent() const { return sent.load(); }
    // True once the connection has ended, from either side.
    [[nodiscard]] bool finished() const { return done.load(); }

private:
    void serve();

    int listener = -1;
    uint16_t port = 0;
    int64_t total;
    std::atomic<int64_t> sent{0};
    std::atomic<bool> stopping{false};
    std::atomic<bool> done{false};
    std::thread thread;
};
