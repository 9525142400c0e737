#include "helpoutline.h"

#include <QRegularExpression>

namespace {

int indentOf(const QString& line)
{
    int indent = 0;
    while (indent < line.size() && line.at(indent) == QLatin1Char(' '))
        ++indent;
    return indent;
}

// "  -q, --quiet      Print only failures." or "  --timeout SECONDS   Kill ..." (the description may
// also start on the next line when the names are long).
bool readOptionLine(const QString& line, HelpOutline::Option* option)
{
    const QString trimmed = line.trimmed();
    if (indentOf(line) == 0 || !trimmed.startsWith(QLatin1Char('-')))
        return false;
    const int gap = trimmed.indexOf(QLatin1String("  "));
    const QString head = gap < 0 ? trimmed : trimmed.left(gap);
    option->description = gap < 0 ? QString() : trimmed.mid(gap).trimmed();
    QStringList values;
    for (const QString& token : head.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (values.isEmpty() && token.startsWith(QLatin1Char('-')))
            option->names << (token.endsWith(QLatin1Char(',')) ? token.chopped(1) : token);
        else
            values << token;
    }
    option->valueName = values.join(QLatin1Char(' '));
    return true;
}

bool isProgramOption(const HelpOutline::Option& option)
{
    return option.names.contains(QStringLiteral("--help")) || option.names.contains(QStringLiteral("--version"));
}

}

HelpOutline HelpOutline::read(const QString& helpText, const QStringList& tableSections)
{
    static const QRegularExpression commandInTitle(QStringLiteral("\\(platen ([a-z][a-z0-9-]*)"));
    static const QRegularExpression synopsisWords(QStringLiteral("^platen ([a-z][a-z0-9|-]*)"));
    HelpOutline outline;
    const QStringList lines = helpText.split(QLatin1Char('\n'));
    Section* section = nullptr;
    bool inTableSection = false;
    bool inUsage = false;
    Option* lastOption = nullptr;
    bool paragraphOpen = false;
    for (const QString& line : lines) {
        const QString trimmed = line.trimmed();
        if (line.startsWith(QLatin1String("Usage: "))) {
            inUsage = true;
            outline.synopses << line.mid(7).trimmed();
            continue;
        }
        if (inUsage && indentOf(line) > 0 && trimmed.startsWith(QLatin1String("platen "))) {
            outline.synopses << trimmed;
            continue;
        }
        inUsage = false;
        if (trimmed.isEmpty()) {
            lastOption = nullptr;
            paragraphOpen = false;
            continue;
        }
        if (indentOf(line) == 0 && trimmed.endsWith(QLatin1Char(':'))) {
            const QString title = trimmed.chopped(1);
            inTableSection = tableSections.contains(title);
            section = nullptr;
            lastOption = nullptr;
            paragraphOpen = false;
            if (!inTableSection) {
                outline.sections.append(Section());
                section = &outline.sections.last();
                section->title = title;
                const QRegularExpressionMatch match = commandInTitle.match(title);
                if (match.hasMatch())
                    section->command = match.captured(1);
            }
            continue;
        }
        if (inTableSection || !section)
            continue;
        Option option;
        if (readOptionLine(line, &option)) {
            paragraphOpen = false;
            QVector<Option>& into = isProgramOption(option) ? outline.programOptions : section->options;
            into.append(option);
            lastOption = &into.last();
        } else if (lastOption && indentOf(line) > 2) {
            lastOption->description += (lastOption->description.isEmpty() ? QString() : QStringLiteral(" ")) + trimmed;
        } else if (paragraphOpen) {
            section->paragraphs.last() += QLatin1Char(' ') + trimmed;
        } else {
            section->paragraphs << trimmed;
            paragraphOpen = true;
        }
    }
    for (const QString& synopsis : outline.synopses) {
        const QRegularExpressionMatch match = synopsisWords.match(synopsis);
        if (!match.hasMatch())
            continue;
        for (const QString& word : match.captured(1).split(QLatin1Char('|'), Qt::SkipEmptyParts)) {
            if (!outline.commandWords.contains(word))
                outline.commandWords << word;
        }
    }
    return outline;
}
