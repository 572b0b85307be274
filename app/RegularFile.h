#pragma once
// Reads or opens a file (settings, help pages, logs, recordings, backlog files)
// without ever waiting on it: a FIFO, a device or a socket put in its place
// would block a plain open() or read() until some other process acts, and with
// it the thread that asked, often the GUI thread, or take every byte written
// and keep none. Only a regular file is read or opened.
//
// It also makes every other change to the program's folders: a file replaced
// whole, a name moved, a file, link or folder deleted, a folder made.
// - A replacement reaches the disk (every byte written, flushed to the device)
//   before it takes the old file's place, or the old file stays as it was; a
//   full disk never leaves an empty or cut file behind.
// - A delete never follows a link: a link is removed as a link, and a folder is
//   emptied without entering a link, a mount or more than MaxDepth levels, so
//   that nothing outside the folder given is ever touched.
// Nothing else in the program opens or changes a file (tst_fileaccess checks the
// sources). Any thread may call it.

#include <QByteArray>
#include <QIODevice>
#include <QString>

class QFile;

namespace RegularFile {

enum class Status
{
    Ok,
    Missing,    // nothing of that name
    NotRegular, // a folder, FIFO, device or socket
    TooLarge,   // more than the bound given
    Unreadable, // no permission, or a read error
};

struct Contents
{
    Status status = Status::Missing;
    QByteArray bytes; // the whole file when status is Ok, else empty
};

// Why a file was not read or opened, in a few words ("not a plain file").
QString describe(Status status);

// The file's bytes when it is a regular file of at most maxBytes. The file is
// opened non-blocking and checked on the open handle, so that a FIFO swapped in
// after a check of the name cannot block.
Contents read(const QString& path, qint64 maxBytes);

// What the name itself is, found without opening it or following a link: Ok for
// a regular file of at most maxBytes, NotRegular for a link (wherever it leads),
// folder, FIFO, device or socket. For a name that another reader would open
// blindly (a lock file: a FIFO blocks it, a link to a device feeds it forever).
Status inspect(const QString& path, qint64 maxBytes);

// Opens `file` (not open yet) on the file at `path` in `mode`, as QFile::open
// does, when that is a regular file; checked on the open handle as read() does.
// Opened for writing only, or to append, a missing file is created; opened for
// reading and writing without Append it is Missing. Ok: `file` is open, on a
// descriptor, so its fileName() is empty. Otherwise `error`, when given, says why.
Status open(QFile& file, const QString& path, QIODevice::OpenMode mode, QString* error = nullptr);

// Appends `bytes` to the regular file at `path`, made when missing, every byte
// written and flushed; `text` opens it in text mode (QIODevice::Text). False when
// it could not be opened or written; `opened` says which, `error` why.
bool append(const QString& path, const QByteArray& bytes, bool text, QString* error = nullptr,
            bool* opened = nullptr);

// The changes below return true when done; otherwise `error`, when given, says
// why in a few words.

// Folders below the one given to removeTree that are still entered.
constexpr int MaxDepth = 32;

// Writes `bytes` to a new file beside `path`, flushes it to the disk and puts it
// in the place of `path`, keeping the old file's permissions. A link at `path`
// is followed as the file it leads to: that file is replaced and the link stays.
// Refused when what stands there is not a plain file.
bool replace(const QString& path, const QByteArray& bytes, QString* error = nullptr);

// Gives `from` (itself, also when it is a link) the name `to`, which must not be
// taken: nothing is ever replaced.
bool rename(const QString& from, const QString& to, QString* error = nullptr);

// Deletes a file, or a link (not what it leads to). A folder is refused; a
// missing name is an error ("No such file or directory").
bool remove(const QString& path, QString* error = nullptr);

// Deletes a folder with everything in it, or a file or link (as remove). Links
// inside are removed as links. On an error it goes on with the rest, so as much
// as can be is gone; false when anything is left.
bool removeTree(const QString& path, QString* error = nullptr);

// Makes the folder and every missing one above it (a link to a folder counts as
// a folder). True when it is there.
bool makePath(const QString& path, QString* error = nullptr);

} // namespace RegularFile
