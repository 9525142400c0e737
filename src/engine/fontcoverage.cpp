#include "engine/fontcoverage.h"

#include "engine/enginescript.h"

#include <QSet>
#include <QWebFrame>

#include <fontconfig/fontconfig.h>

namespace {

// The text of the frame's document as printed (no script, style or template contents), or null
// when a style sheet may load a web font.
const char* const textScript = R"JS(
(function () {
  var d = document;
  if (sheetsMayLoadFonts(d)) return null;
  if (!d.body) return '';
  var skipped = { SCRIPT: 1, STYLE: 1, NOSCRIPT: 1, TEMPLATE: 1 };
  var walker = d.createTreeWalker(d.body, NodeFilter.SHOW_TEXT, null, false);
  var parts = [];
  for (var node = walker.nextNode(); node; node = walker.nextNode()) {
    if (!skipped[node.parentNode.nodeName]) parts.push(node.data);
  }
  return parts.join('');
})()
)JS";

// Every character some installed font has, made once: the fonts do not change while we run.
FcCharSet* installedCharacters()
{
    static FcCharSet* all = [] {
        FcCharSet* set = FcCharSetCreate();
        FcInit();
        FcPattern* pattern = FcPatternCreate();
        FcObjectSet* objects = FcObjectSetBuild(FC_CHARSET, nullptr);
        if (FcFontSet* fonts = FcFontList(nullptr, pattern, objects)) {
            for (int i = 0; i < fonts->nfont; ++i) {
                FcCharSet* characters = nullptr;
                if (FcPatternGetCharSet(fonts->fonts[i], FC_CHARSET, 0, &characters) == FcResultMatch)
                    FcCharSetMerge(set, characters, nullptr);
            }
            FcFontSetDestroy(fonts);
        }
        FcObjectSetDestroy(objects);
        FcPatternDestroy(pattern);
        return set;
    }();
    return all;
}

// Characters nothing draws a glyph for: spaces, controls, format and private-use characters,
// variation selectors, unassigned code points.
bool drawsNothing(uint c)
{
    if ((c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xE0100 && c <= 0xE01EF))
        return true;
    switch (QChar::category(c)) {
    case QChar::Separator_Space:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Other_Surrogate:
    case QChar::Other_PrivateUse:
    case QChar::Other_NotAssigned:
        return true;
    default:
        return false;
    }
}

bool collectText(QWebFrame* frame, QString* text)
{
    const QVariant own = EngineScript::evaluate(frame, EngineScript::withSheetsMayLoadFonts(QString::fromLatin1(textScript)));
    if (own.isNull() || own.type() != QVariant::String)
        return false;
    *text += own.toString();
    for (QWebFrame* child : frame->childFrames()) {
        if (!collectText(child, text))
            return false;
    }
    return true;
}

}

QString FontCoverage::missingIn(QWebFrame* frame, int limit, int* total)
{
    *total = 0;
    QString text;
    if (!frame || !collectText(frame, &text))
        return QString();
    return missingIn(text, limit, total);
}

QString FontCoverage::missingIn(const QString& text, int limit, int* total)
{
    *total = 0;
    QString missing;
    int kinds = 0;
    QSet<uint> checked;
    QSet<uint> absent;
    for (const uint c : text.toUcs4()) {
        // Latin is in every font; most pages end here.
        if (c < 0x0250)
            continue;
        if (!checked.contains(c)) {
            checked.insert(c);
            if (!drawsNothing(c) && !FcCharSetHasChar(installedCharacters(), c)) {
                absent.insert(c);
                if (kinds++ < limit)
                    missing += QString::fromUcs4(&c, 1);
            }
        }
        if (absent.contains(c))
            ++*total;
    }
    return missing;
}
