#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

class QIODevice;
class OutputTargetPrivate;

/**
 * Where one output of a conversion goes, and the only way any output (document, image, drawing,
 * archive, side file, cookie file) reaches it.
 *
 * A target is a file path, standard output ("-") or memory (an empty path). A path naming a regular
 * file, or nothing yet, is written under a staged name beside it, created new and readable by the
 * owner only in one call; commit() checks every write, flushes and syncs the staged file, runs the
 * steps given to addStep() on it and renames it over the target. After any failure the old file is
 * intact and no staged file is left. An existing path that is not a regular file (a character device,
 * a FIFO, a socket) is opened and written in place and is never replaced.
 *
 * Writers either write to device() after open(Stream), or, when they open the file by name themselves
 * (the printer), write to stagedPath() after open(ByName). Standard output, memory and in-place targets
 * opened by name get a private temporary file whose contents commit() hands over.
 */
class OutputTarget {
public:
    enum Error {
        NoError,
        // The target cannot be opened or the staged file cannot be made (missing folder, read-only
        // file, a folder at the path, no permission).
        OpenError,
        // A symbolic link at the path of a side or cookie file points out of its folder.
        LinkError,
        // A write, flush or sync failed (a full disk, a file size limit, a closed pipe).
        WriteError,
        // A step run before the commit refused the staged file (for a PDF: not a whole document).
        CheckError,
        // The staged file could not be renamed over the target.
        CommitError,
        // Memory ran out while the output was held in memory.
        MemoryError
    };

    enum Access {
        // Written through device().
        Stream,
        // Written by name to stagedPath().
        ByName
    };

    enum Role {
        // A conversion's output: "-" is standard output, an empty path memory; a symbolic link at
        // the path is followed.
        Document,
        // A file written beside a document or kept for the host (side file, cookie file): always a
        // path; a symbolic link at it is followed only when it points into the same folder, since a
        // link planted in a shared folder would otherwise redirect the write to any file.
        CompanionFile
    };

    // A step run on the staged file (the file to be renamed over the target) before the commit: it
    // may check it, or rewrite it in place or replace it under the same name. It returns false, and
    // sets why, to fail the commit.
    using Step = std::function<bool(const QByteArray& stagedPath, QString* why)>;

    // path is bytes, as the file system takes it.
    explicit OutputTarget(const QByteArray& path, Role role = Document);
    // Discards whatever was not committed.
    ~OutputTarget();
    OutputTarget(const OutputTarget&) = delete;
    OutputTarget& operator=(const OutputTarget&) = delete;

    // Opens the target for writing. Opening a FIFO in place waits for its reader, as a shell
    // redirection does.
    bool open(Access access = Stream);
    // The device to write to after open(Stream); null otherwise.
    QIODevice* device() const;
    // The file to write after open(ByName); empty otherwise.
    QByteArray stagedPath() const;
    // The same file as a name for Qt's file classes. Qt decodes names as UTF-8 with loss, so a path
    // that would not survive that is given as the name of a handle held open on the file.
    QString stagedFileName() const;

    // After open(ByName): takes the file at writtenPath, finished elsewhere, as what was written to
    // stagedPath(), so that commit() checks it and puts it in place as it would the staged file. It is
    // moved when it is on the staged file's file system and copied otherwise. For a writer that could
    // only know whether its output is wanted after it was written (the command's run, whose outcome
    // decides); false, with error() set, when it could not be taken.
    bool adopt(const QByteArray& writtenPath);

    // Adds a step run, in the order added, on the staged file by commit(). Steps run only for targets
    // opened by name (every kind) and for files staged beside the target.
    void addStep(const Step& step);

    // Completes the output: checks the writes, flushes and syncs, runs the steps and puts the result
    // in place. False, with error() set, when anything failed; the old file is then intact.
    bool commit();
    // Drops whatever was written and not committed.
    void discard();

    // After a committed memory target: the output.
    QByteArray data() const;

    bool isStandardOutput() const;
    bool isMemory() const;
    // The path exists and is not a regular file: it is written in place (known after open()). Nothing
    // may be written beside such a target: its folder is not the host's (think of /dev).
    bool isInPlace() const;

    Error error() const;
    // A sentence saying what failed and why, naming the path.
    QString errorString() const;

    // A step for PDF documents, whose printer reports no write error of its own: the staged file must
    // begin with "%PDF-" and end with "%%EOF".
    static bool checkPdf(const QByteArray& stagedPath, QString* why);

private:
    std::unique_ptr<OutputTargetPrivate> d;
};
