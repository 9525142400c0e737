/*
 * Decides whether a frame and all of its child frames hold a page that no longer changes by
 * itself, by evaluating a script in each frame. The script answers false for a meta refresh, for
 * style sheets that may load fonts, for moving elements, and for any computed animation name or
 * non-zero transition duration. When scripts have run, it also answers false for any script
 * element. StaticPage::isStatic turns a null frame into false and starts the recursion.
 */
#include "engine/staticpage.h"

#include "engine/enginescript.h"

#include <QWebFrame>

namespace {

// Anything unknown counts as moving: a style sheet the page may not read (another origin) could hold
// animations or web fonts.
const char* const stillnessScript = R"JS(
(function (scriptsRun) {
  var d = document;
  if (!d.documentElement) return true;
  if (scriptsRun && d.getElementsByTagName('script').length) return false;
  var moving = { MARQUEE: 1, VIDEO: 1, AUDIO: 1, OBJECT: 1, EMBED: 1, APPLET: 1,
                 animate: 1, set: 1, animateMotion: 1, animateTransform: 1, animateColor: 1 };
  var metas = d.getElementsByTagName('meta');
  for (var m = 0; m < metas.length; ++m) {
    if ((metas[m].getAttribute('http-equiv') || '').toLowerCase() === 'refresh') return false;
  }
  if (sheetsMayLoadFonts(d)) return false;
  var zero = /^(0s,? ?)+$/;
  var all = d.getElementsByTagName('*');
  for (var k = 0; k < all.length; ++k) {
    var el = all[k];
    if (moving[el.tagName] === 1 || moving[el.localName] === 1) return false;
    if (scriptsRun) {
      var attributes = el.attributes;
      for (var a = 0; a < attributes.length; ++a) {
        var name = attributes[a].name;
        if (name.length > 2 && (name.charCodeAt(0) | 32) === 111 && (name.charCodeAt(1) | 32) === 110
            && name.toLowerCase() in el) return false;
      }
    }
    var cs = window.getComputedStyle(el, null);
    if (!cs) continue;
    var animation = cs.getPropertyValue('animation-name') || cs.getPropertyValue('-webkit-animation-name');
    if (animation && animation !== 'none') return false;
    var transition = cs.getPropertyValue('transition-duration') || cs.getPropertyValue('-webkit-transition-duration');
    if (transition && !zero.test(transition)) return false;
  }
  return true;
})(%1)
)JS";

// Depth-first: the first frame that is not still ends the walk, so the frames after it are never
// evaluated.
bool frameIsStatic(QWebFrame* frame, bool scriptsRun)
{
    // The %1 placeholder takes the literal true or false, so the script becomes a function called
    // at once with scriptsRun; the result is then passed through
    // EngineScript::withSheetsMayLoadFonts before it is evaluated.
    const QString script = EngineScript::withSheetsMayLoadFonts(
        QString::fromLatin1(stillnessScript).arg(scriptsRun ? QStringLiteral("true") : QStringLiteral("false")));
    const QVariant still = EngineScript::evaluate(frame, script);
    // An answer we cannot read is no answer: wait as asked.
    if (still.type() != QVariant::Bool || !still.toBool())
        return false;
    for (QWebFrame* child : frame->childFrames()) {
        if (!frameIsStatic(child, scriptsRun))
            return false;
    }
    return true;
}

}

bool StaticPage::isStatic(QWebFrame* frame, bool scriptsRun)
{
    // A null frame counts as not static, the same as a script answer that cannot be read.
    return frame && frameIsStatic(frame, scriptsRun);
}
