#pragma once

// A RabbitMQ broker of its own for a test program: started on free loopback ports in a temporary
// folder, with its own port mapper (epmd) as a child of the test, and stopped by process id. Start
// takes seconds, so a test program starts one and shares it.

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <unistd.h>

class TestBroker {
public:
    static QString serverProgram() { return QStringLiteral("/usr/lib/rabbitmq/bin/rabbitmq-server"); }
    static QString epmdProgram() { return QStringLiteral("/usr/bin/epmd"); }
    static bool installed() { return QFileInfo(serverProgram()).isExecutable() && QFileInfo(epmdProgram()).isExecutable(); }

    ~TestBroker() { stop(); }

    bool start(QString* why)
    {
        if (!folder.isValid()) {
            *why = QStringLiteral("no temporary folder");
            return false;
        }
        port = freePort();
        const quint16 distribution = freePort();
        const quint16 mapper = freePort();
        // The broker may run as another user (its start script drops root to "rabbitmq"): the folder
        // must be open to it.
        QFile::setPermissions(folder.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                                 | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther);
        QFile plugins(folder.filePath(QStringLiteral("enabled_plugins")));
        if (!plugins.open(QIODevice::WriteOnly) || plugins.write("[].\n") < 0) {
            *why = QStringLiteral("cannot write the plug-in list");
            return false;
        }
        plugins.close();

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("ERL_EPMD_PORT"), QString::number(mapper));
        epmd.setProcessEnvironment(environment);
        epmd.setProgram(epmdProgram());
        epmd.setArguments({QStringLiteral("-port"), QString::number(mapper), QStringLiteral("-address"), QStringLiteral("127.0.0.1")});
        epmd.setStandardOutputFile(folder.filePath(QStringLiteral("epmd.log")));
        epmd.setStandardErrorFile(folder.filePath(QStringLiteral("epmd.log")));
        epmd.start();
        if (!epmd.waitForStarted(10000) || !waitForPort(mapper, 20000)) {
            *why = QStringLiteral("epmd did not start");
            return false;
        }

        const QString node = QStringLiteral("platentest%1@localhost").arg(QCoreApplication::applicationPid());
        environment.insert(QStringLiteral("HOME"), folder.path());
        environment.insert(QStringLiteral("RABBITMQ_NODE_PORT"), QString::number(port));
        environment.insert(QStringLiteral("RABBITMQ_NODE_IP_ADDRESS"), QStringLiteral("127.0.0.1"));
        environment.insert(QStringLiteral("RABBITMQ_NODENAME"), node);
        environment.insert(QStringLiteral("RABBITMQ_DIST_PORT"), QString::number(distribution));
        environment.insert(QStringLiteral("RABBITMQ_MNESIA_BASE"), folder.filePath(QStringLiteral("mnesia")));
        environment.insert(QStringLiteral("RABBITMQ_LOG_BASE"), folder.filePath(QStringLiteral("log")));
        environment.insert(QStringLiteral("RABBITMQ_CONFIG_FILE"), folder.filePath(QStringLiteral("rabbitmq")));
        environment.insert(QStringLiteral("RABBITMQ_ADVANCED_CONFIG_FILE"), folder.filePath(QStringLiteral("advanced.config")));
        environment.insert(QStringLiteral("RABBITMQ_ENABLED_PLUGINS_FILE"), plugins.fileName());
        environment.insert(QStringLiteral("RABBITMQ_PID_FILE"), folder.filePath(QStringLiteral("broker.pid")));
        environment.insert(QStringLiteral("RABBITMQ_SERVER_ADDITIONAL_ERL_ARGS"),
                           QStringLiteral("-kernel inet_dist_use_interface {127,0,0,1}"));
        // In the foreground the start script becomes the broker itself (exec): its process id is the
        // broker's, and SIGTERM stops it cleanly.
        environment.insert(QStringLiteral("RUNNING_UNDER_SYSTEMD"), QStringLiteral("1"));
        brokerEnvironment = environment;
        broker.setProcessEnvironment(environment);
        broker.setWorkingDirectory(folder.path());
        broker.setProgram(serverProgram());
        broker.setStandardInputFile(QProcess::nullDevice());
        broker.setStandardOutputFile(folder.filePath(QStringLiteral("broker.log")));
        broker.setStandardErrorFile(folder.filePath(QStringLiteral("broker.log")));
        broker.start();
        if (!broker.waitForStarted(10000)) {
            *why = QStringLiteral("rabbitmq-server did not start");
            return false;
        }
        // A loaded machine takes a minute.
        if (!waitForPort(port, 240000)) {
            *why = QStringLiteral("the broker did not listen; its log:\n") + QString::fromLocal8Bit(log());
            return false;
        }
        return true;
    }

    void stop()
    {
        if (broker.state() != QProcess::NotRunning) {
            ::kill(pid_t(broker.processId()), SIGTERM);
            if (!broker.waitForFinished(60000)) {
                broker.kill();
                broker.waitForFinished(10000);
            }
        }
        if (epmd.state() != QProcess::NotRunning) {
            epmd.terminate();
            if (!epmd.waitForFinished(10000)) {
                epmd.kill();
                epmd.waitForFinished(10000);
            }
        }
    }

    // Runs rabbitmqctl against this broker ("close_all_connections", "why"); true when it succeeded.
    bool control(const QStringList& arguments, QByteArray* output = nullptr)
    {
        QProcess ctl;
        ctl.setProcessEnvironment(brokerEnvironment);
        ctl.setWorkingDirectory(folder.path());
        ctl.start(QFileInfo(serverProgram()).dir().filePath(QStringLiteral("rabbitmqctl")), arguments);
        QElapsedTimer timer;
        timer.start();
        while (ctl.state() != QProcess::NotRunning && timer.elapsed() < 120000)
            QTest::qWait(50);
        if (ctl.state() != QProcess::NotRunning) {
            ctl.kill();
            ctl.waitForFinished(10000);
            return false;
        }
        if (output)
            *output = ctl.readAllStandardOutput() + ctl.readAllStandardError();
        return ctl.exitStatus() == QProcess::NormalExit && ctl.exitCode() == 0;
    }

    QString url() const { return QStringLiteral("amqp://guest:guest@127.0.0.1:%1").arg(port); }
    QByteArray log() const
    {
        QFile file(folder.filePath(QStringLiteral("broker.log")));
        return file.open(QIODevice::ReadOnly) ? file.readAll().right(4000) : QByteArray();
    }

    quint16 port = 0;

private:
    static quint16 freePort()
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        return probe.serverPort();
    }

    static bool waitForPort(quint16 port, int timeoutMs)
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < timeoutMs) {
            QTcpSocket socket;
            socket.connectToHost(QHostAddress::LocalHost, port);
            if (socket.waitForConnected(1000))
                return true;
            QTest::qWait(250);
        }
        return false;
    }

    QTemporaryDir folder;
    QProcessEnvironment brokerEnvironment;
    QProcess epmd;
    QProcess broker;
};
