#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

class TestHttpServer;

// The resources of a page worth archiving: a style sheet with a web font, a picture, and a frame
// with a picture of its own.
namespace ArchiveSite {

// Serves /style.css (with headingStyle as the h1 rule's declarations after the web font), /pic.png,
// /font.ttf, /frame.png and /frame.html, and returns the body of each sub-resource by path. Empty
// when the font to serve cannot be read.
QHash<QString, QByteArray> serveResources(TestHttpServer& server, const QByteArray& headingStyle);

}
