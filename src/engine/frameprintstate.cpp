/*
 * Keeps one FramePrintState per frame as a direct child object named platenPrintState, found by
 * that name and created on demand, so it is deleted with the frame. Layouts are kept per printer
 * pointer, one each.
 */
#include "engine/frameprintstate.h"

#include <QWebFrame>

FramePrintState::FramePrintState(QWebFrame* frame)
    : QObject(frame)
{
    setObjectName(QStringLiteral("platenPrintState"));
}

FramePrintState* FramePrintState::of(QWebFrame* frame)
{
    if (!frame)
        return nullptr;
    if (FramePrintState* state = find(frame))
        return state;
    return new FramePrintState(frame);
}

FramePrintState* FramePrintState::find(const QWebFrame* frame)
{
    if (!frame)
        return nullptr;
    // Only direct children are searched, so a state belonging to a deeper descendant object is not
    // taken for this frame's.
    return frame->findChild<FramePrintState*>(QStringLiteral("platenPrintState"), Qt::FindDirectChildrenOnly);
}

void FramePrintState::storeLayout(const QPrinter* printer, const PrintLayout& layout)
{
    // insert replaces an earlier layout for the same printer.
    layouts.insert(printer, layout);
}

const PrintLayout* FramePrintState::layoutFor(const QPrinter* printer) const
{
    auto it = layouts.constFind(printer);
    return it == layouts.constEnd() ? nullptr : &it.value();
}
