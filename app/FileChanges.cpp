#include "app/FileChanges.h"

#include "app/RegularFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#else
#include <QSaveFile>
#endif

namespace FileChanges {

namespace {
bool fail(QString* error, const QString& why)
{
    if (error)
        *error = why;
    return false;
}

// The file a chain of links at `path` ends in, whether it exists or not (as
// QSaveFile finds it); `path` itself when it is no link.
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
// No FIFOs or links among the program's files here: Qt's own calls, each
// looked at first.
bool replace(const QString& path, const QByteArray& bytes, QString* error)
{
    const QFileInfo info(linkedFile(path));
    if (info.exists() && !info.isFile())
        return fail(error, RegularFile::describe(RegularFile::Status::NotRegular));
    QSaveFile file(info.filePath());
    if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.flush() &&
        file.commit())
        return true;
    return fail(error, file.errorString());
}

bool rename(const QString& from, const QString& to, QString* error)
{
    QFile file(from);
    if (QFileInfo(to).exists() || QFileInfo(to).isSymLink())
        return fail(error, QStringLiteral("the name is taken"));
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
    return QDir(path).removeRecursively() || fail(error, QStringLiteral("not all removed"));
}

bool makePath(const QString& path, QString* error)
{
    return QDir().mkpath(path) || fail(error, QStringLiteral("cannot be made"));
}
#endif

} // namespace FileChanges
