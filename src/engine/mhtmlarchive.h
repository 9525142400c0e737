#pragma once

#include "engine/replyrecorder.h"

#include <QByteArray>
#include <QList>
#include <QUrl>

class QIODevice;
class QWebFrame;

// A page as loaded, written as an RFC 2557 web archive (multipart/related): the main frame's live DOM
// first, then every child frame's DOM, then every sub-resource the page received, byte for byte.
class MhtmlArchive {
public:
    // Takes the resources from the recorder of the frame's page's network manager, if it has one.
    explicit MhtmlArchive(QWebFrame* mainFrame);
    MhtmlArchive(QWebFrame* mainFrame, const QList<ReplyRecorder::Resource>& resources);

    // Writes the whole archive; false when the device refused a write.
    bool write(QIODevice* device) const;

    // The separator of the parts. It holds "=_", which neither encoding ever produces.
    QByteArray boundary() const { return separator; }

    // Text bodies keep their lines readable; a bare line feed or carriage return is escaped so that
    // decoding gives back the very bytes, whatever line ends the reader prefers.
    static QByteArray quotedPrintable(const QByteArray& data);
    static bool isTextType(const QByteArray& contentType);

private:
    struct Part {
        QByteArray contentType;
        QUrl location;
        QByteArray data;
    };

    void collectFrames(QWebFrame* frame);
    void collectResources(const QList<ReplyRecorder::Resource>& resources);

    QWebFrame* mainFrame;
    QByteArray separator;
    QList<Part> parts;
};
