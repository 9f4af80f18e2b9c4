#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QTcpServer>

#include <functional>
#include <utility>
#include <vector>

// A minimal HTTP/1.1 server on 127.0.0.1 for the telemetry tests: records
// every request it receives and answers each as the test's responder says.
// Runs on the test's event loop; a connection carries one request.
class LoopbackHttpServer {
public:
    struct Request {
        QByteArray method;
        QByteArray path;
        QMap<QByteArray, QByteArray> headers; // names in lower case
        QByteArray body;
    };
    struct Response {
        int status = 200;
        QByteArray body;
        // Content-Length sent: the body's size, or a claim of its own; none
        // when negative, the body then ending when the connection closes.
        qint64 contentLength = kBodySize;
        bool keepOpen = false; // true: the connection stays open after the body
        bool never = false;    // true: the request is never answered
        // Further header lines, such as a redirect's Location.
        QList<std::pair<QByteArray, QByteArray>> headers{};
        // Above 0: the body goes out one byte per this many milliseconds.
        int dripIntervalMs = 0;
        static constexpr qint64 kBodySize = -1;
        static constexpr qint64 kNoLength = -2;
    };

    LoopbackHttpServer();

    // "http://127.0.0.1:<port>" + path.
    [[nodiscard]] QString url(const QString& path = QString()) const;

    std::function<Response(const Request&)> responder = [](const Request&) { return Response{}; };
    std::vector<Request> requests;

private:
    void serve(QTcpSocket* socket);
    static void drip(QTcpSocket* socket, const QByteArray& body, int intervalMs, bool keepOpen);

    QTcpServer server;
};
