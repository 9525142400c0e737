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
    // Creates the file at path, new (never one planted under the name) and readable by the owner
    // only: the temporary folder is shared with other users and the contents may be confidential.
    // On failure the path is forgotten without touching whatever is there, and false is returned.
    bool makePrivateFile();
    // Removes the current file and takes the given path as this object's file, made as above.
    bool createPrivateAt(const QString& path);
    void remove();

    QString path;
};
