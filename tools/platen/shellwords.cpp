/*
 * Splits a line into words with a single left-to-right scan, appending to the current word and
 * flushing it at each unquoted blank. Quoted and escaped pieces join the word around them, so
 * a'b'"c" gives abc.
 */
#include "shellwords.h"

namespace ShellWords {

bool split(const QString& line, QStringList* words, QString* why)
{
    QStringList result;
    QString word;
    bool inWord = false;
    int i = 0;
    const int size = line.size();
    while (i < size) {
        const QChar c = line.at(i);
        if (c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            if (inWord) {
                result << word;
                word.clear();
                inWord = false;
            }
            ++i;
        } else if (c == QLatin1Char('#') && !inWord) {
            break;
        } else if (c == QLatin1Char('\'')) {
            const int end = line.indexOf(QLatin1Char('\''), i + 1);
            if (end < 0) {
                *why = QStringLiteral("unterminated ' quote");
                return false;
            }
            word += line.midRef(i + 1, end - i - 1);
            inWord = true;
            i = end + 1;
        } else if (c == QLatin1Char('"')) {
            ++i;
            bool closed = false;
            while (i < size) {
                const QChar d = line.at(i);
                if (d == QLatin1Char('"')) {
                    closed = true;
                    ++i;
                    break;
                }
                // Other backslashes inside double quotes stay, so "a\nb" keeps both the backslash
                // and the n.
                if (d == QLatin1Char('\\') && i + 1 < size) {
                    const QChar next = line.at(i + 1);
                    if (next == QLatin1Char('"') || next == QLatin1Char('\\') || next == QLatin1Char('$') || next == QLatin1Char('`')) {
                        word += next;
                        i += 2;
                        continue;
                    }
                }
                word += d;
                ++i;
            }
            if (!closed) {
                *why = QStringLiteral("unterminated \" quote");
                return false;
            }
            // Marking the word even when nothing was added keeps an empty '' or "" as an empty
            // argument.
            inWord = true;
        } else if (c == QLatin1Char('\\')) {
            if (i + 1 >= size) {
                *why = QStringLiteral("backslash at the end of the line");
                return false;
            }
            word += line.at(i + 1);
            inWord = true;
            i += 2;
        } else {
            word += c;
            inWord = true;
            ++i;
        }
    }
    // Without this the last word of a line with no trailing blank would be lost; an empty or
    // comment-only line gives an empty list.
    if (inWord)
        result << word;
    *words = result;
    return true;
}

}
