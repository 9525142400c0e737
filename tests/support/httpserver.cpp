/*
 * Implements a loopback HTTP/1.1 server for tests. Each accepted socket gets a read callback that
 * buffers bytes until the head and any Content-Length body have arrived, parses them into a
 * TestHttpRequest, logs it, emits requestReceived and asks answerFor for a response from routes,
 * served folders or the fallback. send then writes that response or plays out a stall, delay or
 * reset, closing the connection after one answer. Routes, folders, fallback and log are read on
 * each request, so changes apply to later requests.
 */
#include "support/httpserver.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

#include <sys/socket.h>

#include <memory>

// Linear scan: with two headers of the same name the earlier wins; an absent header gives a null
// array, which toInt() turns into 0.
QByteArray TestHttpRequest::header(const QByteArray& name) const
{
    for (const auto& h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    }
    return QByteArray();
}

bool TestHttpRequest::hasHeader(const QByteArray& name) const
{
    for (const auto& h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// Cookie names compare case-sensitively, unlike header names.
QByteArray TestHttpRequest::cookie(const QByteArray& name) const
{
    for (const auto& c : cookies) {
        if (c.first == name)
            return c.second;
    }
    return QByteArray();
}

TestHttpResponse& TestHttpResponse::withHeader(const QByteArray& name, const QByteArray& value)
{
    headers.append(qMakePair(name, value));
    return *this;
}

TestHttpResponse TestHttpResponse::html(const QByteArray& body, int status)
{
    TestHttpResponse r;
    r.status = status;
    r.body = body;
    return r;
}

TestHttpResponse TestHttpResponse::text(const QByteArray& contentType, const QByteArray& body, int status)
{
    TestHttpResponse r;
    r.status = status;
    r.contentType = contentType;
    r.body = body;
    return r;
}

// The default content type and empty body remain, so a redirect goes out as text/html with
// Content-Length: 0.
TestHttpResponse TestHttpResponse::redirect(const QByteArray& location, int status)
{
    TestHttpResponse r;
    r.status = status;
    r.withHeader("Location", location);
    return r;
}

TestHttpResponse TestHttpResponse::stall(int closeAfterMs)
{
    TestHttpResponse r;
    r.mode = Mode::Stall;
    r.closeAfterMs = closeAfterMs;
    return r;
}

TestHttpResponse TestHttpResponse::reset()
{
    TestHttpResponse r;
    r.mode = Mode::Reset;
    return r;
}

TestHttpResponse TestHttpResponse::slow(const QByteArray& body, int delayMs)
{
    TestHttpResponse r = html(body);
    r.delayMs = delayMs;
    return r;
}

namespace {

// Unlisted codes still go out with a generic phrase, e.g. 418 becomes "HTTP/1.1 418 Status".
QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 407: return "Proxy Authentication Required";
    case 410: return "Gone";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

// Parses the head of a request (everything before the blank line). Returns false when it is not
// a request line followed by headers.
bool parseHead(const QByteArray& head, TestHttpRequest& request)
{
    const QList<QByteArray> lines = head.split('\n');
    if (lines.isEmpty())
        return false;
    // Lines were split on '\n' and trimmed, which drops the '\r' of CRLF; "GET /a HTTP/1.1" gives
    // method GET and target /a, the version is ignored, and only a line with fewer than two parts
    // is rejected.
    const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
    if (requestLine.size() < 2)
        return false;
    request.method = requestLine.at(0);
    request.target = QString::fromLatin1(requestLine.at(1));
    const int q = request.target.indexOf(QLatin1Char('?'));
    const QString rawPath = q < 0 ? request.target : request.target.left(q);
    request.query = q < 0 ? QString() : request.target.mid(q + 1);
    // Only the path is percent-decoded: "/a%20b?x=%41" gives path "/a b" and query "x=%41".
    request.path = QUrl::fromPercentEncoding(rawPath.toLatin1());
    for (int i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        if (line.isEmpty())
            continue;
        const int colon = line.indexOf(':');
        // Lines without a colon, or starting with one, are skipped rather than failing the
        // request.
        if (colon <= 0)
            continue;
        const QByteArray name = line.left(colon).trimmed();
        const QByteArray value = line.mid(colon + 1).trimmed();
        request.headers.append({ name, value });
        if (name.compare("Cookie", Qt::CaseInsensitive) == 0) {
            // Each Cookie header adds its pairs in order; "a=1; flag" yields (a, 1) and (flag,
            // empty).
            for (const QByteArray& part : value.split(';')) {
                const QByteArray item = part.trimmed();
                if (item.isEmpty())
                    continue;
                const int eq = item.indexOf('=');
                if (eq < 0)
                    request.cookies.append({ item, QByteArray() });
                else
                    request.cookies.append({ item.left(eq).trimmed(), item.mid(eq + 1).trimmed() });
            }
        }
    }
    return true;
}

void resetConnection(QTcpSocket* socket)
{
    // A zero linger time makes close() send RST instead of FIN: the client sees "connection reset".
    struct linger lingerOption { 1, 0 };
    // Without a valid descriptor the linger option is skipped and only abort() runs.
    const qintptr fd = socket->socketDescriptor();
    if (fd >= 0)
        ::setsockopt(static_cast<int>(fd), SOL_SOCKET, SO_LINGER, &lingerOption, sizeof lingerOption);
    socket->abort();
    socket->deleteLater();
}

} // namespace

TestHttpServer::TestHttpServer(QObject* parent)
    : QTcpServer(parent)
{
    qRegisterMetaType<TestHttpRequest>();
}

TestHttpServer::~TestHttpServer()
{
    close();
}

bool TestHttpServer::listen()
{
    return QTcpServer::listen(QHostAddress::LocalHost, 0);
}

QUrl TestHttpServer::url(const QString& path) const
{
    return QUrl(urlString(path));
}

QString TestHttpServer::urlString(const QString& path) const
{
    QString p = path;
    // A missing leading slash is added, so urlString("a.html") and urlString("/a.html") agree.
    if (!p.startsWith(QLatin1Char('/')))
        p.prepend(QLatin1Char('/'));
    return QStringLiteral("http://127.0.0.1:%1%2").arg(serverPort()).arg(p);
}

void TestHttpServer::route(const QString& target, const TestHttpResponse& response)
{
    Route r;
    r.response = response;
    // Registering the same target again replaces the earlier route or handler.
    routes.insert(target, r);
}

void TestHttpServer::handle(const QString& target, const Handler& handler)
{
    Route r;
    r.isHandler = true;
    r.handler = handler;
    routes.insert(target, r);
}

void TestHttpServer::serveFolder(const QString& prefix, const QString& directory)
{
    QString p = prefix;
    // With the slash added, serveFolder("/examples", ...) matches "/examples/a.html" but neither
    // "/examplesold/a.html" nor "/examples" itself.
    if (!p.endsWith(QLatin1Char('/')))
        p.append(QLatin1Char('/'));
    folders.append({ p, QDir(directory).absolutePath() });
}

void TestHttpServer::setFallback(const Handler& handler)
{
    fallback = handler;
}

void TestHttpServer::clearRoutes()
{
    routes.clear();
    folders.clear();
    fallback = Handler();
}

QList<TestHttpRequest> TestHttpServer::requests() const
{
    return log;
}

QList<TestHttpRequest> TestHttpServer::requests(const QString& path) const
{
    QList<TestHttpRequest> result;
    for (const TestHttpRequest& r : log) {
        if (r.path == path)
            result.append(r);
    }
    return result;
}

TestHttpRequest TestHttpServer::lastRequest(const QString& path) const
{
    for (int i = log.size() - 1; i >= 0; --i) {
        if (log.at(i).path == path)
            return log.at(i);
    }
    return TestHttpRequest();
}

void TestHttpServer::clearLog()
{
    log.clear();
}

void TestHttpServer::incomingConnection(qintptr descriptor)
{
    auto* socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    serveConnection(socket);
}

void TestHttpServer::serveConnection(QTcpSocket* socket)
{
    socket->setParent(this);
    // The buffer and answered flag are shared pointers because the lambda below is copied into the
    // signal connection and possibly a timer, and every copy must see the same state.
    auto buffer = std::make_shared<QByteArray>();
    auto answered = std::make_shared<bool>(false);
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    auto readSome = [this, socket, buffer, answered]() {
        // One request per connection: once answered, further bytes are ignored, since every answer
        // ends the connection.
        if (*answered)
            return;
        buffer->append(socket->readAll());
        const int headEnd = buffer->indexOf("\r\n\r\n");
        if (headEnd < 0)
            return;
        TestHttpRequest request;
        if (!parseHead(buffer->left(headEnd), request)) {
            *answered = true;
            send(socket, request, TestHttpResponse::html("bad request", 400));
            return;
        }
        // A missing or unparsable Content-Length counts as 0, so any body sent without it is left
        // out of the request.
        const int length = request.header("Content-Length").toInt();
        // Waits for more reads until the whole body is buffered; with headEnd at 100 and length
        // 10, at least 114 bytes are needed.
        if (buffer->size() - (headEnd + 4) < length)
            return;
        request.body = buffer->mid(headEnd + 4, length);
        *answered = true;
        // Logged and signalled before answerFor, so a handler or a signal receiver already finds
        // this request in the log.
        log.append(request);
        Q_EMIT requestReceived(request);
        const TestHttpResponse response = answerFor(request);
        // The timer's context is the socket, so a delayed answer is dropped if the socket is
        // deleted first; delays are ignored in stall and reset modes.
        if (response.delayMs > 0 && response.mode == TestHttpResponse::Mode::Normal) {
            QTimer::singleShot(response.delayMs, socket, [this, socket, request, response]() {
                send(socket, request, response);
            });
        } else {
            send(socket, request, response);
        }
    };
    connect(socket, &QTcpSocket::readyRead, this, readSome);
    // Bytes already buffered before readyRead was connected raise no further signal, so a
    // zero-delay call reads them.
    if (socket->bytesAvailable() > 0)
        QTimer::singleShot(0, socket, readSome);
}

TestHttpResponse TestHttpServer::answerFor(const TestHttpRequest& request) const
{
    // The exact target is tried before the bare path, so a route for "/a?x=1" takes priority over
    // one for "/a".
    for (const QString& key : { request.target, request.path }) {
        const auto it = routes.constFind(key);
        if (it != routes.constEnd())
            return it->isHandler ? it->handler(request) : it->response;
    }

    int best = -1;
    for (int i = 0; i < folders.size(); ++i) {
        // Ties keep the earliest folder added, since only a strictly longer prefix replaces the
        // best.
        if (request.path.startsWith(folders.at(i).first)
            && (best < 0 || folders.at(i).first.size() > folders.at(best).first.size()))
            best = i;
    }
    if (best >= 0) {
        const QString root = folders.at(best).second;
        const QString relative = request.path.mid(folders.at(best).first.size());
        // cleanPath resolves "..", so "/examples/../secret" ends outside root and fails the check
        // below with 404.
        const QString file = QDir::cleanPath(root + QLatin1Char('/') + relative);
        if (!file.startsWith(root + QLatin1Char('/')) || !QFileInfo(file).isFile())
            return TestHttpResponse::html("not found", 404);
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly))
            return TestHttpResponse::html("forbidden", 403);
        // The type comes from the extension only, e.g. "report.html" gives text/html.
        const QString mime = QMimeDatabase().mimeTypeForFile(file, QMimeDatabase::MatchExtension).name();
        return TestHttpResponse::text(mime.toLatin1(), f.readAll());
    }

    if (fallback)
        return fallback(request);
    return TestHttpResponse::html("not found", 404);
}

void TestHttpServer::send(QTcpSocket* socket, const TestHttpRequest& request, const TestHttpResponse& response)
{
    using Mode = TestHttpResponse::Mode;
    if (response.mode == Mode::Reset) {
        resetConnection(socket);
        return;
    }

    QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status) + "\r\n";
    if (!response.contentType.isEmpty())
        head += "Content-Type: " + response.contentType + "\r\n";
    head += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    head += "Connection: close\r\n";
    for (const auto& h : response.headers)
        head += h.first + ": " + h.second + "\r\n";
    head += "\r\n";

    // Stall sends nothing and StallBody sends the head and half the body, e.g. 5 of 11 bytes; with
    // closeAfterMs below zero the socket is left open.
    if (response.mode == Mode::Stall || response.mode == Mode::StallBody) {
        if (response.mode == Mode::StallBody)
            socket->write(head + response.body.left(response.body.size() / 2));
        if (response.closeAfterMs >= 0) {
            QTimer::singleShot(response.closeAfterMs, socket, [socket]() {
                socket->disconnectFromHost();
            });
        }
        return;
    }

    socket->write(head);
    // A HEAD answer keeps the Content-Length of the body it does not send.
    if (request.method != "HEAD")
        socket->write(response.body);
    // Pending writes are flushed before the close, and the disconnected connection made in
    // serveConnection then deletes the socket.
    socket->disconnectFromHost();
}
