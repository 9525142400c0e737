#include "engine/fontmatching.h"

#include <QFont>
#include <QFontDatabase>
#include <QString>

#include <fontconfig/fontconfig.h>

namespace {

struct StandIn {
    const char* family;
    const char* replacement;
};

// The same pairs as fontconfig's metric aliases, plus "Helvetica Neue", which browsers print in
// the Helvetica stand-in too.
const StandIn standIns[] = {
    {"Arial", "Liberation Sans"},
    {"Helvetica", "Liberation Sans"},
    {"Helvetica Neue", "Liberation Sans"},
    {"Times", "Liberation Serif"},
    {"Times New Roman", "Liberation Serif"},
    {"Courier", "Liberation Mono"},
    {"Courier New", "Liberation Mono"},
};

} // namespace

namespace FontMatching {

void install()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;

    const QFontDatabase database;
    QByteArray rules("<?xml version=\"1.0\"?><!DOCTYPE fontconfig SYSTEM \"fonts.dtd\"><fontconfig>");
    bool any = false;
    for (const StandIn& standIn : standIns) {
        const QString replacement = QString::fromLatin1(standIn.replacement);
        if (!database.families().contains(replacement, Qt::CaseInsensitive))
            continue;
        any = true;
        // The engine asks the font database whether a family exists; the database resolves the name
        // through fontconfig and looks for the first family that comes out. Putting the stand-in
        // first makes the name known ...
        rules += "<match target=\"pattern\"><test name=\"family\"><string>";
        rules += standIn.family;
        rules += "</string></test><edit name=\"family\" mode=\"prepend\" binding=\"strong\"><string>";
        rules += standIn.replacement;
        rules += "</string></edit></match>";
        // ... and Qt's own matching, which knows no aliases, takes the stand-in for the name.
        QFont::insertSubstitution(QString::fromLatin1(standIn.family), replacement);
    }
    rules += "</fontconfig>";
    if (any)
        FcConfigParseAndLoadFromMemory(FcConfigGetCurrent(), reinterpret_cast<const FcChar8*>(rules.constData()), FcTrue);
}

} // namespace FontMatching
