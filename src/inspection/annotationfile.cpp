#include "inspection/annotationfile.h"

#include "engine/webextensions.h"
#include "inspection/formfieldcollector.h"
#include "inspection/headingcollector.h"
#include "inspection/linkcollector.h"
#include "utilities/localpath.h"
#include "utilities/outputtarget.h"

#include <QFile>
#include <QRectF>

#include <cmath>
#include <limits>

namespace {

// Hosts read plain decimal integers; a position is cut toward zero, and a value no int can hold
// (an engine fault) is pinned to the nearest one instead of being undefined.
QByteArray number(double value)
{
    if (std::isnan(value))
        return QByteArray("0");
    if (value >= double(std::numeric_limits<int>::max()))
        return QByteArray::number(std::numeric_limits<int>::max());
    if (value <= double(std::numeric_limits<int>::min()))
        return QByteArray::number(std::numeric_limits<int>::min());
    return QByteArray::number(int(value));
}

// Hosts read the file as C strings, so a text ends at its first NUL; they read it a record a line,
// so each line break of a text (a run of CR, LF and the Unicode line and paragraph separators)
// becomes one space.
QByteArray text(const QString& value)
{
    QString oneLine;
    oneLine.reserve(value.size());
    bool inBreak = false;
    for (const QChar c : value) {
        const bool lineBreak = c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QChar(0x2028)
            || c == QChar(0x2029) || c == QChar(0x0b) || c == QChar(0x0c) || c == QChar(0x85);
        if (lineBreak) {
            if (!inBreak)
                oneLine += QLatin1Char(' ');
        } else {
            oneLine += c;
        }
        inBreak = lineBreak;
    }
    QByteArray bytes = oneLine.toUtf8();
    const int nul = bytes.indexOf('\0');
    if (nul >= 0)
        bytes.truncate(nul);
    return bytes;
}

void appendPosition(QByteArray& out, const QPair<int, QRectF>& location, bool withSize)
{
    out += ',' + QByteArray::number(location.first);
    out += ',' + number(location.second.x());
    out += ',' + number(location.second.y());
    if (withSize) {
        out += ',' + number(location.second.width());
        out += ',' + number(location.second.height());
    }
    out += '\n';
}

void appendLinks(QByteArray& out, QWebFrame* frame, QPrinter* printer, const char* kind,
                 const ElementTexts& links)
{
    for (const ElementText& link : links) {
        out += kind;
        out += text(link.text);
        appendPosition(out, WebExtensions::GetHyperlinkLocation(frame, printer, link.element), true);
    }
}

void appendLinkSection(QByteArray& out, QWebFrame* frame, QPrinter* printer,
                       const AnnotationSwitches& switches)
{
    ElementTexts internalLinks;
    ElementTexts externalLinks;
    collectLinks(frame, switches.keepInternalLinks, switches.keepExternalLinks, internalLinks, externalLinks);
    if (frame)
        WebExtensions::SetPrintContext(frame, printer);
    appendLinks(out, frame, printer, "Internallink,", internalLinks);
    appendLinks(out, frame, printer, "Hyperlink,", externalLinks);
}

void appendHeadingSection(QByteArray& out, QWebFrame* frame, QPrinter* printer)
{
    ElementTexts headingTexts;
    ElementTexts headingDetails;
    collectHeadings(frame, headingTexts, headingDetails);
    if (frame)
        WebExtensions::SetPrintContext(frame, printer);
    for (int k = 0; k < headingTexts.size(); ++k) {
        const ElementText& heading = headingTexts.at(k);
        out += "Header";
        out += ',';
        out += text(headingDetails.at(2 * k).text) + ',';
        out += text(headingDetails.at(2 * k + 1).text) + ',';
        out += text(heading.text);
        appendPosition(out, WebExtensions::GetHyperlinkLocation(frame, printer, heading.element), false);
    }
}

void appendFormSection(QByteArray& out, QWebFrame* frame, QPrinter* printer)
{
    ElementTexts formKinds;
    ElementTexts formDetails;
    collectFormFields(frame, formKinds, formDetails);
    if (frame)
        WebExtensions::SetPrintContext(frame, printer);
    out += "formbegin\n";
    for (int k = 0; k < formKinds.size(); ++k) {
        const ElementText& field = formKinds.at(k);
        out += "forms,";
        for (int detail = 4 * k; detail < 4 * k + 4; ++detail)
            out += text(formDetails.at(detail).text) + ',';
        out += text(field.text);
        appendPosition(out, WebExtensions::GetHyperlinkLocation(frame, printer, field.element), true);
    }
    out += "formend\n";
}

}

QByteArray annotationPath(const QString& outputFileName)
{
    const QByteArray output = LocalPath::encode(outputFileName);
    // Only a dot of the file name counts: cutting at a folder's dot would put the side file outside
    // the output's folder, where it could replace an unrelated file.
    const int dot = output.lastIndexOf('.');
    const bool dotInFileName = dot > output.lastIndexOf('/');
    QByteArray path = (dotInFileName ? output.left(dot) : output) + ".txt";
    // A PDF whose own name ends in ".txt" would be replaced by its side file.
    if (path == output)
        path = output + ".txt";
    return path;
}

QByteArray annotationText(QWebFrame* mainFrame, QPrinter* printer, const AnnotationSwitches& switches)
{
    QByteArray out;
    if (switches.produceLinks)
        appendLinkSection(out, mainFrame, printer, switches);
    if (switches.produceLinks || switches.produceHeadings || switches.produceHeadingsAlt)
        appendHeadingSection(out, mainFrame, printer);
    if (switches.produceForms)
        appendFormSection(out, mainFrame, printer);
    return out;
}

bool writeAnnotationFile(const QByteArray& path, const QByteArray& text, QString* why)
{
    OutputTarget file(path, OutputTarget::CompanionFile);
    bool written = file.open();
    // A failed write is kept by the device and fails the commit, with the reason.
    if (written) {
        file.device()->write(text);
        written = file.commit();
    }
    if (!written && why)
        *why = file.errorString().isEmpty() ? QStringLiteral("Could not write the side file") : file.errorString();
    return written;
}
