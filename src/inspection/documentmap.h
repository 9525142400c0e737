#pragma once

#include <QPair>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QVector>

class QPrinter;
class QWebFrame;

// A place on a printed page: the 1-based page and a rectangle in points from the paper's top-left
// corner, y downwards (the side file's units).
using PrintedPlace = QPair<int, QRectF>;

// What the PDF's navigation is made of, read from the last print of the main frame with the same
// collectors and the same engine locations as the side file.
struct DocumentMap {
    struct Link {
        // External: the absolute address. Internal: empty, and target is where the target was printed.
        QString address;
        PrintedPlace target;
        // One rectangle per line of the link.
        QVector<PrintedPlace> places;
    };
    struct Heading {
        int level = 1;
        QString text;
        PrintedPlace place;
    };
    struct Field {
        enum Kind { Text, MultiLine, CheckBox, Radio, Choice, ListBox };
        Kind kind = Text;
        QString name;
        QString value;       // text, the selected option's text, or a button's export value
        bool checked = false;
        bool readOnly = false;
        bool password = false;
        QStringList options; // choices
        double fontSize = 0; // points
        PrintedPlace place;
    };

    QString title;
    QString url;
    QVector<Link> links;
    QVector<Heading> headings; // document order
    QVector<Field> fields;     // document order
};

struct DocumentMapSwitches {
    bool links = true;
    bool headings = true;
    bool fields = false;
};

// Only what was printed is listed: a link without a printed line or whose target was not printed,
// a heading or a field that was not printed, is left out.
DocumentMap collectDocumentMap(QWebFrame* mainFrame, QPrinter* printer, const DocumentMapSwitches& switches);

// Marks the main frame's form controls that become fields and hides them for the print, so that the
// field's own appearance is the only drawing of the control (their boxes keep their places). Only
// marked controls become fields. Returns how many were marked.
int markFillableControls(QWebFrame* mainFrame);

// Shows the controls markFillableControls() hid again, keeping their marks; called once the print is
// done, before places are read.
void showFillableControls(QWebFrame* mainFrame);
