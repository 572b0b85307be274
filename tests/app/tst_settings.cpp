/*
 * Tests the static readers readString, readInt and readDouble and the writer writeValue of
 * Settings against INI files written byte for byte, with QSettings in INI format as the judge of
 * what each file means. Each data slot fills a table that QTest runs once per row through the slot
 * of the same name without "_data". Writer tests compare the exact bytes left on disk. They also
 * check that an identical second write changes nothing, and that a refused write leaves the file
 * untouched and logs exactly one debug line. Support helpers count debug lines, put a FIFO where
 * the file should be, and cap file sizes to act as a full disk.
 */
#include "app/Settings.h"
#include "tests/support/DebugLines.h"
#include "tests/support/FifoInPlace.h"
#include "tests/support/FileFaults.h"
#include "tests/support/TestMain.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSettings>

#include <cmath>

namespace {
// Returns a marker text when the file cannot be opened, so a missing file shows up in a failed
// QCOMPARE as readable text rather than as an empty array.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

// QVERIFY and QCOMPARE in this void helper return only from the helper on failure; the failure is
// still recorded for the row. Truncate makes a shorter content replace a longer old file
// completely.
void writeAll(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), qint64(bytes.size()));
}

// A file of its own for each row: QSettings keeps a file it has parsed for as
// long as its size and time stay.
QString rowPath(const char* prefix)
{
    // Hashing the data tag keeps characters from row names, such as quotes, backslashes and ';',
    // out of the file name. For example, prefix "qt" yields "qt-" followed by the hash and ".ini".
    return QString("%1-%2.ini").arg(prefix).arg(qHash(QByteArray(QTest::currentDataTag())));
}

// Builds the slash-joined key QSettings takes, with an empty group meaning the top level. For
// example, ("Com", "baudRate") gives "Com/baudRate" and ("", "isChinese") gives "isChinese". The
// same text also appears in the expected debug lines.
QString keyPath(const QString& group, const QString& key)
{
    return group.isEmpty() ? key : group + '/' + key;
}
} // namespace

// QTest runs these private slots in order. It calls cleanup after every run of a test function,
// which means once per data row.
class TestSettings : public QObject
{
    Q_OBJECT
private slots:
    // Removes only plain.ini, the one fixed name that several tests reuse; the per-row files are
    // not removed here.
    void cleanup() { QFile::remove("plain.ini"); }

    // A write reads the whole file first: a damaged value elsewhere in it must
    // neither stop the program nor be lost.
    void writeKeepsEveryOtherKey()
    {
        // The xAxisUpper line holds a serialised value that the readers refuse.
        QFile file("plain.ini");
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[Sensitivity]\nxAxisUpper=@Variant(\\0\\0\\0\\t\\x7f\\xff\\xff\\xff)\n"
                   "isChinese=0\n[Com]\nbaudRate=115200\n");
        file.close();

        QVERIFY(Settings::writeValue("plain.ini", "Sensitivity", "isChinese", 1));
        QCOMPARE(Settings::readInt("plain.ini", "Sensitivity", "isChinese", 0), 1);
        QCOMPARE(Settings::readInt("plain.ini", "Com", "baudRate", 0), 115200);
        // The default 150 comes back because a serialised value is never read. The next check
        // shows that the write still kept the value's line in the text.
        QCOMPARE(Settings::readInt("plain.ini", "Sensitivity", "xAxisUpper", 150), 150);
        // The file was closed after the setup write, so reopening it reads what writeValue left on
        // disk.
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll().contains("xAxisUpper=@Variant("));
    }

    // A write changes the key's own line, or adds one; every other line of the
    // file stays as it was, byte for byte, and reads back as before.
    void writeKeepsEveryOtherLine_data()
    {
        // An empty "before" means no file is created, which gives the missing-file case. "after"
        // is the file's full expected content after the write.
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QString>("group");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QByteArray>("after");

        // The other values are quoted or padded in ways Qt would reparse differently, yet they
        // must stay exactly as written.
        QTest::newRow("quoted and padded values elsewhere")
            << QByteArray("[Com]\nbaudRate=\"\"115200\"\"\n[Sensitivity]\nxAxisUpper= \" 150 \" \n"
                          "isChinese=0\n")
            << "Sensitivity"
            << "isChinese"
            << "1"
            << QByteArray("[Com]\nbaudRate=\"\"115200\"\"\n[Sensitivity]\nxAxisUpper= \" 150 \" \n"
                          "isChinese=1\n");
        // Only the value text is replaced: "  baudRate =  921600  " keeps its indent and the
        // blanks round '=', loses its trailing blanks, and keeps its CRLF. The last line, which
        // has no line end, stays without one.
        QTest::newRow("the key's line keeps its spelling, CRLF stays")
            << QByteArray("; settings\r\n[Com]\r\n  baudRate =  921600  \r\n\r\n[Server]\r\nx=1")
            << "Com"
            << "baudRate"
            << "115200"
            << QByteArray("; settings\r\n[Com]\r\n  baudRate =  115200\r\n\r\n[Server]\r\nx=1");
        // The new line goes right after "isTest=1", so "# note", the blank line and [Com] all stay
        // below it.
        QTest::newRow("a new key after the group's last line, before the blank")
            << QByteArray("[Sensitivity]\nisTest=1\n# note\n\n[Com]\nbaudRate=115200\n")
            << "Sensitivity"
            << "isChinese"
            << "1"
            << QByteArray(
                   "[Sensitivity]\nisTest=1\nisChinese=1\n# note\n\n[Com]\nbaudRate=115200\n");
        // The writer first ends the unterminated last line. It then adds a blank line, the new
        // header and the key, all with LF.
        QTest::newRow("a new group at the end of a file without a last line end")
            << QByteArray("[Sensitivity]\nisChinese=1") << "Com"
            << "baudRate"
            << "115200" << QByteArray("[Sensitivity]\nisChinese=1\n\n[Com]\nbaudRate=115200\n");
        // QSettings takes the later [Com] section's baudRate, so only that line changes and 9600
        // stays.
        QTest::newRow("of a key given twice the last one, which the readers take")
            << QByteArray("[Com]\nbaudRate=9600\n[Sensitivity]\nisTest=0\n[Com]\nbaudRate=4800\n")
            << "Com"
            << "baudRate"
            << "115200"
            << QByteArray(
                   "[Com]\nbaudRate=9600\n[Sensitivity]\nisTest=0\n[Com]\nbaudRate=115200\n");
        // Com\baudRate under [General] is not what the readers take for Com/baudRate, so only the
        // [Com] line changes.
        QTest::newRow("of a key in two groups the one read, not the last")
            << QByteArray("[Com]\nbaudRate=9600\n[General]\nCom\\baudRate=115200\n") << "Com"
            << "baudRate"
            << "38400" << QByteArray("[Com]\nbaudRate=38400\n[General]\nCom\\baudRate=115200\n");
        // The key spelt under [General] is never read for Com/baudRate, so the writer appends a
        // new [Com] section after a blank line.
        QTest::newRow("a key spelt in another group, never read, gets its own")
            << QByteArray("[General]\nCom\\baudRate=115200\n") << "Com"
            << "baudRate"
            << "38400" << QByteArray("[General]\nCom\\baudRate=115200\n\n[Com]\nbaudRate=38400\n");
        // The byte-order mark, the line without '=', the line with an empty key and the serialised
        // xAxisUpper all stay; only the GUID line changes.
        QTest::newRow("groups out of order, odd lines and a byte-order mark")
            << QByteArray("\xEF\xBB\xBF[Server]\nGUID=@@x\ngarbage\n=1\n[Com]\nbaudRate=921600\n"
                          "[Sensitivity]\nxAxisUpper=@Variant(\\0\\0\\0\\t)\n")
            << "Server"
            << "GUID"
            << "0b7e6a1c-1111-2222-3333-444455556666"
            << QByteArray(
                   "\xEF\xBB\xBF[Server]\nGUID=0b7e6a1c-1111-2222-3333-444455556666\ngarbage\n"
                   "=1\n[Com]\nbaudRate=921600\n[Sensitivity]\nxAxisUpper=@Variant(\\0\\0\\0\\t)"
                   "\n");
        // The group is empty, so the key is at the top level, and it must still be found even
        // though it directly follows the byte-order mark.
        QTest::newRow("a key on the first line after a byte-order mark")
            << QByteArray("\xEF\xBB\xBFisChinese=0\n") << ""
            << "isChinese"
            << "1" << QByteArray("\xEF\xBB\xBFisChinese=1\n");
        // Because "before" is empty, no file exists beforehand and the writer creates one holding
        // only the header and the key.
        QTest::newRow("a missing file") << QByteArray() << "Com"
                                        << "baudRate"
                                        << "115200" << QByteArray("[Com]\nbaudRate=115200\n");
        // Blanks at either end are quoted so that they survive reading; writtenAsQtWritesIt covers
        // the quoting rules.
        QTest::newRow("a text with blanks round it is quoted")
            << QByteArray("[Server]\nGPSCom=Com4\n") << "Server"
            << "GPSCom"
            << " Com5 " << QByteArray("[Server]\nGPSCom=\" Com5 \"\n");
        QTest::newRow("a new key after a last line without its line end")
            << QByteArray("[Sensitivity]\nisTest=1") << "Sensitivity"
            << "isChinese"
            << "1" << QByteArray("[Sensitivity]\nisTest=1\nisChinese=1\n");
        // The file's only line end is a lone CR, so the added line uses CR too: "x=1\r" becomes
        // "x=1\ry=2\r".
        QTest::newRow("a file ending in a lone CR keeps it") << QByteArray("x=1\r") << ""
                                                             << "y"
                                                             << "2" << QByteArray("x=1\ry=2\r");
        // The new group is separated by a blank line that uses the file's CR line end.
        QTest::newRow("CR line ends, a new group")
            << QByteArray("[Sensitivity]\risTest=1\r") << "Com"
            << "baudRate"
            << "115200" << QByteArray("[Sensitivity]\risTest=1\r\r[Com]\rbaudRate=115200\r");
        // Comments after values stay: "isChinese=0;en" becomes "isChinese=1;en" and the "isTest"
        // line is untouched.
        QTest::newRow("a comment after the value stays")
            << QByteArray("[Sensitivity]\nisTest=1 ; the debug page\nisChinese=0;en\n")
            << "Sensitivity"
            << "isChinese"
            << "1" << QByteArray("[Sensitivity]\nisTest=1 ; the debug page\nisChinese=1;en\n");
        // The new key lands before the [Com] header, after the commented line, using CRLF like the
        // rest of the file.
        QTest::newRow("a new key after a comment on the group's last line")
            << QByteArray("[Sensitivity]\r\nisTest=1 ; the debug page\r\n[Com]\r\n")
            << "Sensitivity"
            << "isChinese"
            << "1"
            << QByteArray("[Sensitivity]\r\nisTest=1 ; the debug page\r\nisChinese=1\r\n[Com]\r\n");
        // The value spans two lines through a trailing backslash, and both lines become a single
        // "GPSCom=Com5" line. The " ; port" comment from the second line is kept.
        QTest::newRow("a value continued on the next line is replaced whole")
            << QByteArray("[Server]\nGPSCom=Co\\\n  m4 ; port\nGUID=x\n") << "Server"
            << "GPSCom"
            << "Com5" << QByteArray("[Server]\nGPSCom=Com5 ; port\nGUID=x\n");
        // %69 is matched as the key isChinese, as readsAsQtDoes shows, and the escaped spelling is
        // kept on the rewritten line.
        QTest::newRow("a key spelt with an escape keeps its spelling")
            << QByteArray("[Sensitivity]\n%69sChinese = 0\n") << "Sensitivity"
            << "isChinese"
            << "1" << QByteArray("[Sensitivity]\n%69sChinese = 1\n");
        // A leading '@' is doubled, so the file holds "@@Variant(1)" and reads back as the text
        // "@Variant(1)".
        QTest::newRow("a text Qt would take for a serialised value")
            << QByteArray("[Server]\nGUID=x\n") << "Server"
            << "GUID"
            << "@Variant(1)" << QByteArray("[Server]\nGUID=@@Variant(1)\n");
    }
    void writeKeepsEveryOtherLine()
    {
        QFETCH(QByteArray, before);
        QFETCH(QString, group);
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(QByteArray, after);
        // Unlike rowPath, this names the file from the raw data tag.
        const QString path = QString("write-%1.ini").arg(QTest::currentDataTag());
        if (!before.isEmpty())
            writeAll(path, before);
        QVERIFY(Settings::writeValue(path, group, key, value));
        QCOMPARE(readAll(path), after);
        // "?" as the default makes a failed read show as "?" instead of matching the value.
        QCOMPARE(Settings::readString(path, group, key, "?"), value);
        QVERIFY(Settings::writeValue(path, group, key, value));
        QCOMPARE(readAll(path), after); // the same write again changes nothing
        // Qt reads it back too; it alone takes a byte-order mark into the first
        // name of the top level, where the program keeps no key.
        if (!before.startsWith("\xEF\xBB\xBF") || !group.isEmpty())
            QCOMPARE(QSettings(path, QSettings::IniFormat).value(keyPath(group, key)).toString(),
                     value);
    }

    // A text is written as Qt writes it, so that both readers read it back.
    void writtenAsQtWritesIt_data()
    {
        // "written" is the exact text expected after "GPSCom=" on the rewritten line.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("written");
        QTest::newRow("plain") << "Com5" << QByteArray("Com5");
        QTest::newRow("empty") << "" << QByteArray("");
        QTest::newRow("blanks inside") << "a b" << QByteArray("a b");
        // Blanks are quoted only at the ends, and ';', ',' and '=' are quoted anywhere; a blank
        // inside, as in "a b", stays unquoted.
        QTest::newRow("one blank") << " " << QByteArray("\" \"");
        QTest::newRow("a blank at the end") << "Com5 " << QByteArray("\"Com5 \"");
        QTest::newRow("';' is quoted") << "a;b" << QByteArray("\"a;b\"");
        QTest::newRow("',' is quoted") << "a,b" << QByteArray("\"a,b\"");
        QTest::newRow("'=' is quoted") << "a=b" << QByteArray("\"a=b\"");
        // Quotes and backslashes are escaped with a backslash instead. Control characters become
        // \t, \n or \r, or \x with the fewest hex digits, so 0x01 becomes "\x1".
        QTest::newRow("quotes") << "\"q\"" << QByteArray("\\\"q\\\"");
        QTest::newRow("a backslash") << "C:\\data" << QByteArray("C:\\\\data");
        QTest::newRow("control characters") << "a\tb\nc\r\x01" << QByteArray("a\\tb\\nc\\r\\x1");
        // A hex escape takes every following hex digit. If 'a' followed "\x1" unchanged, "\x1a"
        // would read back as one character, so 'a' is written as "\x61".
        QTest::newRow("a hex digit after a hex escape") << "\x01"
                                                           "a"
                                                        << QByteArray("\\x1\\x61");
        // "\x4e2d0" would read as one escape keeping 16 bits, 0x4e2d0 becoming 0xe2d0, so the '0'
        // after the escape is written as "\x30".
        QTest::newRow("a 0 after a hex escape")
            << QString::fromUtf8("中0") << QByteArray("\\x4e2d\\x30");
        // Every non-ASCII character is escaped. After "\xe9" the '1' is a hex digit and is escaped
        // as "\x31", while 'z' is not a hex digit and stays as is.
        QTest::newRow("non-ASCII")
            << QString::fromUtf8("中é1z") << QByteArray("\\x4e2d\\xe9\\x31z");
        QTest::newRow("DEL") << "\x7f" << QByteArray("\\x7f");
        // Only a leading '@' is doubled, so the text is not taken for a serialised value; "@@x"
        // gains one more '@'. '#' and brackets need nothing.
        QTest::newRow("a leading '@' is doubled") << "@x" << QByteArray("@@x");
        QTest::newRow("'@@'") << "@@x" << QByteArray("@@@x");
        QTest::newRow("'#' and brackets") << "#[x]" << QByteArray("#[x]");
    }
    void writtenAsQtWritesIt()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, written);
        const QString path = rowPath("written");
        // GUID follows the rewritten key, so the check below also shows that the next line is
        // untouched.
        writeAll(path, "[Server]\nGPSCom=Com4\nGUID=x\n");
        QVERIFY(Settings::writeValue(path, "Server", "GPSCom", text));
        QCOMPARE(readAll(path), "[Server]\nGPSCom=" + written + "\nGUID=x\n");
        QCOMPARE(Settings::readString(path, "Server", "GPSCom", "?"), text);
        // Made after the write, so QSettings parses the file as writeValue left it.
        QSettings qt(path, QSettings::IniFormat);
        QCOMPARE(qt.value("Server/GPSCom").toString(), text);
        QCOMPARE(qt.value("Server/GUID").toString(), QString("x"));
    }

    // A write that would not read back as asked leaves the file as it was,
    // says why on the debug output, and tells the caller.
    void writesThatWouldNotReadBack_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QString>("group");
        QTest::addColumn<QString>("key");
        // A QVariant column, so that rows can hold values that are not text, such as a
        // QStringList.
        QTest::addColumn<QVariant>("value");
        const QByteArray plain("[Server]\nGUID=x\n");
        QTest::newRow("a NUL in the text") << plain << "Server"
                                           << "GUID" << QVariant(QString("a") + QChar(0) + "b");
        QTest::newRow("a value without a text form") << plain << "Server"
                                                     << "GUID" << QVariant(QStringList{"a", "b"});
        // Written as "a=b=1", this would read back as key "a" with value "b=1".
        QTest::newRow("a key that reads as another") << plain << "Server"
                                                     << "a=b" << QVariant(1);
        QTest::newRow("a key with a comment sign") << plain << "Server"
                                                   << "a;b" << QVariant(1);
        // A ']' in the group name would close the header early.
        QTest::newRow("a group that reads as another") << plain << "Com]x"
                                                       << "baudRate" << QVariant(1);
        // [Com\a] sorts before baudRate ('a' < 'b'), so Com/baudRate already reads as missing, as
        // readsAsQtDoes shows, and a rewrite would not read back.
        QTest::newRow("a key that a later subgroup hides")
            << QByteArray("[Com]\nbaudRate=9600\n[Com\\a]\nx=1\n") << "Com"
            << "baudRate" << QVariant(38400);
        // Adding [Com\a] would hide the existing Com/baudRate=9600 from the readers.
        QTest::newRow("a new subgroup that would hide a key")
            << QByteArray("[Com]\nbaudRate=9600\n") << "Com/a"
            << "x" << QVariant(1);
        // The trailing backslash would continue "GUID=x" onto the appended line.
        QTest::newRow("a file ending in a backslash would take the new line in")
            << QByteArray("[Server]\nGUID=x\\") << "Server"
            << "GPSCom" << QVariant("Com4");
        // The open quote would take every appended line into GUID's value.
        QTest::newRow("a file ending in an open quote would take it in")
            << QByteArray("[Server]\nGUID=\"x\n") << "Com"
            << "baudRate" << QVariant(115200);
    }
    void writesThatWouldNotReadBack()
    {
        QFETCH(QByteArray, before);
        QFETCH(QString, group);
        QFETCH(QString, key);
        QFETCH(QVariant, value);
        const QString path = rowPath("refused");
        writeAll(path, before);
        DebugLines debug;
        QVERIFY(!Settings::writeValue(path, group, key, value));
        QCOMPARE(readAll(path), before);
        // For the NUL row the line must start with "settings: Server/GUID not written to", and
        // exactly one such line is expected.
        QCOMPARE(debug.countStarting("settings: " + keyPath(group, key) + " not written to"), 1);
    }

    // Every file is read as QSettings reads it in INI format, and each value
    // gives what a caller would get through it (strings, and numbers by toInt
    // and toDouble), except that a number Qt would wrap or read as 0 from a
    // text gives the default.
    void readsAsQtDoes_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("group");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("qtReads");
        // Equals the fallback passed in readsAsQtDoes, so a key QSettings cannot find compares
        // equal to its own default.
        const QString missing = "(default)";
        const auto row = [](const char* name, const QByteArray& file, const QString& group,
                            const QString& key, const QString& reads) {
            QTest::newRow(name) << file << group << key << reads;
        };
        // comments
        row("';' after a value", "[Sensitivity]\nisTest=1 ; the debug page\n", "Sensitivity",
            "isTest", "1");
        row("';' after blanks round '='", "[Sensitivity]\nisChinese = 1 ; Chinese\n", "Sensitivity",
            "isChinese", "1");
        row("';' right after the value", "[Com]\nbaudRate=115200;fast\n", "Com", "baudRate",
            "115200");
        row("';' inside quotes", "[Server]\nGPSCom=\"Com;4\" ; port\n", "Server", "GPSCom",
            "Com;4");
        // Quotes are dropped wherever they occur and protect the ';' inside them. The unquoted ';'
        // starts a comment, but the blank before it stays, which gives "ab;cd ".
        row("quotes anywhere in the value", "[Server]\nGPSCom=a\"b;c\"d ;e\n", "Server", "GPSCom",
            "ab;cd ");
        row("a line starting with ';'", "[Sensitivity]\n;isTest=1\n  ; isTest=2\n", "Sensitivity",
            "isTest", missing);
        // Unlike ';', a '#' after a value is part of the value.
        row("'#' after a value is part of it", "[Sensitivity]\nisTest=1 # on\n", "Sensitivity",
            "isTest", "1 # on");
        row("a line starting with '#' is a key", "[Sensitivity]\n#isTest=1\n", "Sensitivity",
            "#isTest", "1");
        // quotes and blanks
        row("blanks inside quotes", "[Sensitivity]\nyAxisLower=\" 0.5 \"\n", "Sensitivity",
            "yAxisLower", " 0.5 ");
        // The blank between the closing quote and '4' goes, while the trailing blank stays.
        row("blanks after a closing quote", "[Server]\nGPSCom=\"Com\" 4 \n", "Server", "GPSCom",
            "Com4 ");
        row("blanks and tabs round names and value", "\t [Com] \n\t baudRate \t=\t 115200 \t\n",
            "Com", "baudRate", "115200");
        row("an empty value", "[Sensitivity]\nisTest=\n", "Sensitivity", "isTest", "");
        row("an empty quoted value", "[Server]\nGPSCom=\"\"\n", "Server", "GPSCom", "");
        // escapes
        row("a backslash escaped in quotes", "[Server]\nGPSCom=\"C:\\\\data\"\n", "Server",
            "GPSCom", "C:\\data");
        row("\\x with four hex digits", "[Server]\nGPSCom=\\x4e2d\n", "Server", "GPSCom",
            QString::fromUtf8("中"));
        // 0x1234567 keeps its low 16 bits, 0x4567, and 'g', which is not a hex digit, stays as
        // text.
        row("\\x takes every hex digit, keeps 16 bits", "[Server]\nGPSCom=\\x1234567g\n", "Server",
            "GPSCom", QString(QChar(0x4567)) + "g");
        row("\\x without a digit", "[Server]\nGPSCom=a\\xg\n", "Server", "GPSCom", "ag");
        row("one-letter escapes", "[Server]\nGPSCom=\\a\\b\\f\\n\\r\\t\\v\\'\\?\\\"\\\\\n",
            "Server", "GPSCom", "\a\b\f\n\r\t\v'?\"\\");
        // Octal 101 is 'A' and 060 is '0'; the '8' is no octal digit, so it stays as text.
        row("octal escapes", "[Server]\nGPSCom=\\101\\0608\n", "Server", "GPSCom", "A08");
        row("an unknown escape is dropped", "[Server]\nGPSCom=C\\om\\z4\n", "Server", "GPSCom",
            "Cm4");
        // "a \x20 " reads as 'a', the literal blank, and the escaped blank; only the trailing
        // unescaped blank is dropped.
        row("blanks before an escape stay", "[Server]\nGPSCom=a \\x20 \n", "Server", "GPSCom",
            "a  ");
        row("a backslash at the file's end", "[Server]\nGPSCom=a \\", "Server", "GPSCom", "a ");
        row("\\x at the line's end", "[Server]\nGPSCom=a \\x\n", "Server", "GPSCom", "a ");
        row("a backslash continues the line", "[Server]\nGPSCom=Co\\\n  m4\nx=1\n", "Server",
            "GPSCom", "Co  m4");
        row("continued over CR LF", "[Server]\r\nGPSCom=Co\\\r\nm4\r\n", "Server", "GPSCom",
            "Com4");
        row("continued over a lone CR", "[Server]\rGPSCom=Co\\\rm4\r", "Server", "GPSCom", "Com4");
        row("an open quote goes on over line ends", "[Server]\nGPSCom=\"Com4\nGUID=x\"\n", "Server",
            "GPSCom", "Com4\nGUID=x");
        row("what an open quote took in is no key", "[Server]\nGPSCom=\"Com4\nGUID=x\"\n", "Server",
            "GUID", missing);
        // commas
        row("a comma makes a list, which reads as empty", "[Server]\nGPSCom=Com4, Com5\n", "Server",
            "GPSCom", "");
        row("a list is no number", "[Com]\nbaudRate=115,200\n", "Com", "baudRate", "");
        row("a quoted comma", "[Server]\nGPSCom=\"Com4, Com5\"\n", "Server", "GPSCom",
            "Com4, Com5");
        row("an escaped comma is dropped", "[Server]\nGPSCom=Com\\,4\n", "Server", "GPSCom",
            "Com4");
        // line ends
        row("CR line ends", "[Sensitivity]\risTest=1\risChinese=1\r", "Sensitivity", "isChinese",
            "1");
        row("CR LF line ends", "[Sensitivity]\r\nisTest=1\r\n", "Sensitivity", "isTest", "1");
        row("a lone CR at the end", "[Sensitivity]\nisTest=1\r", "Sensitivity", "isTest", "1");
        row("LF CR line ends", "[Sensitivity]\n\risTest=1\n\r", "Sensitivity", "isTest", "1");
        // groups
        row("keys above the first group", "isTest=1\n[Sensitivity]\nisTest=2\n", "", "isTest", "1");
        row("[General] is the top level", "[Sensitivity]\nx=1\n[General]\nisTest=3\n", "", "isTest",
            "3");
        row("no group is named General", "[General]\nisTest=3\n", "General", "isTest", missing);
        row("[%General] is named General", "[%General]\nisTest=4\n", "General", "isTest", "4");
        row("a group's name is trimmed", "[ Com ]\nbaudRate=115200\n", "Com", "baudRate", "115200");
        row("group names are case-sensitive", "[com]\nbaudRate=115200\n", "Com", "baudRate",
            missing);
        row("%XX in a group's name", "[C%6Fm]\nbaudRate=115200\n", "Com", "baudRate", "115200");
        row("a group without ']'", "[Com\nbaudRate=115200\n", "Com", "baudRate", "115200");
        row("text after ']' goes with the header", "[Com]baudRate=9600\n", "Com", "baudRate",
            missing);
        row("a group given twice", "[Com]\nbaudRate=9600\n[Server]\nx=1\n[Com]\nbaudRate=115200\n",
            "Com", "baudRate", "115200");
        row("a key given twice", "[Com]\nbaudRate=115200\nbaudRate=9600\n", "Com", "baudRate",
            "9600");
        // a key read from one group only: the top level for a name without '/',
        // else the group sorting last at or before it, never the top level
        row("a key in its group, then spelt under [General]",
            "[Com]\nbaudRate=9600\n[General]\nCom\\baudRate=115200\n", "Com", "baudRate", "9600");
        row("a key spelt under [General], then in its group",
            "[General]\nCom\\baudRate=115200\n[Com]\nbaudRate=9600\n", "Com", "baudRate", "9600");
        row("a key spelt under [General] only", "[General]\nCom\\baudRate=115200\n", "Com",
            "baudRate", missing);
        // "Com\a" sorts before "baudRate" because 'a' < 'b'; in the next row, 'c' > 'b'.
        row("a subgroup sorting before the key hides it", "[Com]\nbaudRate=9600\n[Com\\a]\nx=1\n",
            "Com", "baudRate", missing);
        row("a subgroup sorting after the key does not", "[Com]\nbaudRate=9600\n[Com\\c]\nx=1\n",
            "Com", "baudRate", "9600");
        row("a key in its subgroup, then spelt in the group above",
            "[Com\\x]\ny=2\n[Com]\nx\\y=1\n", "Com/x", "y", "2");
        // keys
        row("%XX in a key", "[Sensitivity]\n%69sTest=1\n", "Sensitivity", "isTest", "1");
        row("%UXXXX in a key", "[Sensitivity]\n%U0069sTest=1\n", "Sensitivity", "isTest", "1");
        row("a key ending in %XX", "[Sensitivity]\nisTes%74=1\n", "Sensitivity", "isTest", "1");
        // The hex text "-a" is -10, which kept as 16 bits is 0xFFF6.
        row("a negative %XX wraps", "[Sensitivity]\n%-a=1\n", "Sensitivity", QString(QChar(0xFFF6)),
            "1");
        // "% 1" gives 1, "%+2" gives 2, "%3 " gives 3, "%U-fff" gives -0xfff wrapped to 0xF001,
        // and "%U0x41" gives 'A'.
        row("blanks, a sign and 0x in %XX and %UXXXX", "[Sensitivity]\nk% 1%+2%3 %U-fff%U0x41=1\n",
            "Sensitivity", QString("k\x01\x02\x03") + QChar(0xF001) + "A", "1");
        row("%XX that is no number stays", "[Sensitivity]\nk%-g%0x=1\n", "Sensitivity", "k%-g%0x",
            "1");
        row("keys are case-sensitive", "[Sensitivity]\nIsTest=1\n", "Sensitivity", "isTest",
            missing);
        row("blanks inside a key", "[Server]\nkey with blanks = 3\n", "Server", "key with blanks",
            "3");
        row("a backslash in a key parts groups", "[Server]\nGPS\\Com=x\n", "Server/GPS", "Com",
            "x");
        row("'=' in the value", "[Server]\nGUID=a=b=c\n", "Server", "GUID", "a=b=c");
        row("a quoted '=' belongs to the key", "[Server]\n\"GUID=a\"=b\n", "Server", "\"GUID=a\"",
            "b");
        // bytes
        row("UTF-8 after a byte-order mark", "\xEF\xBB\xBF[Server]\nGPSCom=\xE4\xB8\xAD\n",
            "Server", "GPSCom", QString::fromUtf8("中"));
        // Without a byte-order mark the three bytes read as three Latin-1 characters.
        row("Latin-1 without one", "[Server]\nGPSCom=\xE4\xB8\xAD\n", "Server", "GPSCom",
            QString::fromLatin1("\xE4\xB8\xAD"));
        row("a stray byte after a byte-order mark", "\xEF\xBB\xBF[Server]\nGPSCom=\xE9\n", "Server",
            "GPSCom", QString(QChar(0xFFFD)));
        row("a NUL byte", QByteArray("[Server]\nGPSCom=a") + '\0' + "b\n", "Server", "GPSCom",
            QString("a") + QChar(0) + "b");
        // texts with an '@' that Qt reads as texts
        row("'@@' is one '@'", "[Server]\nGPSCom=@@Com4\n", "Server", "GPSCom", "@Com4");
        row("'@' without a type", "[Server]\nGPSCom=@Com4\n", "Server", "GPSCom", "@Com4");
        row("a type without ')'", "[Server]\nGPSCom=@String(Com4\n", "Server", "GPSCom",
            "@String(Com4");
        // numbers
        row("a number with blanks in quotes", "[Com]\nbaudRate=\" 115200 \"\n", "Com", "baudRate",
            " 115200 ");
        row("a sign", "[Sensitivity]\nxAxisUpper=+200\n", "Sensitivity", "xAxisUpper", "+200");
        row("beyond int, which Qt wraps", "[Sensitivity]\nxAxisUpper=4294967297\n", "Sensitivity",
            "xAxisUpper", "4294967297");
        row("an exponent", "[Sensitivity]\nyAxisLower=1e-5\n", "Sensitivity", "yAxisLower", "1e-5");
        row("a fraction", "[Sensitivity]\nxAxisUpper=1.5\n", "Sensitivity", "xAxisUpper", "1.5");
        row("nan", "[Sensitivity]\nyAxisUpper=nan\n", "Sensitivity", "yAxisUpper", "nan");
    }
    void readsAsQtDoes()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, group);
        QFETCH(QString, key);
        QFETCH(QString, qtReads);
        const QString path = rowPath("qt");
        writeAll(path, file);
        const QString fallback = "(default)";
        const int intFallback = -7;
        const double doubleFallback = -7.5;

        // QSettings is the reference: its result must match qtReads, and the Settings readers must
        // match it.
        const QVariant qt =
            QSettings(path, QSettings::IniFormat).value(keyPath(group, key), fallback);
        QCOMPARE(qt.toString(), qtReads);
        QCOMPARE(Settings::readString(path, group, key, fallback), qtReads);

        bool ok = false;
        const int qtInt = qt.toInt(&ok);
        // The expected int is Qt's only when toInt succeeds and agrees with toLongLong. For
        // "4294967297", a wrapped int of 1 differs from 4294967297, so -7 is expected; "1.5" fails
        // toInt and also expects -7.
        QCOMPARE(Settings::readInt(path, group, key, intFallback),
                 ok && qt.toLongLong() == qtInt ? qtInt : intFallback);
        const double qtDouble = qt.toDouble(&ok);
        // The expected double is Qt's only when finite, so "nan" expects -7.5.
        QCOMPARE(Settings::readDouble(path, group, key, doubleFallback),
                 ok && std::isfinite(qtDouble) ? qtDouble : doubleFallback);
    }

    // The forms Qt turns into objects are never read: each gives the default
    // and says so.
    void serialisedValuesGiveTheDefault_data()
    {
        QTest::addColumn<QByteArray>("value");
        // Each row's tag is the value itself.
        for (const char* value :
             {"@ByteArray(5)", "@String(5)", "@Variant(\\0\\0\\0\\x2\\0\\0\\0\\x5)",
              "@DateTime(\\0)", "@Rect(5 5 5 5)", "@Size(5 5)", "@Point(5 5)", "@Invalid()"})
            QTest::newRow(value) << QByteArray(value);
    }
    void serialisedValuesGiveTheDefault()
    {
        QFETCH(QByteArray, value);
        const QString path = rowPath("serialised");
        writeAll(path, "[Com]\nbaudRate=" + value + "\n");
        DebugLines debug;
        QCOMPARE(Settings::readString(path, "Com", "baudRate", "x"), QString("x"));
        QCOMPARE(Settings::readInt(path, "Com", "baudRate", 7), 7);
        QCOMPARE(Settings::readDouble(path, "Com", "baudRate", 7.5), 7.5);
        // Each of the three reads logs once; the readers' prefix is "config:", not the writer's
        // "settings:".
        QCOMPARE(debug.count("config: Com/baudRate holds a serialised value"), 3);
    }

    // A FIFO in place of "config.ini" or "logs/server.ini": the
    // readers give the defaults and the writer refuses, at once, and leave it.
    void fifoInPlaceOfTheFile_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("config.ini") << "config.ini";
        QTest::newRow("logs/server.ini") << "logs/server.ini";
    }
    void fifoInPlaceOfTheFile()
    {
        QFETCH(QString, path);
        // Creates "logs" for the second row; for "config.ini" the folder is ".", which already
        // exists.
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        FifoInPlace fifo(path);
        QVERIFY(fifo.isValid());
        int number = 0;
        QString text;
        // These start at values the checks reject, so calls that never ran cannot pass.
        bool written = true;
        // Opening a FIFO to read blocks until a writer opens it, so the three calls run under a
        // 3000 ms limit, and the message says what hung.
        QVERIFY2(fifo.returnsWithin(3000,
                                    [&] {
                                        number = Settings::readInt(path, "Com", "baudRate", 921600);
                                        text = Settings::readString(path, "Server", "GUID", "none");
                                        written = Settings::writeValue(path, "Com", "baudRate", 1);
                                    }),
                 "blocked on the FIFO");
        QCOMPARE(number, 921600);
        QCOMPARE(text, QString("none"));
        QVERIFY(!written);
        // The writer must not have replaced the FIFO with a regular file.
        QVERIFY(fifo.stillThere());
    }

    // A disk that takes fewer bytes than the new file (the language, the baud
    // rate, the GUID the server hands out): the write is refused with a debug
    // line, the old file stays byte for byte and nothing is left beside it.
    // Once there is room the same write goes through.
    void fullDiskKeepsTheOldFile_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("old");
        QTest::addColumn<QString>("group");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        const QByteArray config = "[Sensitivity]\nisChinese=0\nxAxisUpper=150\n[Com]\n"
                                  "baudRate=921600\n";
        QTest::newRow("config.ini, language") << "config.ini" << config << "Sensitivity"
                                              << "isChinese"
                                              << "1";
        QTest::newRow("config.ini, baud rate") << "config.ini" << config << "Com"
                                               << "baudRate"
                                               << "115200";
        QTest::newRow("logs/server.ini, GUID")
            << "logs/server.ini"
            << QByteArray("[Server]\nGUID=5f0c2e9a-71b4-4d3e-9a6c-2b8e4f1d7c30\n") << "Server"
            << "GUID"
            << "0b1d2f3e-4a5b-4c6d-8e7f-9a0b1c2d3e4f";
    }
    void fullDiskKeepsTheOldFile()
    {
        QFETCH(QString, path);
        QFETCH(QByteArray, old);
        QFETCH(QString, group);
        QFETCH(QString, key);
        QFETCH(QString, value);
        const QString folder = QFileInfo(path).path();
        QVERIFY(QDir().mkpath(folder));
        writeAll(path, old);
        // Taken before the write, including hidden entries, so that any file left beside the old
        // one shows up in the comparison.
        const QStringList before = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden);

        DebugLines debug;
        bool written = true;
        {
            // The limit is half the old file's size and lives only in this block, so it is lifted
            // before the checks and before the retry.
            FileSizeLimit full(old.size() / 2);
            QVERIFY(full.ok());
            written = Settings::writeValue(path, group, key, value);
        }
        QVERIFY(!written);
        QCOMPARE(readAll(path), old);
        QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden), before);
        // For example, "settings: Com/baudRate not written to config.ini - ", followed by a
        // reason.
        QCOMPARE(debug.countStarting(
                     QString("settings: %1 not written to %2 - ").arg(keyPath(group, key), path)),
                 1);

        // With the limit gone, the same call must succeed.
        QVERIFY(Settings::writeValue(path, group, key, value));
        QCOMPARE(Settings::readString(path, group, key, QString()), value);
        // config.ini and logs/server.ini are reused by other rows and by fifoInPlaceOfTheFile, so
        // the file is removed.
        QFile::remove(path);
    }

    void valuesThatCannotBeRead_data()
    {
        // -1 is the fallback passed to both readers, so each row expects -1 wherever its value
        // cannot be read.
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<int>("asInt");
        QTest::addColumn<double>("asDouble");
        QTest::newRow("plain") << QByteArray("42") << 42 << 42.0;
        QTest::newRow("quoted") << QByteArray("\"42\"") << 42 << 42.0;
        // 2147483648 is one above the int range, so readInt gives the default while readDouble
        // gives the exact number.
        QTest::newRow("above int") << QByteArray("2147483648") << -1 << 2147483648.0;
        QTest::newRow("wraps to 1") << QByteArray("4294967297") << -1 << 4294967297.0;
        QTest::newRow("fraction") << QByteArray("1.5") << -1 << 1.5;
        // Non-finite values give the double default, matching the isfinite check in readsAsQtDoes.
        QTest::newRow("nan") << QByteArray("nan") << -1 << -1.0;
        QTest::newRow("inf") << QByteArray("-inf") << -1 << -1.0;
        QTest::newRow("empty") << QByteArray("") << -1 << -1.0;
        QTest::newRow("serialised") << QByteArray("@Variant(\\0\\0\\0\\x2)") << -1 << -1.0;
    }
    void valuesThatCannotBeRead()
    {
        QFETCH(QByteArray, value);
        QFETCH(int, asInt);
        QFETCH(double, asDouble);
        // A file per row: QSettings keeps a parsed file until its size or time changes.
        const QString path = QString("row-%1.ini").arg(QTest::currentDataTag());
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[G]\nk=" + value + "\n");
        file.close();
        QCOMPARE(Settings::readInt(path, "G", "k", -1), asInt);
        QCOMPARE(Settings::readDouble(path, "G", "k", -1.0), asDouble);
    }

    void textsWithAnAt()
    {
        QFile file("plain.ini");
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[Server]\nGPSCom=@@Com4\nGUID=@ByteArray(abc)\n");
        file.close();
        // "@@" is read as one '@'.
        QCOMPARE(Settings::readString("plain.ini", "Server", "GPSCom", "x"), QString("@Com4"));
        // A serialised value gives the default.
        QCOMPARE(Settings::readString("plain.ini", "Server", "GUID", "x"), QString("x"));
        // missing.ini is never created, so the default comes back.
        QCOMPARE(Settings::readString("missing.ini", "Server", "GUID", "x"), QString("x"));
    }
};

// The meta-object code for TestSettings, a Q_OBJECT class declared in this .cpp, lives in
// tst_settings.moc, so that file is included at the end.
MAG_TEST_MAIN_CORE(TestSettings)
#include "tst_settings.moc"
