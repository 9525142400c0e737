#pragma once

#include <QString>

// Owns one temporary file in the system temporary folder, named "wktemp-<uuid><extension>", and
// removes it when it goes.
class TempFile {
public:
    TempFile() = default;
    ~TempFile();
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    // Removes the current file and returns a new path; the file itself is not created.
    QString create(const QString& extension);
    void remove();

    QString path;
};
