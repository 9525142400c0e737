#pragma once

#include <QString>

#include <memory>

class QTemporaryDir;

// Where a conversion of the command writes until its outcome is known. The converter writes into a
// private folder of its own; only a conversion that ends with exit code 0 (or one the person asked to
// keep with --keep-failed-output) is handed to OUTPUT, so a failed run never leaves an error page
// where the document was, and never touches a file that was there before.
//
// A regular OUTPUT (or one still to be made) is staged in a hidden folder beside it, so that handing it
// over is a rename; standard output and non-regular files (a device, a FIFO) are staged in the
// temporary folder. The hand-over itself goes through OutputTarget, as every output of the library
// does: it syncs, keeps permissions and links, writes devices in place and never replaces them.
class OutputStaging {
public:
    OutputStaging();
    ~OutputStaging();
    OutputStaging(const OutputStaging&) = delete;
    OutputStaging& operator=(const OutputStaging&) = delete;

    // Makes the private folder for OUTPUT; false with a reason when it cannot be made.
    bool begin(const QString& output, QString* why);
    // The file the converter writes, named like OUTPUT so that suffixes mean the same.
    QString stagedOutput() const { return staged; }
    // The side file the converter writes beside stagedOutput().
    QString stagedSideFile() const;
    // True when OUTPUT is replaced by a rename (a regular file or a new one).
    bool replacesFile() const { return replaceable; }

    // Hands the staged output to OUTPUT, and the staged side file to sideFile when that is not empty.
    // False with a reason when either cannot be delivered.
    bool deliver(const QString& sideFile, QString* why);

private:
    QString output;
    QString staged;
    bool replaceable = false;
    std::unique_ptr<QTemporaryDir> folder;
};
