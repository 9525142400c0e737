#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

// The parts of `platen --help` that do not come from the option table (the usage lines, the batch
// options, help and version), read back from the help text itself so that the manual and the shell
// completion follow whatever the help says without a second copy of it.
struct HelpOutline {
    struct Option {
        QStringList names; // with their dashes: "-q", "--quiet"
        QString valueName;
        QString description;
    };
    struct Section {
        QString title;
        QString command; // the command word the section is about ("batch"), empty when none is named
        QStringList paragraphs;
        QVector<Option> options;
    };

    // "platen pdf|svg|image|mhtml INPUT OUTPUT [options]", one a usage line.
    QStringList synopses;
    // The words a usage line starts with, in order: "pdf", "svg", "image", "mhtml", "batch".
    QStringList commandWords;
    // The sections whose title is not a section of the option table.
    QVector<Section> sections;
    // Options of the program as a whole: -h, --help and --version.
    QVector<Option> programOptions;

    static HelpOutline read(const QString& helpText, const QStringList& tableSections);
};
