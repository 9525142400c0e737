// `platen worker` against a real RabbitMQ broker the test starts: a job answered on its reply_to with
// its correlation id and the outcome, a consumer killed in the middle of a job whose job is answered
// by the next one, and a job that fails on every try ending in the dead-letter queue.

#include "platenprocess.h"
#include "support/httpserver.h"
#include "testbroker.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QtTest>

#include <amqp.h>
#include <amqp_tcp_socket.h>

#include <poppler-qt5.h>

#include <csignal>
#include <cstring>
#include <memory>

namespace {

const QByteArray markedPage = "<html><body><h1>PLATENMARK queue</h1><p><a href='https://example.com/terms'>terms</a></p></body></html>";

amqp_bytes_t bytes(const QByteArray& data)
{
    amqp_bytes_t result;
    result.len = size_t(data.size());
    result.bytes = const_cast<char*>(data.constData());
    return result;
}

QByteArray fromBytes(amqp_bytes_t data)
{
    return QByteArray(static_cast<const char*>(data.bytes), int(data.len));
}

struct Reply {
    bool received = false;
    QByteArray correlationId;
    QByteArray contentType;
    QHash<QByteArray, QByteArray> headers;
    QByteArray body;
};

// The test's own AMQP client: publishes jobs with a reply queue of its own and reads the replies,
// turning the test's event loop meanwhile so that its web server answers the workers.
class Client {
public:
    ~Client()
    {
        if (connection) {
            amqp_channel_close(connection, 1, AMQP_REPLY_SUCCESS);
            amqp_connection_close(connection, AMQP_REPLY_SUCCESS);
            amqp_destroy_connection(connection);
        }
    }

    bool open(quint16 port)
    {
        connection = amqp_new_connection();
        amqp_socket_t* socket = amqp_tcp_socket_new(connection);
        if (!socket || amqp_socket_open(socket, "127.0.0.1", port) != AMQP_STATUS_OK)
            return false;
        if (amqp_login(connection, "/", 0, 131072, 0, AMQP_SASL_METHOD_PLAIN, "guest", "guest").reply_type != AMQP_RESPONSE_NORMAL)
            return false;
        amqp_channel_open(connection, 1);
        if (amqp_get_rpc_reply(connection).reply_type != AMQP_RESPONSE_NORMAL)
            return false;
        amqp_queue_declare_ok_t* declared = amqp_queue_declare(connection, 1, amqp_empty_bytes, 0, 0, 1, 1, amqp_empty_table);
        if (!declared)
            return false;
        replyQueue = fromBytes(declared->queue);
        amqp_basic_consume(connection, 1, bytes(replyQueue), amqp_empty_bytes, 0, 1, 0, amqp_empty_table);
        return amqp_get_rpc_reply(connection).reply_type == AMQP_RESPONSE_NORMAL;
    }

    bool publish(const QByteArray& queue, const QJsonObject& job, const QByteArray& correlationId)
    {
        amqp_basic_properties_t properties;
        std::memset(&properties, 0, sizeof properties);
        properties._flags = AMQP_BASIC_REPLY_TO_FLAG | AMQP_BASIC_CORRELATION_ID_FLAG | AMQP_BASIC_CONTENT_TYPE_FLAG
            | AMQP_BASIC_DELIVERY_MODE_FLAG;
        properties.reply_to = bytes(replyQueue);
        properties.correlation_id = bytes(correlationId);
        const QByteArray type = "application/json";
        properties.content_type = bytes(type);
        properties.delivery_mode = 2;
        const QByteArray body = QJsonDocument(job).toJson(QJsonDocument::Compact);
        return amqp_basic_publish(connection, 1, amqp_empty_bytes, bytes(queue), 0, 0, &properties, bytes(body)) == AMQP_STATUS_OK;
    }

    Reply next(int timeoutMs)
    {
        Reply reply;
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < timeoutMs) {
            amqp_maybe_release_buffers(connection);
            amqp_envelope_t envelope;
            struct timeval timeout = {0, 50 * 1000};
            const amqp_rpc_reply_t result = amqp_consume_message(connection, &envelope, &timeout, 0);
            if (result.reply_type == AMQP_RESPONSE_NORMAL) {
                reply.received = true;
                const amqp_basic_properties_t& p = envelope.message.properties;
                if (p._flags & AMQP_BASIC_CORRELATION_ID_FLAG)
                    reply.correlationId = fromBytes(p.correlation_id);
                if (p._flags & AMQP_BASIC_CONTENT_TYPE_FLAG)
                    reply.contentType = fromBytes(p.content_type);
                if (p._flags & AMQP_BASIC_HEADERS_FLAG) {
                    for (int i = 0; i < p.headers.num_entries; ++i) {
                        const amqp_table_entry_t& entry = p.headers.entries[i];
                        const QByteArray key = fromBytes(entry.key);
                        if (entry.value.kind == AMQP_FIELD_KIND_I32)
                            reply.headers.insert(key, QByteArray::number(entry.value.value.i32));
                        else if (entry.value.kind == AMQP_FIELD_KIND_UTF8 || entry.value.kind == AMQP_FIELD_KIND_BYTES)
                            reply.headers.insert(key, fromBytes(entry.value.value.bytes));
                    }
                }
                reply.body = fromBytes(envelope.message.body);
                amqp_destroy_envelope(&envelope);
                return reply;
            }
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        return reply;
    }

    // One message taken from a queue, or an empty array; the queue is looked at until the timeout.
    QByteArray take(const QByteArray& queue, int timeoutMs)
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < timeoutMs) {
            const amqp_rpc_reply_t got = amqp_basic_get(connection, 1, bytes(queue), 1);
            if (got.reply_type == AMQP_RESPONSE_NORMAL && got.reply.id == AMQP_BASIC_GET_OK_METHOD) {
                amqp_message_t message;
                if (amqp_read_message(connection, 1, &message, 0).reply_type != AMQP_RESPONSE_NORMAL)
                    return QByteArray();
                const QByteArray body = fromBytes(message.body);
                amqp_destroy_message(&message);
                return body;
            }
            QTest::qWait(250);
        }
        return QByteArray();
    }

    amqp_connection_state_t connection = nullptr;
    QByteArray replyQueue;
};

// `platen worker` as a child of the test; started() waits for it to consume.
class Consumer {
public:
    ~Consumer() { kill(); }
    bool start(const QString& url, const QString& queue, const QStringList& options)
    {
        process.setProgram(platenProgram());
        process.setArguments(QStringList {QStringLiteral("worker"), QStringLiteral("--amqp"), url, QStringLiteral("--queue"), queue} + options);
        process.start();
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 60000 && process.state() != QProcess::NotRunning) {
            QTest::qWait(20);
            errors += process.readAllStandardError();
            if (errors.contains("consuming"))
                return true;
        }
        return false;
    }
    bool waitFor(const QByteArray& text, int timeoutMs)
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < timeoutMs && process.state() != QProcess::NotRunning) {
            errors += process.readAllStandardError();
            if (errors.contains(text))
                return true;
            QTest::qWait(50);
        }
        return false;
    }
    void kill()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(10000);
        }
    }
    bool stop()
    {
        ::kill(pid_t(process.processId()), SIGTERM);
        QElapsedTimer timer;
        timer.start();
        while (process.state() != QProcess::NotRunning && timer.elapsed() < 60000)
            QTest::qWait(20);
        errors += process.readAllStandardError();
        return process.state() == QProcess::NotRunning && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    }
    QProcess process;
    QByteArray errors;
};

QJsonObject job(const char* kind, const QString& source, const QString& value, const QJsonObject& options = QJsonObject())
{
    return QJsonObject {{QStringLiteral("kind"), QString::fromLatin1(kind)}, {source, value}, {QStringLiteral("options"), options}};
}

QString pdfText(const QByteArray& data)
{
    std::unique_ptr<Poppler::Document> document(Poppler::Document::loadFromData(data));
    if (!document || document->numPages() < 1)
        return QString();
    std::unique_ptr<Poppler::Page> page(document->page(0));
    return page->text(QRectF());
}

}

class tst_PlatenWorker : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void jobsAnsweredOnReplyTo();
    void consumerKilledMidJob();
    void poisonJobDeadLettered();
    void reconnectsWhenTheBrokerDropsTheConnection();

private:
    TestBroker broker;
    TestHttpServer web;
};

void tst_PlatenWorker::initTestCase()
{
    if (!TestBroker::installed())
        QSKIP("rabbitmq-server is not installed");
    QVERIFY(web.listen());
    web.route(QStringLiteral("/page.html"), TestHttpResponse::html(markedPage));
    web.route(QStringLiteral("/missing.html"), TestHttpResponse::html("<p>gone</p>", 404));
    web.route(QStringLiteral("/slow.html"), TestHttpResponse::slow(markedPage, 3000));
    QString why;
    QVERIFY2(broker.start(&why), qPrintable(why));
}

void tst_PlatenWorker::cleanupTestCase()
{
    broker.stop();
}

void tst_PlatenWorker::jobsAnsweredOnReplyTo()
{
    Consumer consumer;
    QVERIFY2(consumer.start(broker.url(), QStringLiteral("answered"), {QStringLiteral("--workers"), QStringLiteral("2"),
                                                                        QStringLiteral("--allow-private-network")}),
             consumer.errors.constData());
    Client client;
    QVERIFY(client.open(broker.port));
    QVERIFY(client.publish("answered", job("pdf", QStringLiteral("html"), QString::fromUtf8(markedPage), {{"js-delay", 0}}), "job-pdf"));
    QVERIFY(client.publish("answered", job("pdf", QStringLiteral("url"), web.urlString(QStringLiteral("/missing.html"))), "job-404"));
    QVERIFY(client.publish("answered", job("svg", QStringLiteral("url"), web.urlString(QStringLiteral("/page.html")), {{"zoom", -1}}), "job-bad"));

    QHash<QByteArray, Reply> replies;
    for (int i = 0; i < 3; ++i) {
        const Reply reply = client.next(180000);
        QVERIFY2(reply.received, consumer.errors.constData());
        replies.insert(reply.correlationId, reply);
    }
    QCOMPARE(replies.size(), 3);
    const Reply pdf = replies.value("job-pdf");
    QCOMPARE(pdf.headers.value("status"), QByteArray("done"));
    QCOMPARE(pdf.headers.value("exit-code"), QByteArray("0"));
    QCOMPARE(pdf.contentType, QByteArray("application/pdf"));
    QVERIFY(pdfText(pdf.body).contains(QStringLiteral("PLATENMARK")));
    QVERIFY2(pdf.headers.value("side-file").contains("https://example.com/terms"), pdf.headers.value("side-file").constData());

    const Reply missing = replies.value("job-404");
    QCOMPARE(missing.headers.value("status"), QByteArray("failed"));
    QCOMPARE(missing.headers.value("exit-code"), QByteArray("2"));
    QCOMPARE(missing.headers.value("outcome"), QByteArray("Exit with code 2 due to http error: 404 Page not found"));

    const Reply bad = replies.value("job-bad");
    QCOMPARE(bad.headers.value("status"), QByteArray("invalid"));
    QVERIFY2(bad.headers.value("outcome").startsWith("--zoom:"), bad.headers.value("outcome").constData());
    QVERIFY(consumer.stop());
}

void tst_PlatenWorker::consumerKilledMidJob()
{
    web.clearLog();
    Consumer first;
    QVERIFY2(first.start(broker.url(), QStringLiteral("killed"), {QStringLiteral("--workers"), QStringLiteral("1"),
                                                                   QStringLiteral("--allow-private-network")}),
             first.errors.constData());
    Client client;
    QVERIFY(client.open(broker.port));
    QVERIFY(client.publish("killed", job("pdf", QStringLiteral("url"), web.urlString(QStringLiteral("/slow.html")), {{"js-delay", 0}}), "job-slow"));
    // The job is taken and its page asked for: the consumer dies in the middle of it.
    QTRY_VERIFY_WITH_TIMEOUT(!web.requests(QStringLiteral("/slow.html")).isEmpty(), 120000);
    first.kill();
    QVERIFY(!client.next(1000).received);

    Consumer second;
    QVERIFY2(second.start(broker.url(), QStringLiteral("killed"), {QStringLiteral("--workers"), QStringLiteral("1"),
                                                                    QStringLiteral("--allow-private-network")}),
             second.errors.constData());
    const Reply reply = client.next(180000);
    QVERIFY2(reply.received, second.errors.constData());
    QCOMPARE(reply.correlationId, QByteArray("job-slow"));
    QCOMPARE(reply.headers.value("status"), QByteArray("done"));
    QVERIFY(pdfText(reply.body).contains(QStringLiteral("PLATENMARK")));
    QCOMPARE(web.requests(QStringLiteral("/slow.html")).size(), 2);
    // Answered once only.
    QVERIFY(!client.next(2000).received);
    QVERIFY(second.stop());
}

void tst_PlatenWorker::poisonJobDeadLettered()
{
    Consumer consumer;
    QVERIFY2(consumer.start(broker.url(), QStringLiteral("poison"), {QStringLiteral("--workers"), QStringLiteral("1"),
                                                                      QStringLiteral("--timeout"), QStringLiteral("3")}),
             consumer.errors.constData());
    Client client;
    QVERIFY(client.open(broker.port));
    QVERIFY(client.publish("poison", job("pdf", QStringLiteral("html"), QStringLiteral("<script>for (;;) {}</script>"),
                                         {{"no-stop-slow-scripts", true}}),
                           "job-poison"));
    const QByteArray dead = client.take("poison.dead", 240000);
    QVERIFY2(!dead.isEmpty(), consumer.errors.constData());
    QCOMPARE(QJsonDocument::fromJson(dead).object().value(QStringLiteral("kind")).toString(), QStringLiteral("pdf"));
    // Tried three times, each given back after its time limit; never answered.
    QVERIFY(consumer.stop());
    QCOMPARE(consumer.errors.count("job job-poison given back to the queue"), 3);
    QVERIFY(!client.next(500).received);
}

void tst_PlatenWorker::reconnectsWhenTheBrokerDropsTheConnection()
{
    Consumer consumer;
    QVERIFY2(consumer.start(broker.url(), QStringLiteral("dropped"), {QStringLiteral("--workers"), QStringLiteral("1")}),
             consumer.errors.constData());
    QByteArray output;
    QVERIFY2(broker.control({QStringLiteral("close_all_connections"), QStringLiteral("test of reconnection")}, &output), output.constData());
    QVERIFY2(consumer.waitFor("connected again", 120000), consumer.errors.constData());
    Client client;
    QVERIFY(client.open(broker.port));
    QVERIFY(client.publish("dropped", job("pdf", QStringLiteral("html"), QString::fromUtf8(markedPage), {{"js-delay", 0}}), "job-after"));
    const Reply reply = client.next(180000);
    QVERIFY2(reply.received, consumer.errors.constData());
    QCOMPARE(reply.correlationId, QByteArray("job-after"));
    QCOMPARE(reply.headers.value("status"), QByteArray("done"));
    QVERIFY(consumer.stop());
}

QTEST_MAIN(tst_PlatenWorker)
#include "tst_platenworker.moc"
