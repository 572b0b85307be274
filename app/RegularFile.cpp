#include "app/RegularFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#else
#include <io.h>
#include <windows.h>
#endif

namespace RegularFile {

QString describe(Status status)
{
    switch (status) {
    case Status::Missing:
        return QStringLiteral("no such file");
    case Status::NotRegular:
        return QStringLiteral("not a plain file");
    case Status::TooLarge:
        return QStringLiteral("too large");
    default:
        return QStringLiteral("cannot be opened");
    }
}

bool append(const QString& path, const QByteArray& bytes, bool text, QString* error, bool* opened)
{
    QFile file;
    const QIODevice::OpenMode mode = text ? QIODevice::Append | QIODevice::Text : QIODevice::Append;
    const bool isOpen = open(file, path, mode, error) == Status::Ok;
    if (opened)
        *opened = isOpen;
    if (!isOpen)
        return false;
    if (file.write(bytes) == bytes.size() && file.flush())
        return true;
    if (error)
        *error = file.errorString();
    return false;
}

namespace {
// Append implies writing, as it does for QFile.
QIODevice::OpenMode normalised(QIODevice::OpenMode mode)
{
    return mode & QIODevice::Append ? mode | QIODevice::WriteOnly : mode;
}

bool fail(QString* error, const QString& why)
{
    if (error)
        *error = why;
    return false;
}

// The file a chain of links at `path` ends in, whether it exists or not; `path`
// itself when it is no link. A replacement puts the new file there, so that the
// link stays a link.
QString linkedFile(const QString& path)
{
    QFileInfo info(path);
    for (int hops = 0; info.isSymLink() && hops < 40; ++hops)
        info.setFile(info.symLinkTarget());
    return info.filePath();
}
} // namespace

#ifdef Q_OS_UNIX
namespace {
// Closes the descriptor on every way out, unless it was handed on.
struct Descriptor
{
    int fd;
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
    int release()
    {
        const int handed = fd;
        fd = -1;
        return handed;
    }
};

Status statusOf(int error)
{
    switch (error) {
    case ENOENT:
    case ENOTDIR:
        return Status::Missing;
    case EISDIR: // a folder opened for writing
    case ENXIO:  // a FIFO without a reader, or a socket, opened for writing
        return Status::NotRegular;
    default:
        return Status::Unreadable;
    }
}

// A descriptor on the regular file at `name` and what fstat says of it, or -1
// and why not. O_NONBLOCK: opening a FIFO returns at once instead of waiting for
// its other end; O_NOCTTY: a terminal put here does not become ours.
int openRegular(const QByteArray& name, int flags, struct stat* info, Status* status, int* error)
{
    Descriptor file{::open(name.constData(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666)};
    if (file.fd < 0) {
        *error = errno;
        *status = statusOf(*error);
        return -1;
    }
    if (::fstat(file.fd, info) != 0) {
        *error = errno;
        *status = Status::Unreadable;
        return -1;
    }
    if (!S_ISREG(info->st_mode)) {
        *error = 0;
        *status = Status::NotRegular;
        return -1;
    }
    *status = Status::Ok;
    return file.release();
}
} // namespace

Contents read(const QString& path, qint64 maxBytes)
{
    Contents result;
    int error = 0;
    struct stat info = {};
    Descriptor file{openRegular(QFile::encodeName(path), O_RDONLY, &info, &result.status, &error)};
    if (file.fd < 0)
        return result;
    if (info.st_size > maxBytes) {
        result.status = Status::TooLarge;
        return result;
    }
    // The file may grow while it is read: one byte past the bound tells.
    QByteArray bytes(static_cast<int>(qMin<qint64>(info.st_size, maxBytes) + 1), Qt::Uninitialized);
    qint64 total = 0;
    while (total <= maxBytes) {
        if (total == bytes.size())
            bytes.resize(static_cast<int>(qMin<qint64>(bytes.size() * 2, maxBytes + 1)));
        const ssize_t got = ::read(file.fd, bytes.data() + total, bytes.size() - total);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            result.status = Status::Unreadable;
            return result;
        }
        if (got == 0)
            break;
        total += got;
    }
    if (total > maxBytes) {
        result.status = Status::TooLarge;
        return result;
    }
    bytes.resize(static_cast<int>(total));
    result.status = Status::Ok;
    result.bytes = bytes;
    return result;
}

Status inspect(const QString& path, qint64 maxBytes)
{
    struct stat info = {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return statusOf(errno);
    if (!S_ISREG(info.st_mode))
        return Status::NotRegular;
    return info.st_size > maxBytes ? Status::TooLarge : Status::Ok;
}

Status open(QFile& file, const QString& path, QIODevice::OpenMode mode, QString* error)
{
    mode = normalised(mode);
    const bool reads = mode & QIODevice::ReadOnly;
    const bool writes = mode & QIODevice::WriteOnly;
    int flags = reads && writes ? O_RDWR : writes ? O_WRONLY | O_CREAT : O_RDONLY;
    if (mode & QIODevice::Append)
        flags |= O_APPEND | O_CREAT;
    if (writes && (mode & QIODevice::Truncate))
        flags |= O_TRUNC;
    Status status = Status::Ok;
    int code = 0;
    struct stat info = {};
    Descriptor fd{openRegular(QFile::encodeName(path), flags, &info, &status, &code)};
    if (fd.fd >= 0) {
        // A regular file never waits: reads and writes behave as usual.
        ::fcntl(fd.fd, F_SETFL, ::fcntl(fd.fd, F_GETFL) & ~O_NONBLOCK);
        if (file.open(fd.fd, mode, QFileDevice::AutoCloseHandle)) {
            fd.release();
            return Status::Ok;
        }
        status = Status::Unreadable;
        code = 0;
    }
    if (error)
        *error =
            code != 0 && status != Status::NotRegular ? qt_error_string(code) : describe(status);
    return status;
}

namespace {
bool failWith(QString* error, int code)
{
    return fail(error, qt_error_string(code));
}

bool writeAll(int fd, const QByteArray& bytes, int* code)
{
    const char* at = bytes.constData();
    qint64 left = bytes.size();
    while (left > 0) {
        const ssize_t done = ::write(fd, at, size_t(left));
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0) {
            *code = done < 0 ? errno : ENOSPC;
            return false;
        }
        at += done;
        left -= done;
    }
    return true;
}

// So that the rename itself survives a power loss; a failure changes nothing
// that was written.
void syncFolderOf(const QByteArray& name)
{
    const int slash = name.lastIndexOf('/');
    const QByteArray folder = slash < 0 ? QByteArray(".") : slash == 0 ? "/" : name.left(slash);
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// What a walk through a folder met: the first error is the one told.
struct Walk
{
    QString error;
    bool ok() const { return error.isEmpty(); }
    void fail(const QString& why)
    {
        if (error.isEmpty())
            error = why;
    }
    void failWith(int code) { fail(qt_error_string(code)); }
};

// Empties the folder open at `folder` (closed here). Every entry is looked at
// without following it; only a real folder on the same device is entered.
void clearFolder(int folder, dev_t device, int depth, Walk& walk)
{
    DIR* listing = ::fdopendir(folder);
    if (!listing) {
        walk.failWith(errno);
        ::close(folder);
        return;
    }
    // Listed whole first: a listing that changes while it is read may skip names.
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(listing)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.emplace_back(entry->d_name);
    }
    for (const std::string& name : names) {
        struct stat info = {};
        if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT)
                walk.failWith(errno);
            continue;
        }
        int flags = 0;
        if (S_ISDIR(info.st_mode)) {
            if (info.st_dev != device) {
                walk.fail(QStringLiteral("another file system is mounted inside, left alone"));
                continue;
            }
            if (depth >= MaxDepth) {
                walk.fail(QStringLiteral("folders nested too deep, left alone"));
                continue;
            }
            // O_NOFOLLOW: a link put in the folder's place since is not entered.
            const int inner =
                ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (inner < 0) {
                walk.failWith(errno);
                continue;
            }
            clearFolder(inner, device, depth + 1, walk);
            flags = AT_REMOVEDIR;
        }
        if (::unlinkat(folder, name.c_str(), flags) != 0 && errno != ENOENT)
            walk.failWith(errno);
    }
    ::closedir(listing);
}
} // namespace

bool replace(const QString& path, const QByteArray& bytes, QString* error)
{
    const QString target = linkedFile(path);
    if (QFileInfo(target).isSymLink())
        return failWith(error, ELOOP);
    const QByteArray name = QFile::encodeName(target);
    struct stat old = {};
    const bool existed = ::lstat(name.constData(), &old) == 0;
    if (existed && !S_ISREG(old.st_mode))
        return fail(error, RegularFile::describe(RegularFile::Status::NotRegular));

    // A new file beside the old one, so that the rename stays on its disk.
    QByteArray temporary;
    int fd = -1;
    for (int tries = 0; fd < 0 && tries < 100; ++tries) {
        temporary = name + '.' + QByteArray::number(QRandomGenerator::global()->generate(), 36);
        fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                    0666);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0)
        return failWith(error, errno);
    if (existed)
        ::fchmod(fd, old.st_mode & 07777); // as it was; a failure keeps the usual mode
    int code = 0;
    bool ok = writeAll(fd, bytes, &code);
    if (ok && ::fsync(fd) != 0) {
        ok = false;
        code = errno;
    }
    if (::close(fd) != 0 && ok) {
        ok = false;
        code = errno;
    }
    if (ok && ::rename(temporary.constData(), name.constData()) != 0) {
        ok = false;
        code = errno;
    }
    if (!ok) {
        ::unlink(temporary.constData());
        return failWith(error, code);
    }
    syncFolderOf(name);
    return true;
}

bool rename(const QString& from, const QString& to, QString* error)
{
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
#ifdef RENAME_NOREPLACE
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) ==
        0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return failWith(error, errno);
#endif
    // A file system that cannot refuse by itself: looked at first.
    struct stat info = {};
    if (::lstat(target.constData(), &info) == 0)
        return failWith(error, EEXIST);
    if (::rename(source.constData(), target.constData()) != 0)
        return failWith(error, errno);
    return true;
}

bool remove(const QString& path, QString* error)
{
    if (::unlink(QFile::encodeName(path).constData()) != 0)
        return failWith(error, errno);
    return true;
}

bool removeTree(const QString& path, QString* error)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat info = {};
    if (::lstat(name.constData(), &info) != 0)
        return failWith(error, errno);
    if (!S_ISDIR(info.st_mode))
        return remove(path, error);
    const int folder = ::open(name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0)
        return failWith(error, errno);
    Walk walk;
    clearFolder(folder, info.st_dev, 1, walk);
    if (walk.ok() && ::rmdir(name.constData()) != 0)
        walk.failWith(errno);
    return walk.ok() || fail(error, walk.error);
}

bool makePath(const QString& path, QString* error)
{
    // An empty path is the working folder, as for QDir.
    const QString clean = path.isEmpty() ? QStringLiteral(".") : QDir::cleanPath(path);
    const QByteArray name = QFile::encodeName(clean);
    struct stat info = {};
    if (::stat(name.constData(), &info) == 0)
        return S_ISDIR(info.st_mode) || failWith(error, ENOTDIR);
    if (errno != ENOENT)
        return failWith(error, errno);
    const QString parent = QFileInfo(clean).path();
    if (parent != clean && !makePath(parent, error))
        return false;
    if (::mkdir(name.constData(), 0777) == 0)
        return true;
    const int code = errno;
    // Made by another thread or process meanwhile.
    if (code == EEXIST && ::stat(name.constData(), &info) == 0 && S_ISDIR(info.st_mode))
        return true;
    return failWith(error, code == EEXIST ? ENOTDIR : code);
}
#else
// No FIFOs among the files here; the name is checked before it is opened.
Contents read(const QString& path, qint64 maxBytes)
{
    Contents result;
    const QFileInfo info(path);
    if (!info.exists()) {
        result.status = Status::Missing;
        return result;
    }
    if (!info.isFile()) {
        result.status = Status::NotRegular;
        return result;
    }
    if (info.size() > maxBytes) {
        result.status = Status::TooLarge;
        return result;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        result.status = Status::Unreadable;
        return result;
    }
    const QByteArray bytes = file.read(maxBytes + 1);
    if (bytes.size() > maxBytes) {
        result.status = Status::TooLarge;
        return result;
    }
    result.status = Status::Ok;
    result.bytes = bytes;
    return result;
}

Status inspect(const QString& path, qint64 maxBytes)
{
    const QFileInfo info(path);
    // A link whose target is gone does not exist, but it is there.
    if (info.isSymLink())
        return Status::NotRegular;
    if (!info.exists())
        return Status::Missing;
    if (!info.isFile())
        return Status::NotRegular;
    return info.size() > maxBytes ? Status::TooLarge : Status::Ok;
}

Status open(QFile& file, const QString& path, QIODevice::OpenMode mode, QString* error)
{
    mode = normalised(mode);
    const QFileInfo info(path);
    Status status = Status::Ok;
    if (!info.exists() && (mode & QIODevice::ReadOnly) && !(mode & QIODevice::Append))
        status = Status::Missing;
    else if (info.exists() && !info.isFile())
        status = Status::NotRegular;
    if (status == Status::Ok) {
        file.setFileName(path);
        if (file.open(mode))
            return Status::Ok;
        status = Status::Unreadable;
    }
    if (error)
        *error = status == Status::Unreadable ? file.errorString() : describe(status);
    return status;
}

// Windows: no FIFOs, and a link (or a junction) is known by its name before
// anything is done with it.
namespace {
const wchar_t* native(const QString& path)
{
    return reinterpret_cast<const wchar_t*>(path.utf16());
}

// Empties `folder`: links are removed as links, real folders entered.
void clearFolder(const QString& folder, int depth, QString* firstError)
{
    const auto note = [firstError](const QString& why) {
        if (firstError->isEmpty())
            *firstError = why;
    };
    const QFileInfoList entries = QDir(folder).entryInfoList(
        QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QFileInfo& entry : entries) {
        const QString path = entry.absoluteFilePath();
        if (entry.isDir() && !entry.isSymLink()) {
            if (depth >= MaxDepth) {
                note(QStringLiteral("folders nested too deep, left alone"));
                continue;
            }
            clearFolder(path, depth + 1, firstError);
            if (!QDir().rmdir(path))
                note(QStringLiteral("cannot be removed"));
        } else if (entry.isDir()) {
            // A link to a folder goes as a link; its folder is never entered.
            if (!::RemoveDirectoryW(native(QDir::toNativeSeparators(path))))
                note(qt_error_string(int(::GetLastError())));
        } else {
            QFile file(path);
            if (!file.remove())
                note(file.errorString());
        }
    }
}
} // namespace

bool replace(const QString& path, const QByteArray& bytes, QString* error)
{
    const QFileInfo target(linkedFile(path));
    if (target.exists() && !target.isFile())
        return fail(error, describe(Status::NotRegular));
    // A new file beside the old one, so that the move stays on its disk.
    const QString temporary = target.absoluteFilePath() + QLatin1Char('.') +
                              QString::number(QRandomGenerator::global()->generate(), 36);
    QFile file(temporary);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return fail(error, file.errorString());
    QString why;
    bool ok = file.write(bytes) == bytes.size() && file.flush();
    if (!ok)
        why = file.errorString();
    if (ok && !::FlushFileBuffers(HANDLE(::_get_osfhandle(file.handle())))) {
        ok = false;
        why = qt_error_string(int(::GetLastError()));
    }
    file.close();
    if (ok && !::MoveFileExW(native(QDir::toNativeSeparators(temporary)),
                             native(QDir::toNativeSeparators(target.absoluteFilePath())),
                             MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        ok = false;
        why = qt_error_string(int(::GetLastError()));
    }
    if (!ok) {
        file.remove();
        return fail(error, why);
    }
    return true;
}

bool rename(const QString& from, const QString& to, QString* error)
{
    if (QFileInfo(to).exists() || QFileInfo(to).isSymLink())
        return fail(error, QStringLiteral("the name is taken"));
    QFile file(from);
    return file.rename(to) || fail(error, file.errorString());
}

bool remove(const QString& path, QString* error)
{
    QFile file(path);
    return file.remove() || fail(error, file.errorString());
}

bool removeTree(const QString& path, QString* error)
{
    const QFileInfo info(path);
    if (info.isSymLink() || !info.isDir())
        return remove(path, error);
    QString why;
    clearFolder(info.absoluteFilePath(), 1, &why);
    if (why.isEmpty() && !QDir().rmdir(info.absoluteFilePath()))
        why = QStringLiteral("cannot be removed");
    return why.isEmpty() || fail(error, why);
}

bool makePath(const QString& path, QString* error)
{
    return QDir().mkpath(path) || fail(error, QStringLiteral("cannot be made"));
}
#endif

} // namespace RegularFile
