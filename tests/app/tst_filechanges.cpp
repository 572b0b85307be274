// Changes to the program's folders: deletes that never reach through a link, a
// replacement that a full disk refuses whole, a rename that never replaces.

#include "app/RegularFile.h"
#include "tests/support/FileFaults.h"
#include "tests/support/TestMain.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace {
// Failure returns a marker text instead of empty bytes, so an unreadable file never compares equal
// to expected contents.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

// Creates the parent folders first, so names like "sub/deeper/c.txt" can be written directly.
void writeAll(const QString& path, const QByteArray& bytes)
{
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), qint64(bytes.size()));
}

// Files elsewhere that a link may lead to, with their contents.
const QStringList Elsewhere{"a.txt", "sub/b.txt", "sub/deeper/c.txt"};

// Each file holds its own name as its contents, so "sub/b.txt" must still read exactly
// "sub/b.txt".
bool elsewhereWhole(const QString& folder)
{
    for (const QString& name : Elsewhere)
        if (readAll(folder + "/" + name) != name.toUtf8())
            return false;
    return true;
}
} // namespace

class TestFileChanges : public QObject
{
    Q_OBJECT
private slots:
    // "done" is whether the call should succeed and leave nothing at the name; a refusal must come
    // with an error text.
    void deletesNeverFollowALink_data()
    {
        QTest::addColumn<QString>("holder"); // what stands at the name deleted
        QTest::addColumn<QString>("call");
        QTest::addColumn<bool>("done");
        QTest::newRow("link to a folder, tree") << "link to the folder"
                                                << "removeTree" << true;
        QTest::newRow("link to a folder, file") << "link to the folder"
                                                << "remove" << true;
        QTest::newRow("link to a file, file") << "link to a file"
                                              << "remove" << true;
        QTest::newRow("folder holding links, tree") << "folder holding links"
                                                    << "removeTree" << true;
        QTest::newRow("link whose target is gone, tree") << "dangling link"
                                                         << "removeTree" << true;
        // remove on a real folder is refused, and the folder must stay with its own file still in
        // it.
        QTest::newRow("folder, file: refused") << "folder holding links"
                                               << "remove" << false;
        // removeTree on a name that does not exist reports failure, not success.
        QTest::newRow("nothing, tree") << "nothing"
                                       << "removeTree" << false;
    }
    void deletesNeverFollowALink()
    {
        QFETCH(QString, holder);
        QFETCH(QString, call);
        QFETCH(bool, done);
        QTemporaryDir dir;
        const QString elsewhere = dir.path() + "/elsewhere";
        for (const QString& name : Elsewhere)
            writeAll(elsewhere + "/" + name, name.toUtf8());
        const QString name = dir.path() + "/name";
        if (holder == "link to the folder") {
            QVERIFY(QFile::link(elsewhere, name));
        } else if (holder == "link to a file") {
            QVERIFY(QFile::link(elsewhere + "/a.txt", name));
        } else if (holder == "dangling link") {
            // The link points at a name that is never created.
            QVERIFY(QFile::link(dir.path() + "/gone", name));
        } else if (holder == "folder holding links") {
            // A real folder holding one file of its own, plus links at two depths to a folder, a
            // subfolder and a file outside it; removeTree must delete the links and never what
            // they lead to.
            writeAll(name + "/own.txt", "own");
            QVERIFY(QFile::link(elsewhere, name + "/to-folder"));
            QVERIFY(QDir().mkpath(name + "/inner"));
            QVERIFY(QFile::link(elsewhere + "/sub", name + "/inner/to-sub"));
            QVERIFY(QFile::link(elsewhere + "/a.txt", name + "/inner/to-file"));
        }

        QString error;
        const bool ok = call == "remove" ? RegularFile::remove(name, &error)
                                         : RegularFile::removeTree(name, &error);
        QCOMPARE(ok, done);
        // The error text is filled exactly when the call fails.
        QCOMPARE(error.isEmpty(), done);
        // Checked in every row: the files elsewhere survive whether the call succeeded or not.
        QVERIFY(elsewhereWhole(elsewhere));
        const QFileInfo after(name);
        if (done)
            QVERIFY(!after.exists() && !after.isSymLink());
        else if (holder != "nothing")
            QVERIFY(after.isDir() && QFileInfo::exists(name + "/own.txt"));
    }

    // A disk that takes fewer bytes than the new file: refused, the old file
    // whole with its permissions, nothing left beside it; then it goes through.
    void replaceOnAFullDisk()
    {
        QTemporaryDir dir;
        const QString path = dir.path() + "/settings.ini";
        writeAll(path, "old contents\n");
        QVERIFY(
            QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
        // 100 bytes against a 10-byte limit, so the new contents cannot be written in full.
        const QByteArray next(100, 'n');
        QString error;
        bool ok = true;
        {
            // The limit lasts only until this block closes, so the second replace below runs
            // without it.
            FileSizeLimit full(10);
            QVERIFY(full.ok());
            ok = RegularFile::replace(path, next, &error);
        }
        QVERIFY(!ok);
        QVERIFY(!error.isEmpty());
        QCOMPARE(readAll(path), QByteArray("old contents\n"));
        // No temporary or partial file may stay beside the original after the refusal.
        QCOMPARE(
            QDir(dir.path())
                .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
            QStringList{"settings.ini"});

        QVERIFY(RegularFile::replace(path, next, &error));
        QCOMPARE(readAll(path), next);
        // Only the nine owner, group and other bits are compared, which leaves out the
        // ReadUser-style flags that depend on the current user.
        const QFile::Permissions modeBits = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                            QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                            QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
        QCOMPARE(QFileInfo(path).permissions() & modeBits,
                 QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
    }

    // Through a link the file it leads to is replaced; the link stays.
    void replaceThroughALink()
    {
        QTemporaryDir dir;
        const QString target = dir.path() + "/kept/config.ini";
        writeAll(target, "old");
        const QString link = dir.path() + "/config.ini";
        QVERIFY(QFile::link(target, link));
        QVERIFY(RegularFile::replace(link, "new"));
        // The link still points to the same target, so the link itself was not replaced by a plain
        // file.
        QCOMPARE(QFileInfo(link).symLinkTarget(), target);
        QCOMPARE(readAll(target), QByteArray("new"));
        // Only config.ini remains in the target's folder, with no temporary file left beside it.
        QCOMPARE(QDir(dir.path() + "/kept").entryList(QDir::Files | QDir::Hidden),
                 QStringList{"config.ini"});
    }

    // A name that is taken is never replaced; a link moves as a link.
    void renameNeverReplaces()
    {
        QTemporaryDir dir;
        const QString from = dir.path() + "/log_001.txt";
        const QString to = dir.path() + "/log_002.txt";
        writeAll(from, "rolled");
        writeAll(to, "taken");
        QString error;
        // The destination already exists, so the rename is refused with an error and both files
        // keep their contents.
        QVERIFY(!RegularFile::rename(from, to, &error));
        QVERIFY(!error.isEmpty());
        QCOMPARE(readAll(from), QByteArray("rolled"));
        QCOMPARE(readAll(to), QByteArray("taken"));

        const QString link = dir.path() + "/link";
        // A link renamed keeps pointing at the same file, and that file is untouched.
        QVERIFY(QFile::link(from, link));
        QVERIFY(RegularFile::rename(link, dir.path() + "/moved"));
        QCOMPARE(QFileInfo(dir.path() + "/moved").symLinkTarget(), from);
        QCOMPARE(readAll(from), QByteArray("rolled"));
    }
};

MAG_TEST_MAIN_CORE(TestFileChanges)
#include "tst_filechanges.moc"
