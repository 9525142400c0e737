#pragma once

#include <QByteArray>
#include <QString>

class QPrinter;
class QWebFrame;

struct AnnotationSwitches {
    bool produceLinks = false;
    bool produceHeadings = false;
    bool produceHeadingsAlt = false;
    bool produceForms = false;
    bool keepInternalLinks = true;
    bool keepExternalLinks = true;
};

// The side file's path: the output path cut before the last '.' of its file name, plus ".txt";
// an output path that already ends in ".txt" gets ".txt" added instead, so the PDF is never replaced.
QByteArray annotationPath(const QString& outputFileName);

// The three sections, as the switches say (links also switch the heading section on). Positions come
// from the last print of mainFrame with printer.
QByteArray annotationText(QWebFrame* mainFrame, QPrinter* printer, const AnnotationSwitches& switches);

// Replaces the file at path with text atomically (a staged file beside it, then rename). A symbolic link
// at path is followed only into the same folder. False, with why set when given, and the old file
// untouched with nothing left behind, when it cannot be written.
bool writeAnnotationFile(const QByteArray& path, const QByteArray& text, QString* why = nullptr);
