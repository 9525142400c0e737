#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMetaType>
#include <QPair>
#include <QString>
#include <QTcpServer>
#include <QUrl>

#include <functional>

class QTcpSocket;

// What one request to the test server carried, as the server read it off the wire.
struct TestHttpRequest {
    QByteArray method;  // "GET", "POST", ...
    QString target;     // the request target as sent, query included: "/a/b.html?x=1"
    QString path;       // the target without its query, percent-decoded: "/a/b.html"
    QString query;      // the query without '?', still encoded; empty when none
    QList<QPair<QByteArray, QByteArray>> headers; // in the order received, names as sent
    QList<QPair<QByteArray, QByteArray>> cookies; // parsed from every Cookie header, in order
    QByteArray body;

    // The first header of that name (case-insensitive), or a null QByteArray.
    QByteArray header(const QByteArray& name) const;
    bool hasHeader(const QByteArray& name) const;
    // The value of the first cookie of that name, or a null QByteArray.
    QByteArray cookie(const QByteArray& name) const;
};

// One canned answer. The defaults give "200 OK" with an empty text/html body.
struct TestHttpResponse {
    enum class Mode {
        Normal,       // answer after delayMs
        Stall,        // read the request and never answer; with closeAfterMs >= 0, close the
                      // connection after that many ms without a byte (the client sees the remote close)
        StallBody,    // send the headers and the first half of the body, then as Stall
        Reset,        // drop the connection with a TCP reset as soon as the request is read
    };

    int status = 200;
    QByteArray contentType = "text/html; charset=utf-8";
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers; // extra headers, sent as given (Set-Cookie, Location, ...)
    Mode mode = Mode::Normal;
    int delayMs = 0;       // wait this long before the first byte of the answer
    int closeAfterMs = -1; // see Mode::Stall

    // Adds a header and returns this answer: TestHttpResponse::html("x").withHeader("Set-Cookie", "a=1").
    TestHttpResponse& withHeader(const QByteArray& name, const QByteArray& value);

    static TestHttpResponse html(const QByteArray& body, int status = 200);
    static TestHttpResponse text(const QByteArray& contentType, const QByteArray& body, int status = 200);
    static TestHttpResponse redirect(const QByteArray& location, int status = 302);
    // Never answers; with closeAfterMs >= 0 the connection is closed after that long without a byte.
    static TestHttpResponse stall(int closeAfterMs = -1);
    static TestHttpResponse reset();
    // A 200 answer held back for delayMs.
    static TestHttpResponse slow(const QByteArray& body, int delayMs);
};

Q_DECLARE_METATYPE(TestHttpRequest)

// A small HTTP/1.1 server on a free loopback port, for tests. Every answer closes its connection.
//
//     TestHttpServer server;
//     QVERIFY(server.listen());
//     server.route("/", TestHttpResponse::html("<p>hi</p>"));
//     server.route("/style.css", TestHttpResponse::text("text/css", "p{color:red}"));
//     server.route("/gone", TestHttpResponse::html("no", 404));
//     server.route("/set", TestHttpResponse::html("ok").withHeader("Set-Cookie", "session=42"));
//     server.route("/slow", TestHttpResponse::slow("<p>late</p>", 300));
//     server.route("/hang", TestHttpResponse::stall(500)); // closes after 500 ms without answering
//     server.handle("/echo", [](const TestHttpRequest& req) { return TestHttpResponse::html(req.body); });
//     server.serveFolder("/examples", TestSupport::sourcePath("examples"));
//     load(server.url("/"));
//     QCOMPARE(server.requests("/").size(), 1);
//     QCOMPARE(server.lastRequest("/").cookie("session"), QByteArray("42"));
//
// A request is answered by, in this order: the route or handler for its exact target (query
// included), the route or handler for its path, the folder with the longest matching prefix, the
// fallback handler; otherwise "404 Not Found". Routes may be changed while the server runs.
// Everything runs on the thread of the test, inside its event processing (QTRY_*, QSignalSpy::wait).
class TestHttpServer : public QTcpServer {
    Q_OBJECT
public:
    using Handler = std::function<TestHttpResponse(const TestHttpRequest&)>;

    explicit TestHttpServer(QObject* parent = nullptr);
    ~TestHttpServer() override;

    // Listens on 127.0.0.1 on a port the system chooses.
    bool listen();
    // "http://127.0.0.1:<port>" followed by the path, e.g. url("/a.html?x=1").
    QUrl url(const QString& path = QStringLiteral("/")) const;
    QString urlString(const QString& path = QStringLiteral("/")) const;

    void route(const QString& target, const TestHttpResponse& response);
    void handle(const QString& target, const Handler& handler);
    // Serves the files below directory under the URL prefix ("/examples/report.html" for
    // serveFolder("/examples", ".../examples")), with a content type guessed from the file name.
    // Paths that leave the directory are answered with 404.
    void serveFolder(const QString& prefix, const QString& directory);
    void setFallback(const Handler& handler);
    void clearRoutes();

    // Every request read so far, in arrival order; or those whose path (query ignored) is path.
    QList<TestHttpRequest> requests() const;
    QList<TestHttpRequest> requests(const QString& path) const;
    // The last request for that path; a default request (empty method) when there was none.
    TestHttpRequest lastRequest(const QString& path) const;
    void clearLog();

Q_SIGNALS:
    void requestReceived(const TestHttpRequest& request);

protected:
    void incomingConnection(qintptr descriptor) override;
    // Reads requests from a connected socket (plain or encrypted) and answers them. The socket
    // becomes the server's child.
    void serveConnection(QTcpSocket* socket);

private:
    TestHttpResponse answerFor(const TestHttpRequest& request) const;
    void send(QTcpSocket* socket, const TestHttpRequest& request, const TestHttpResponse& response);

    struct Route {
        bool isHandler = false;
        TestHttpResponse response;
        Handler handler;
    };
    QHash<QString, Route> routes;
    QList<QPair<QString, QString>> folders; // (prefix, directory)
    Handler fallback;
    QList<TestHttpRequest> log;
};
