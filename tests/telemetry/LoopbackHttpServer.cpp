/*
 * A small HTTP server on the loopback address that lets a test script the replies and inspect what
 * the client sent. Each connection goes to serve(), which gathers bytes until parseRequest() finds
 * a complete request, stores it in requests, asks responder for a Response and writes that out, at
 * once or through drip(). A connection gets at most one answer. The work runs in Qt signal
 * handlers, so an event loop must be running.
 */
#include "LoopbackHttpServer.h"

#include <QTcpSocket>
#include <QTimer>

#include <memory>

namespace {

// Parses one complete request from buffer, or returns false while it is still incomplete.
bool parseRequest(const QByteArray& buffer, LoopbackHttpServer::Request& request)
{
    const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return false;
    // Splitting at the line feed leaves a carriage return on each line, which trimmed() removes.
    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    request.method = requestLine.value(0);
    request.path = requestLine.value(1);
    request.headers.clear();
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        // Names are stored in lower case so that lookups work however the client spells them; a
        // line without a name before the colon is skipped.
        if (colon > 0)
            request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
    }
    // A missing or unreadable length counts as 0, so the request is then complete as soon as its
    // headers are.
    const qsizetype length = request.headers.value("content-length", "0").toLongLong();
    if (buffer.size() - (headerEnd + 4) < length)
        return false;
    request.body = buffer.mid(headerEnd + 4, length);
    return true;
}

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    default: return "Status";
    }
}

} // namespace

LoopbackHttpServer::LoopbackHttpServer()
{
    // Port 0 lets the system pick a free port, which url() reads back, so servers running side by
    // side do not collide.
    if (!server.listen(QHostAddress::LocalHost, 0))
        qFatal("cannot listen on 127.0.0.1: %s", qPrintable(server.errorString()));
    QObject::connect(&server, &QTcpServer::newConnection, &server, [this] {
        // One signal may stand for several waiting connections, so the queue is emptied each time.
        while (QTcpSocket* socket = server.nextPendingConnection())
            serve(socket);
    });
}

QString LoopbackHttpServer::url(const QString& path) const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(server.serverPort()) + path;
}

void LoopbackHttpServer::serve(QTcpSocket* socket)
{
    // A request may arrive in several pieces. The handler outlives this call, so the bytes so far
    // and the answered mark are shared state that it keeps alive.
    auto buffer = std::make_shared<QByteArray>();
    auto answered = std::make_shared<bool>(false);
    QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer, answered] {
        buffer->append(socket->readAll());
        Request request;
        if (*answered || !parseRequest(*buffer, request))
            return;
        *answered = true;
        // Stored before the responder runs, so a request that is never answered is still recorded.
        requests.push_back(request);
        const Response response = responder(request);
        if (response.never)
            return;
        QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status) +
                          "\r\nContent-Type: application/json\r\nConnection: close\r\n";
        // The announced length may be left out or differ from the body: 20 announced for a 10-byte
        // body leaves the client waiting for bytes that do not come.
        if (response.contentLength != Response::kNoLength) {
            const qint64 length =
                response.contentLength == Response::kBodySize ? response.body.size() : response.contentLength;
            head += "Content-Length: " + QByteArray::number(length) + "\r\n";
        }
        for (const auto& [name, value] : response.headers)
            head += name + ": " + value + "\r\n";
        if (response.dripIntervalMs > 0) {
            socket->write(head + "\r\n");
            drip(socket, response.body, response.dripIntervalMs, response.keepOpen);
            return;
        }
        socket->write(head + "\r\n" + response.body);
        if (!response.keepOpen)
            socket->disconnectFromHost(); // closes once everything is written
    });
    // Frees the socket once the connection ends, and with it the handlers' shared state and a
    // running drip timer.
    QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
}

void LoopbackHttpServer::drip(QTcpSocket* socket, const QByteArray& body, int intervalMs, bool keepOpen)
{
    // The socket owns the timer: a client that gives up ends the drip.
    auto* timer = new QTimer(socket);
    auto sent = std::make_shared<qsizetype>(0);
    QObject::connect(timer, &QTimer::timeout, socket, [socket, timer, body, sent, keepOpen] {
        // One byte a tick, then one more tick to finish: 3 bytes at 50 ms go out at about 50, 100
        // and 150 ms, and the close follows at 200.
        if (*sent < body.size()) {
            socket->write(body.mid((*sent)++, 1));
            return;
        }
        timer->stop();
        if (!keepOpen)
            socket->disconnectFromHost();
    });
    timer->start(intervalMs);
}
