#pragma once

#include <QString>

// An output file that is written under a temporary name beside its target and renamed over the
// target only once it is complete, so that a failed conversion never truncates or half-writes a file
// the host already has. The temporary file goes when the object goes unless it was committed.
// Unlike QSaveFile it hands out the temporary file's path, for writers that open the file by name
// (the printer); data written through a QIODevice of our own can use QSaveFile.
class StagedFile {
public:
    StagedFile() = default;
    ~StagedFile();
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;

    // Reserves a temporary file in the target's folder. False when the folder is missing or cannot
    // take a new file; nothing is left behind then.
    bool begin(const QString& target);
    // The temporary file to write; empty before begin() succeeded.
    QString path() const { return staged; }
    // Renames the temporary file over the target. On failure the temporary file is removed and the
    // target keeps its old contents.
    bool commit();
    // Removes the temporary file, if any.
    void discard();

private:
    QString target;
    QString staged;
};
