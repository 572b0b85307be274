#pragma once
// Every change the program makes to its folders besides writing into an open
// file: a file replaced whole, a name moved, a file, link or folder deleted, a
// folder made. With RegularFile (which opens and reads) it is the only place
// that touches the file system, so that each of these is guarded once:
// - a replacement reaches the disk (every byte written, flushed to the device)
//   before it takes the old file's place, or the old file stays as it was; a
//   full disk never leaves an empty or cut file behind;
// - a delete never follows a link: a link is removed as a link, and a folder is
//   emptied without entering a link, a mount or more than MaxDepth levels, so
//   that nothing outside the folder given is ever touched.
// Each returns true when done; otherwise `error`, when given, says why in a few
// words. Any thread may call them.

#include <QByteArray>
#include <QString>

namespace FileChanges {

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

} // namespace FileChanges
