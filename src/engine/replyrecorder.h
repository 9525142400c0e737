#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QUrl>

class QNetworkAccessManager;
class QNetworkReply;

// Keeps a copy of every reply's bytes as they arrive, for the page's web archive: nothing is fetched
// twice. Attached to a page's network manager only when an archive is wanted.
class ReplyRecorder : public QObject {
    Q_OBJECT
public:
    struct Resource {
        QUrl url;
        int status = 0;
        QByteArray contentType;
        QByteArray data;
        // QNetworkReply::NetworkError of the reply; a body cut short by an error is not the resource.
        int error = 0;
        // Where a redirect answer sent the client; empty for every other answer.
        QUrl redirectTarget;
    };

    // Which replies are kept.
    enum Scope {
        // Every reply (the web archive).
        AllReplies,
        // Only JPEG images, by Content-Type image/jpeg or by their first bytes (the PDF's image pass):
        // the bytes of the rest are never held.
        JpegImages
    };

    // Creates the recorder as a child of the manager (once; later calls return the same recorder,
    // widened to every reply when one asks for that).
    static ReplyRecorder* attach(QNetworkAccessManager* manager, Scope scope = AllReplies);
    // The manager's recorder, or null.
    static ReplyRecorder* of(const QNetworkAccessManager* manager);

    // Returns the reply to hand to the engine in place of the given one: it carries the same data,
    // headers and signals, and a copy of the data is kept here.
    QNetworkReply* record(QNetworkReply* reply);

    // Every finished reply, in the order they finished.
    QList<Resource> resources() const;

    // Whether a reply whose body begins with head is still worth holding; a head too short to tell
    // keeps it until more arrives.
    bool keeps(const QNetworkReply& reply, const QByteArray& head) const;

private:
    explicit ReplyRecorder(QNetworkAccessManager* manager);
    void add(const QNetworkReply& reply, const QByteArray& data);

    QList<Resource> finished;
    Scope scope = AllReplies;
    friend class RecordingReply;
};
