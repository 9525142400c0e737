/*
 * Maps a radical to the ideograph given by its NFKC decomposition, keeping c unless that
 * decomposition is one character.
 */
#include "engine/radicalforms.h"

#include <QString>
#include <QVector>

char32_t RadicalForms::ideographFor(char32_t c)
{
    if (!isRadical(c))
        return c;
    const QString decomposed = QString::fromUcs4(&c, 1).normalized(QString::NormalizationForm_KC);
    const QVector<uint> characters = decomposed.toUcs4();
    return characters.size() == 1 ? char32_t(characters.first()) : c;
}
