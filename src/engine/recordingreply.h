#pragma once

#include <QByteArray>
#include <QList>
#include <QNetworkReply>
#include <QPointer>
#include <QSslError>

class ReplyRecorder;

// Stands in for a network reply towards the web engine: the same headers, attributes, data and
// signals, in the same order, while a copy of the body is kept for the recorder. The inner reply
// goes when this one goes.
class RecordingReply : public QNetworkReply {
    Q_OBJECT
public:
    RecordingReply(QNetworkReply* inner, ReplyRecorder* recorder);
    ~RecordingReply() override;

    void abort() override;
    void close() override;
    bool isSequential() const override;
    qint64 bytesAvailable() const override;
    void setReadBufferSize(qint64 size) override;
    void ignoreSslErrors() override;

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char* data, qint64 size) override;
    void sslConfigurationImplementation(QSslConfiguration& configuration) const override;
    void setSslConfigurationImplementation(const QSslConfiguration& configuration) override;
    void ignoreSslErrorsImplementation(const QList<QSslError>& errors) override;

private Q_SLOTS:
    void relayMetaDataChanged();
    void relayReadyRead();
    void relayFinished();
    void relayError(QNetworkReply::NetworkError code);
    void relayRedirected(const QUrl& url);
    void relaySslErrors(const QList<QSslError>& errors);
    void catchUp();

private:
    void copyState();
    // Moves what the inner reply holds into our buffers; false when there was nothing.
    bool takeAvailableData();

    QPointer<QNetworkReply> inner;
    QPointer<ReplyRecorder> recorder;
    // Bytes taken from the inner reply that the engine has not read yet.
    QByteArray pending;
    // How much of pending the engine has read.
    int pendingRead = 0;
    // Everything received, kept for the archive.
    QByteArray received;
    bool relayedFinished = false;
    // False once the recorder has said it does not want this reply.
    bool keeping = true;
};
