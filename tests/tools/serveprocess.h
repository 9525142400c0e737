#pragma once

// A `platen serve` of the build on a free loopback port, and a small HTTP client for it, for tests.
// Everything waits with the test's event loop turning, so that a loopback server living in the test
// answers the service's workers meanwhile.

#include "platenprocess.h"

#include <QDir>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <memory>

struct ServiceAnswer {
    bool answered = false;
    int status = 0;
    QByteArray contentType;
    QByteArray retryAfter;
    QByteArray body;

    QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
    QString error() const { return json().value(QStringLiteral("error")).toString(); }
};

// One request in flight; finished() turns true when the answer is in.
class PendingAnswer {
public:
    explicit PendingAnswer(QNetworkReply* reply)
        : reply(reply)
    {
    }
    ~PendingAnswer() { delete reply; }
    bool finished() const { return reply->isFinished(); }
    bool wait(int timeoutMs = 180000)
    {
        QElapsedTimer timer;
        timer.start();
        while (!reply->isFinished() && timer.elapsed() < timeoutMs)
            QTest::qWait(20);
        return reply->isFinished();
    }
    ServiceAnswer answer()
    {
        ServiceAnswer result;
        result.answered = reply->isFinished();
        result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        result.contentType = reply->rawHeader("Content-Type");
        result.retryAfter = reply->rawHeader("Retry-After");
        result.body = reply->readAll();
        return result;
    }

private:
    QNetworkReply* reply;
};

class ServeProcess {
public:
    ~ServeProcess() { stop(); }

    // Starts `platen serve --listen 127.0.0.1:0` with the options and waits until it listens.
    bool start(const QStringList& options)
    {
        process.setProgram(platenProgram());
        process.setArguments(QStringList {QStringLiteral("serve"), QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0")} + options);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        process.setProcessEnvironment(environment);
        process.start();
        if (!process.waitForStarted(10000))
            return false;
        const QRegularExpression listening(QStringLiteral("listening on http://127\\.0\\.0\\.1:(\\d+)/"));
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 60000 && process.state() == QProcess::Running) {
            QTest::qWait(20);
            errors += process.readAllStandardError();
            const QRegularExpressionMatch match = listening.match(QString::fromLocal8Bit(errors));
            if (match.hasMatch()) {
                port = match.captured(1).toInt();
                return true;
            }
        }
        return false;
    }

    QUrl url(const QString& path) const { return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path)); }
    qint64 pid() const { return process.processId(); }
    QProcess& child() { return process; }

    // The warm workers: the processes whose parent is the service.
    QList<qint64> workerPids() const
    {
        QList<qint64> pids;
        for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
            bool numeric = false;
            const qint64 candidate = entry.toLongLong(&numeric);
            if (!numeric)
                continue;
            QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
            if (!stat.open(QIODevice::ReadOnly))
                continue;
            const QByteArray text = stat.readAll();
            // "pid (name) state ppid ..."; the name may hold blanks, the last ')' ends it.
            const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
            if (fields.size() > 1 && fields.at(1).toLongLong() == pid() && fields.at(0) != "Z")
                pids << candidate;
        }
        return pids;
    }

    PendingAnswer* post(const QString& path, const QByteArray& body)
    {
        QNetworkRequest request(url(path));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
        return new PendingAnswer(network.post(request, body));
    }
    PendingAnswer* postJson(const QString& path, const QJsonObject& body)
    {
        return post(path, QJsonDocument(body).toJson(QJsonDocument::Compact));
    }
    ServiceAnswer convert(const QString& path, const QJsonObject& body)
    {
        std::unique_ptr<PendingAnswer> pending(postJson(path, body));
        pending->wait();
        return pending->answer();
    }
    ServiceAnswer get(const QString& path)
    {
        std::unique_ptr<PendingAnswer> pending(new PendingAnswer(network.get(QNetworkRequest(url(path)))));
        pending->wait(60000);
        return pending->answer();
    }

    // The value of one sample of /metrics ("name{labels}" as written there), -1 when absent.
    double metric(const QString& sample)
    {
        const QString text = QString::fromUtf8(get(QStringLiteral("/metrics")).body);
        for (const QString& line : text.split(QLatin1Char('\n'))) {
            if (line.startsWith(sample + QLatin1Char(' ')))
                return line.mid(sample.size() + 1).toDouble();
        }
        return -1;
    }

    // SIGTERM, then waits for the end; false when it had to be killed.
    bool stop(int timeoutMs = 120000)
    {
        if (process.state() == QProcess::NotRunning)
            return true;
        ::kill(pid_t(process.processId()), SIGTERM);
        QElapsedTimer timer;
        timer.start();
        while (process.state() != QProcess::NotRunning && timer.elapsed() < timeoutMs)
            QTest::qWait(20);
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(10000);
            return false;
        }
        errors += process.readAllStandardError();
        return true;
    }

    QByteArray errors;

private:
    QProcess process;
    QNetworkAccessManager network;
    int port = 0;
};
