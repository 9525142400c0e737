#pragma once

#include "settings/conversionrequest.h"

#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>

// One option of the conversions: its names, what it takes, which kinds it applies to and how its value
// lands in the request. Kept in one table so that parsing, kind checks and --help never disagree.
struct OptionEntry {
    enum Kinds { Pdf = 1, Svg = 2, Image = 4, Mhtml = 8, All = 15, Rendered = Svg | Image };
    enum class Arity { Flag, Single, Repeated };

    QStringList names;
    QString valueName; // empty for a flag
    QString description;
    QString section;
    int kinds = All;
    Arity arity = Arity::Flag;
    // The values the option takes when they form a fixed set and the value name does not spell them
    // out; see optionchoices.h.
    QStringList choices;
    // Applies one value (an empty text for a flag); false with a reason in *why.
    std::function<bool(ConversionRequest&, const QString& value, QString* why)> apply;
};

// The table, in the order --help shows it.
const QVector<OptionEntry>& optionTable();

// The table's sections, each once, in the order they first appear: how --help, the manual page and the
// completion group the rows.
QStringList optionSections();

// The kind bit of OptionEntry::Kinds for a kind.
int kindBit(OutputKind kind);
