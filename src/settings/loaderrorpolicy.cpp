/*
 * Turns a load error policy into its option word, and keeps the one fixed list of file suffixes
 * that count as media.
 */
#include "settings/loadsettings.h"

#include <stdexcept>

QString loadErrorHandlingToStr(LoadErrorPolicy policy)
{
    switch (policy) {
    case LoadErrorPolicy::abort:
        return QStringLiteral("abort");
    case LoadErrorPolicy::skip:
        return QStringLiteral("skip");
    case LoadErrorPolicy::ignore:
        return QStringLiteral("ignore");
    }
    // Reached only for a value outside the three enumerators, such as one cast from the int 3.
    throw std::logic_error("Internal error in loadErrorHandlingToStr");
}

const QList<QString>& mediaExtensions()
{
    // Built once, on first use, and only read afterwards.
    static const QList<QString> extensions {
        QStringLiteral("css"), QStringLiteral("js"), QStringLiteral("png"),
        QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("gif"),
    };
    return extensions;
}
