// Every file the program opens, replaces, renames or deletes goes through
// app/RegularFile, where a FIFO, a device, a link and a full disk are dealt with
// once. This reads the sources of app/, device/, services/ and ui/ and fails on
// any other way to the file system, so that the next file cannot slip past. Comments and string literals are not code and are skipped.
//
// Not files of this kind, so not flagged: QSerialPort::open (a port), QBuffer
// (memory), reading a name's metadata (QFileInfo, QDir::exists, entryList), and
// closing, reading, writing, seeking or resizing a QFile the door has opened. The
// one exception is QLockFile in app/InstanceGuard: it makes and removes its own
// lock file, and the guard looks at that name through RegularFile::inspect first.

#include "tests/support/TestMain.h"

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSet>

namespace {

const QStringList Door{"app/RegularFile.h", "app/RegularFile.cpp"};
const QStringList LockFileAllowed{"app/InstanceGuard.h", "app/InstanceGuard.cpp"};

bool isIdentifier(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_');
}

// Whether the quote at `at` stands inside a number (1'000, 0xFF'FF), not
// after a character literal's prefix (L'x').
bool isNumberSoFar(const QString& text, int at)
{
    int start = at;
    while (start > 0 && (isIdentifier(text[start - 1]) || text[start - 1] == QLatin1Char('\'')))
        --start;
    return start < at && text[start].isDigit() && at + 1 < text.size() &&
           isIdentifier(text[at + 1]);
}

// The source with comments and string and character literals blanked; line ends
// stay, so that offsets keep their lines.
QString codeOnly(const QString& text)
{
    QString out = text;
    const int n = text.size();
    const auto blank = [&out](int from, int to) {
        for (int k = from; k < to && k < out.size(); ++k)
            if (out[k] != QLatin1Char('\n'))
                out[k] = QLatin1Char(' ');
    };
    int i = 0;
    while (i < n) {
        const QChar c = text[i];
        const QChar next = i + 1 < n ? text[i + 1] : QChar();
        if (c == QLatin1Char('/') && next == QLatin1Char('/')) {
            int end = text.indexOf(QLatin1Char('\n'), i);
            end = end < 0 ? n : end;
            blank(i, end);
            i = end;
        } else if (c == QLatin1Char('/') && next == QLatin1Char('*')) {
            int end = text.indexOf(QLatin1String("*/"), i + 2);
            end = end < 0 ? n : end + 2;
            blank(i, end);
            i = end;
        } else if (c == QLatin1Char('R') && next == QLatin1Char('"') &&
                   (i == 0 || !isIdentifier(text[i - 1]) ||
                    QRegularExpression(QStringLiteral("(^|\\W)(u8|u|U|L)$"))
                        .match(text.left(i).right(3))
                        .hasMatch())) {
            // R"delim( ... )delim"
            const int open = text.indexOf(QLatin1Char('('), i + 2);
            const QString close = QLatin1Char(')') + text.mid(i + 2, open - i - 2) + '"';
            int end = open < 0 ? -1 : text.indexOf(close, open);
            end = end < 0 ? n : end + close.size();
            blank(i + 1, end);
            i = end;
        } else if (c == QLatin1Char('\'') && isNumberSoFar(text, i)) {
            ++i; // a digit separator: 1'000
        } else if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            int k = i + 1;
            while (k < n && text[k] != c && text[k] != QLatin1Char('\n'))
                k += text[k] == QLatin1Char('\\') ? 2 : 1;
            blank(i + 1, k);
            i = k + 1;
        } else {
            ++i;
        }
    }
    return out;
}

// Names declared in `code` with one of `types` (variables, members,
// parameters, and those given a `new` object of it).
QSet<QString> namesOfType(const QString& code, const QString& types)
{
    QSet<QString> names;
    const QRegularExpression declared(
        QStringLiteral("\\b(?:%1)\\b\\s*[*&]?\\s*(\\w+)\\s*[;({=,)]").arg(types));
    const QRegularExpression made(QStringLiteral("\\b(\\w+)\\s*=\\s*new\\s+(?:%1)\\b").arg(types));
    for (const QRegularExpression& re : {declared, made}) {
        QRegularExpressionMatchIterator it = re.globalMatch(code);
        while (it.hasNext())
            names.insert(it.next().captured(1));
    }
    return names;
}

struct Rule
{
    QString what;
    QRegularExpression pattern;
};

// A QFile or QDir object made on the spot: QDir(path).remove(name).
QString temporaryOf(const QString& type, const QString& calls)
{
    return QStringLiteral("\\b%1\\s*\\((?:[^()]|\\([^()]*\\))*\\)\\s*\\.\\s*(?:%2)\\s*\\(")
        .arg(type, calls);
}

const QString FileCalls = QStringLiteral("open|remove|rename|copy|link|setPermissions|moveToTrash");
const QString DirCalls = QStringLiteral("remove|rename");

QList<Rule> fixedRules()
{
    const auto rule = [](const char* what, const QString& pattern) {
        return Rule{QString::fromLatin1(what), QRegularExpression(pattern)};
    };
    return {
        rule("QFile static call",
             QStringLiteral("\\bQFile\\s*::\\s*(?:%1|resize)\\s*\\(").arg(FileCalls)),
        rule("QFile made on the spot", temporaryOf(QStringLiteral("QFile"), FileCalls)),
        rule("QDir made on the spot", temporaryOf(QStringLiteral("QDir"), DirCalls)),
        rule("folder change",
             QStringLiteral("\\b(?:mkpath|mkdir|rmdir|rmpath|removeRecursively)\\s*\\(")),
        rule("Qt class that writes files",
             QStringLiteral("\\bQ(?:SaveFile|TemporaryFile|TemporaryDir|Settings)\\b")),
        rule("POSIX call", QStringLiteral("(?<![\\w.>])::\\s*(?:open|openat|creat|fopen|unlink|"
                                          "unlinkat|remove|rename|renameat2?|truncate|link|"
                                          "symlink|mkfifo)\\s*\\(")),
        rule("C call", QStringLiteral("(?<![\\w.>:])\\b(?:fopen|freopen|unlink|creat)\\s*\\(")),
        rule("standard library",
             QStringLiteral("\\bstd\\s*::\\s*(?:fopen|remove|rename|[io]?fstream|filesystem)\\b")),
    };
}

int lineOf(const QString& code, int offset)
{
    return code.leftRef(offset).count(QLatin1Char('\n')) + 1;
}

// Every way past the door in `source` (with `header`, the class's own header,
// for its members), as "line: what".
QStringList findings(const QString& fileName, const QString& source, const QString& header)
{
    const QString code = codeOnly(source);
    const QString declarations = code + QLatin1Char('\n') + codeOnly(header);
    QList<Rule> rules = fixedRules();
    if (!LockFileAllowed.contains(fileName))
        rules.append(
            {QStringLiteral("QLockFile"), QRegularExpression(QStringLiteral("\\bQLockFile\\b"))});
    const auto callsOn = [](const QSet<QString>& names, const QString& calls) {
        QStringList alternatives = names.values();
        std::sort(alternatives.begin(), alternatives.end());
        return QStringLiteral("\\b(?:%1)\\s*(?:\\.|->)\\s*(?:%2)\\s*\\(")
            .arg(alternatives.join(QLatin1Char('|')), calls);
    };
    const QSet<QString> files =
        namesOfType(declarations, QStringLiteral("QFile|QFileDevice|QSaveFile|QTemporaryFile"));
    if (!files.isEmpty())
        rules.append(
            {QStringLiteral("call on a QFile"), QRegularExpression(callsOn(files, FileCalls))});
    const QSet<QString> dirs = namesOfType(declarations, QStringLiteral("QDir"));
    if (!dirs.isEmpty())
        rules.append(
            {QStringLiteral("call on a QDir"), QRegularExpression(callsOn(dirs, DirCalls))});

    QStringList found;
    for (const Rule& rule : qAsConst(rules)) {
        QRegularExpressionMatchIterator it = rule.pattern.globalMatch(code);
        while (it.hasNext()) {
            const QRegularExpressionMatch m = it.next();
            found << QStringLiteral("%1:%2: %3 (%4)")
                         .arg(fileName)
                         .arg(lineOf(code, m.capturedStart()))
                         .arg(rule.what, m.captured().simplified());
        }
    }
    found.sort();
    return found;
}

QString readSource(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

class TestFileAccess : public QObject
{
    Q_OBJECT
private slots:
    // The scanner on its own: each way to a file is found, and nothing else is.
    void scanner_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("header");
        QTest::addColumn<int>("found");
        QTest::newRow("QFile opened") << "QFile file(path);\nif (!file.open(QIODevice::ReadOnly))"
                                      << "" << 1;
        QTest::newRow("QFile member, declared in the header") << "m_file.open(QIODevice::Append);"
                                                              << "QFile m_file;" << 1;
        QTest::newRow("QFile made with new") << "auto* f = new QFile(p);\nf->open(mode);"
                                             << "" << 1;
        QTest::newRow("QFile parameter removed") << "void drop(QFile& file) { file.remove(); }"
                                                 << "" << 1;
        QTest::newRow("QFile static calls") << "QFile::remove(p);\nQFile::rename(a, b);"
                                            << "" << 2;
        QTest::newRow("QFile made on the spot") << "QFile(dir + name(x)).remove();"
                                                << "" << 1;
        QTest::newRow("QSaveFile") << "QSaveFile file(path);"
                                   << "" << 1;
        QTest::newRow("QSettings") << "QSettings s(path, QSettings::IniFormat);"
                                   << "" << 2;
        QTest::newRow("QDir made on the spot")
            << "QDir().mkpath(p);\nQDir(p).removeRecursively();\nQDir(f(p)).remove(n);"
            << "" << 3;
        QTest::newRow("QDir variable") << "QDir dir(folder);\ndir.remove(name);\ndir.rmdir(n);"
                                       << "" << 2;
        QTest::newRow("POSIX and C") << "::unlink(p);\n::open(p, O_RDONLY);\nfopen(p, \"r\");"
                                     << "" << 3;
        QTest::newRow("standard library") << "std::ofstream out(p);\nstd::remove(p);"
                                          << "" << 2;
        QTest::newRow("QLockFile outside the guard") << "QLockFile lock(path);"
                                                     << "" << 1;
        QTest::newRow("containers and byte arrays")
            << "QByteArray b;\nb.remove(0, 1);\nm_pending.remove(reply);\nlist.removeFirst();\n"
               "m_values.remove(0, m_start);\nQDir::toNativeSeparators(p);\nQFileInfo(p).exists();"
            << "" << 0;
        QTest::newRow("a port and a buffer")
            << "m_port.open(QIODevice::ReadOnly);\nQBuffer buffer(&bytes);\n"
               "buffer.open(QIODevice::ReadOnly);"
            << "QSerialPort m_port;" << 0;
        QTest::newRow("a QFile the door opened, closed and resized")
            << "QFile file;\nRegularFile::open(file, p, m);\nfile.resize(0);\nfile.close();"
            << "" << 0;
        QTest::newRow("comments and texts")
            << "// QFile::remove(p)\n/* QDir().mkpath(p) */\nconst char* t = \"::unlink(p)\";\n"
               "auto r = QStringLiteral(R\"(QSaveFile)\");\nchar q = '\"'; int k = 1'000;"
            << "" << 0;
        QTest::newRow("through the door")
            << "RegularFile::removeTree(p);\nRegularFile::makePath(p);\nRegularFile::remove(p);"
            << "" << 0;
    }
    void scanner()
    {
        QFETCH(QString, code);
        QFETCH(QString, header);
        QFETCH(int, found);
        const QStringList got = findings(QStringLiteral("x.cpp"), code, header);
        QVERIFY2(got.size() == found, qPrintable(got.join(QLatin1Char('\n'))));
    }

    // The program's sources: nothing reaches a file but through the door.
    void sourcesGoThroughTheDoor()
    {
        const QString root = QStringLiteral(MAG_SOURCE_DIR);
        QStringList scanned;
        QStringList found;
        for (const char* folder : {"app", "device", "services", "ui"}) {
            QDirIterator it(root + QLatin1Char('/') + QLatin1String(folder),
                            {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                            QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString path = it.next();
                const QString name = path.mid(root.size() + 1);
                scanned << name;
                if (Door.contains(name))
                    continue;
                QString header;
                if (name.endsWith(QLatin1String(".cpp")))
                    header = readSource(path.left(path.size() - 4) + QStringLiteral(".h"));
                found += findings(name, readSource(path), header);
            }
        }
        // The scan saw the tree, and finds the door's own calls when asked.
        QVERIFY2(scanned.size() > 100, qPrintable(QString::number(scanned.size())));
        for (const QString& door : Door)
            QVERIFY2(scanned.contains(door), qPrintable(door));
        QVERIFY(!findings(QStringLiteral("app/RegularFile.cpp"),
                          readSource(root + QStringLiteral("/app/RegularFile.cpp")), QString())
                     .isEmpty());
        // One line each: a long failure message would be cut short.
        for (const QString& line : qAsConst(found))
            qWarning().noquote() << "past app/RegularFile:" << line;
        QCOMPARE(found.size(), 0);
    }
};

MAG_TEST_MAIN_CORE(TestFileAccess)
#include "tst_fileaccess.moc"
