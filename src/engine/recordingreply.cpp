#include "engine/recordingreply.h"

#include "engine/replyrecorder.h"

#include <QMetaObject>
#include <QSslConfiguration>

#include <cstring>

namespace {

// Every attribute Qt defines sits below User; copying the whole range keeps us complete when the
// network layer sets attributes we do not know by name.
constexpr int lastAttribute = QNetworkRequest::User - 1;

}

RecordingReply::RecordingReply(QNetworkReply* inner, ReplyRecorder* recorder)
    : QNetworkReply(inner->parent())
    , inner(inner)
    , recorder(recorder)
{
    setOperation(inner->operation());
    setRequest(inner->request());
    copyState();
    setOpenMode(inner->openMode() | QIODevice::ReadOnly);

    connect(inner, &QNetworkReply::metaDataChanged, this, &RecordingReply::relayMetaDataChanged);
    connect(inner, &QIODevice::readyRead, this, &RecordingReply::relayReadyRead);
    connect(inner, &QNetworkReply::finished, this, &RecordingReply::relayFinished);
    connect(inner, &QNetworkReply::errorOccurred, this, &RecordingReply::relayError);
    connect(inner, &QNetworkReply::redirected, this, &RecordingReply::relayRedirected);
    connect(inner, &QNetworkReply::sslErrors, this, &RecordingReply::relaySslErrors);
    connect(inner, &QNetworkReply::downloadProgress, this, &QNetworkReply::downloadProgress);
    connect(inner, &QNetworkReply::uploadProgress, this, &QNetworkReply::uploadProgress);
    connect(inner, &QNetworkReply::encrypted, this, &QNetworkReply::encrypted);
    connect(inner, &QNetworkReply::redirectAllowed, this, &QNetworkReply::redirectAllowed);
    connect(inner, &QNetworkReply::preSharedKeyAuthenticationRequired, this,
            &QNetworkReply::preSharedKeyAuthenticationRequired);

    // The network layer announces everything through queued calls, but a reply handed over with
    // data or an end already in it must still reach the engine, after the engine has connected.
    if (inner->bytesAvailable() > 0 || inner->isFinished())
        QMetaObject::invokeMethod(this, "catchUp", Qt::QueuedConnection);
}

RecordingReply::~RecordingReply()
{
    // The inner reply stays the manager's child: the manager deletes all its replies, children of
    // children included, when it goes, and one reply owning the other would be deleted twice. Later,
    // not now, for the same reason: we may be going inside that very deletion.
    if (inner)
        inner->deleteLater();
}

void RecordingReply::abort()
{
    if (inner)
        inner->abort();
}

void RecordingReply::close()
{
    if (inner)
        inner->close();
    QNetworkReply::close();
}

bool RecordingReply::isSequential() const
{
    return true;
}

qint64 RecordingReply::bytesAvailable() const
{
    return pending.size() - pendingRead + QNetworkReply::bytesAvailable();
}

void RecordingReply::setReadBufferSize(qint64 size)
{
    // The body is taken from the inner reply as it arrives, so a limit on the inner buffer would
    // change nothing; keep it for whoever asks.
    QNetworkReply::setReadBufferSize(size);
}

void RecordingReply::ignoreSslErrors()
{
    if (inner)
        inner->ignoreSslErrors();
}

qint64 RecordingReply::readData(char* data, qint64 maxSize)
{
    if (pending.isEmpty())
        return isFinished() ? -1 : 0;
    // Read from an offset and let go of the buffer once it is read through: removing each piece
    // from the front would move the rest of a large body again for every small read.
    const qint64 n = qMin<qint64>(maxSize, pending.size() - pendingRead);
    // The engine also reads zero bytes into a null buffer, which memcpy may not be given.
    if (n > 0)
        std::memcpy(data, pending.constData() + pendingRead, size_t(n));
    pendingRead += int(n);
    if (pendingRead == pending.size()) {
        pending.clear();
        pendingRead = 0;
    }
    return n;
}

qint64 RecordingReply::writeData(const char*, qint64)
{
    return -1;
}

void RecordingReply::sslConfigurationImplementation(QSslConfiguration& configuration) const
{
    if (inner)
        configuration = inner->sslConfiguration();
}

void RecordingReply::setSslConfigurationImplementation(const QSslConfiguration& configuration)
{
    if (inner)
        inner->setSslConfiguration(configuration);
}

void RecordingReply::ignoreSslErrorsImplementation(const QList<QSslError>& errors)
{
    if (inner)
        inner->ignoreSslErrors(errors);
}

void RecordingReply::copyState()
{
    if (!inner)
        return;
    setUrl(inner->url());
    for (const QNetworkReply::RawHeaderPair& header : inner->rawHeaderPairs())
        setRawHeader(header.first, header.second);
    for (int i = 0; i <= lastAttribute; ++i) {
        const auto attribute = QNetworkRequest::Attribute(i);
        const QVariant value = inner->attribute(attribute);
        if (value.isValid())
            setAttribute(attribute, value);
    }
    setError(inner->error(), inner->errorString());
}

bool RecordingReply::takeAvailableData()
{
    if (!inner)
        return false;
    const QByteArray data = inner->readAll();
    if (data.isEmpty())
        return false;
    pending.append(data);
    if (keeping) {
        received.append(data);
        // A recorder that wants only some replies learns it from the first bytes: the rest of a
        // reply it does not want is never held.
        if (recorder && !recorder->keeps(*this, received)) {
            keeping = false;
            received = QByteArray();
        }
    }
    return true;
}

void RecordingReply::relayMetaDataChanged()
{
    copyState();
    Q_EMIT metaDataChanged();
}

void RecordingReply::relayReadyRead()
{
    takeAvailableData();
    if (!pending.isEmpty())
        Q_EMIT readyRead();
}

void RecordingReply::relayError(QNetworkReply::NetworkError code)
{
    copyState();
    Q_EMIT errorOccurred(code);
#if QT_DEPRECATED_SINCE(5, 15)
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    Q_EMIT error(code);
    QT_WARNING_POP
#endif
}

void RecordingReply::relayRedirected(const QUrl& url)
{
    copyState();
    Q_EMIT redirected(url);
}

void RecordingReply::relaySslErrors(const QList<QSslError>& errors)
{
    Q_EMIT sslErrors(errors);
}

void RecordingReply::relayFinished()
{
    if (relayedFinished)
        return;
    relayedFinished = true;
    const bool tookMore = takeAvailableData();
    copyState();
    setFinished(true);
    if (recorder && keeping)
        recorder->add(*this, received);
    // What is kept now belongs to the recorder; the engine only needs what it has not read.
    received.clear();
    if (tookMore)
        Q_EMIT readyRead();
    Q_EMIT readChannelFinished();
    Q_EMIT finished();
}

void RecordingReply::catchUp()
{
    if (relayedFinished || !inner)
        return;
    copyState();
    Q_EMIT metaDataChanged();
    relayReadyRead();
    if (inner->isFinished())
        relayFinished();
}
