// The recorder: time stamps, server batches, rolls, the countdown, the clean-up,
// write failures and the event log.

#include "app/Logger.h"
#include "app/SharedState.h"
#include "services/RecordingFormat.h"
#include "tests/support/DebugLines.h"
#include "tests/support/FifoInPlace.h"
#include "tests/support/FileFaults.h"
#include "tests/support/RecorderFixture.h"
#include "tests/support/SampleBatches.h"
#include "tests/support/TestMain.h"

#include <QRandomGenerator>
#include <QRegularExpression>

#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>

using namespace RecorderTest;

namespace {
// Date prefix joined to each Call's arrival, so utc() gets a full date-time and every stamping row
// falls on the same UTC day.
const QString Day = QStringLiteral("2025-01-01 ");

// One r.batch call in a stamping row: count values taken from a running ramp at rate Hz, arriving
// at Day plus arrival, after the event chosen for it. Event 1 re-syncs the recording on the same
// path, event 2 raises the shared resync flag.
struct Call
{
    // Values in this call, not in a whole batch: two calls of 500 at 1000 Hz fill one batch.
    int count;
    int rate;
    QString arrival; // "HH:mm:ss.zzz" on 2025-01-01
    int event;       // before the call: 0 none, 1 a recording starts, 2 a transport request
};

// Reads the Logger's current file whole and splits it into non-empty lines; a file that cannot be
// opened gives an empty list. Callers take its size first and mid() after, so only the lines
// written during the test are looked at.
QStringList loggerLines()
{
    QFile file(Logger::instance()->currentFilePath());
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
}

// Formats a stamp as the file would. The flag is true for any rate but 1, so at 20 and 1000 Hz the
// text carries milliseconds, as the firstTimes entries do.
QString timeOf(qint64 ms, int rate)
{
    return RecordingFormat::timeText(ms, rate != 1);
}

// Values of the server batches, as the file writes them.
QVector<QByteArray> asRowTexts(const QList<QList<QVariant>>& batches)
{
    // Flattens argument 1 of each sig_SendServerData emission, in emission order, into 'g'/10
    // texts like the file's value column, so file row i can be matched with the i-th value sent.
    // It is called with a QSignalSpy, which is such a list.
    QVector<QByteArray> texts;
    for (const auto& batch : batches)
        for (double v : batch.at(1).value<QVector<double>>())
            texts << QByteArray::number(v, 'g', 10);
    return texts;
}

} // namespace

// Lets QTest data columns hold Call and QVector<Call>.
Q_DECLARE_METATYPE(Call)
Q_DECLARE_METATYPE(QVector<Call>)

class TestSaveFileThread : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void stamping_data();
    void stamping();
    void serverBatchOnEveryFullBatch_data();
    void serverBatchOnEveryFullBatch();
    void ratesWithoutAWholeStep_data();
    void ratesWithoutAWholeStep();
    void countdown_data();
    void countdown();
    void rollsSplitAtTheBoundary_data();
    void rollsSplitAtTheBoundary();
    void namesAndRows();
    void cleanupAfter120Days();
    void writeFailure_data();
    void writeFailure();
    void heldRowsAreCapped();
    void eventLog();
    void eventAndTestFilesArePlainFilesOnly_data();
    void eventAndTestFilesArePlainFilesOnly();
    void testRowsRefusedByAFullDiskAreTold();
};

// TZ "CST-8" is the POSIX form of UTC+8; tzset() makes the C library read it again, so any local
// reading shifts times by eight hours and fails the UTC checks.
void TestSaveFileThread::initTestCase()
{
    // Eight hours east of UTC: local readings of UTC names and times would show.
    qputenv("TZ", "CST-8");
    tzset();
    // Lets QSignalSpy hold the QVector<double> argument of sig_SendServerData in a QVariant, read
    // back with value<QVector<double>>().
    qRegisterMetaType<QVector<double>>("QVector<double>");
}

void TestSaveFileThread::stamping_data()
{
    QTest::addColumn<QVector<Call>>("calls");
    // Each entry is compared with the stamp of one server batch and with the file row that opens
    // that batch.
    QTest::addColumn<QStringList>("firstTimes"); // first row of every written batch
    QTest::addColumn<int>("rows");

    // The clock's own rules are tst_recordingclock's; these rows are about what
    // reaches it: the gathering of batches, a recording start, the transport's flag.
    QTest::newRow("two halves make one batch")
        << QVector<Call>{{500, 1000, "10:00:00.000", 0}, {500, 1000, "10:00:00.500", 0}}
        << QStringList{"10:00:00.000"} << 1000;
    // 600 values at 1000 Hz, then 20 at 20 Hz: the 600 never make a batch and are not written. The
    // 20 Hz batch is stamped 10:00:00.600, 600 steps of 1 ms past the start, not at its
    // 10:00:01.000 arrival.
    QTest::newRow("a rate change drops the leftover")
        << QVector<Call>{{600, 1000, "10:00:00.000", 0}, {20, 20, "10:00:01.000", 0}}
        << QStringList{"10:00:00.600"} << 20;
    // 1500 values in one call are dropped whole, yet the clock still moves on by them: the next
    // batch, arriving at 10:00:01.000, is stamped 10:00:01.500.
    QTest::newRow("more than one second at once is dropped")
        << QVector<Call>{{1500, 1000, "10:00:00.000", 0}, {1000, 1000, "10:00:01.000", 0}}
        << QStringList{"10:00:01.500"} << 1000;
    // A re-sync on the same path two and a half hours later stamps the batch at its own arrival.
    // Both batches land in the one file named from path, so the file holds 2000 rows.
    QTest::newRow("a recording start past the hour keeps its own file")
        << QVector<Call>{{1000, 1000, "10:00:00.000", 0}, {1000, 1000, "12:30:00.000", 1}}
        << QStringList{"10:00:00.000", "12:30:00.000"} << 2000;
    // Without event 2 the second batch would follow on from the first; the flag moves it to its
    // 10:00:09.000 arrival.
    QTest::newRow("a transport request after a pause moves the clock")
        << QVector<Call>{{1000, 1000, "10:00:00.000", 0}, {1000, 1000, "10:00:09.000", 2}}
        << QStringList{"10:00:00.000", "10:00:09.000"} << 2000;
}

void TestSaveFileThread::stamping()
{
    QFETCH(QVector<Call>, calls);
    QFETCH(QStringList, firstTimes);
    QFETCH(int, rows);

    const QString folder = QDir::currentPath() + "/stamping/" + QTest::currentDataTag();
    QVERIFY(QDir().mkpath(folder));
    const QString path = folder + "/20250101_000000.CSV";
    Recorder r;
    QSignalSpy server(&r.recorder, &SaveFileThread::sig_SendServerData);
    r.sync(true, 0, path);
    // Running ramp start, so each value in the test is distinct and file rows can be matched with
    // values sent.
    double next = 1000;
    for (const Call& call : calls) {
        if (call.event == 1)
            r.sync(true, 0, path);
        if (call.event == 2)
            SharedState::instance().setResyncTime(true);
        r.batch(ramp(next, call.count), call.rate, utc(Day + call.arrival));
        next += call.count;
    }
    // The recorder clears the flag once it has used it.
    QVERIFY(!SharedState::instance().resyncTime());

    const int rate = calls.last().rate;
    QCOMPARE(server.count(), firstTimes.size());
    bool wellFormed = false;
    // The file name is derived from path and rate, e.g. 20250101_000000_MZ_1000Hz.CSV.
    const QVector<Row> written = readRows(RecordingFormat::mzFileName(path, rate), &wellFormed);
    QVERIFY(wellFormed);
    QCOMPARE(written.size(), rows);
    const QVector<QByteArray> values = asRowTexts(server);
    QCOMPARE(values.size(), rows);
    // Every batch holds exactly rate rows, so row i*rate of the file is the first row of batch i.
    // Argument 3 is the step in ms, 1000/rate: 50 at 20 Hz.
    for (int i = 0; i < firstTimes.size(); ++i) {
        const QList<QVariant>& batch = server.at(i);
        QCOMPARE(timeOf(batch.at(0).toLongLong(), rate), firstTimes[i]);
        QCOMPARE(batch.at(2).toInt(), rate);
        QCOMPARE(batch.at(3).toInt(), 1000 / rate);
        QCOMPARE(QString(written[i * rate].time), firstTimes[i]);
    }
    // msOfDay reads the 12 characters "HH:mm:ss.zzz". The increase check also spans batch borders;
    // the exact step check only applies inside a batch, where i % rate is not 0.
    for (int i = 0; i < rows; ++i) {
        QCOMPARE(written[i].value, values[i]);
        if (i > 0 && rate > 1) // each row one step after the one before, inside a batch
            QVERIFY(msOfDay(written[i].time.constData(), 12) >
                    msOfDay(written[i - 1].time.constData(), 12));
        if (i % rate != 0)
            QCOMPARE(msOfDay(written[i].time.constData(), 12) -
                         msOfDay(written[i - 1].time.constData(), 12),
                     qint64(1000 / rate));
    }
}

void TestSaveFileThread::serverBatchOnEveryFullBatch_data()
{
    QTest::addColumn<int>("rate");
    // Step in ms sent as the fourth signal argument: 1000/rate.
    QTest::addColumn<int>("interval");
    QTest::newRow("1 Hz") << 1 << 1000;
    QTest::newRow("20 Hz") << 20 << 50;
    QTest::newRow("500 Hz") << 500 << 2;
    QTest::newRow("1000 Hz") << 1000 << 1;
}

void TestSaveFileThread::serverBatchOnEveryFullBatch()
{
    QFETCH(int, rate);
    QFETCH(int, interval);
    const QString folder = QDir::currentPath() + "/server/" + QString::number(rate);
    QVERIFY(QDir().mkpath(folder));
    Recorder r;
    QSignalSpy server(&r.recorder, &SaveFileThread::sig_SendServerData);
    // The odd 125 ms shows the server stamp keeps the first call's arrival exactly, including its
    // sub-second part.
    const QDateTime t0 = utc("2025-01-01 09:00:00.125");

    // Not recording: a batch in two calls, then a whole one.
    const int half = qMax(1, rate / 2);
    r.batch(ramp(0, half), rate, t0);
    if (half < rate) {
        // Nothing is sent until a batch is full.
        QCOMPARE(server.count(), 0);
        r.batch(ramp(half, rate - half), rate, t0.addMSecs(500));
    }
    QCOMPARE(server.count(), 1);
    r.batch(ramp(rate, rate), rate, t0.addMSecs(1000));
    // Recording, then stopped again: the batches go on all the same.
    r.sync(true, 0, folder + "/20250101_090000.CSV");
    r.batch(ramp(2 * rate, rate), rate, t0.addMSecs(2000));
    r.sync(false, 0, folder + "/20250101_090000.CSV");
    r.batch(ramp(3 * rate, rate), rate, t0.addMSecs(3000));

    // Stamps step by exactly 1000 ms from t0, the arrival of each batch's first call.
    QCOMPARE(server.count(), 4);
    for (int i = 0; i < server.count(); ++i) {
        const QList<QVariant>& batch = server.at(i);
        QCOMPARE(batch.at(0).toLongLong(), t0.toMSecsSinceEpoch() + 1000 * i);
        QCOMPARE(batch.at(1).value<QVector<double>>(), ramp(i * rate, rate));
        QCOMPARE(batch.at(2).toInt(), rate);
        QCOMPARE(batch.at(3).toInt(), interval);
    }
    // Only the batch while recording went to the file.
    QCOMPARE(QDir(folder).entryList(QDir::Files).size(), 1);
    QCOMPARE(readRows(RecordingFormat::mzFileName(folder + "/20250101_090000.CSV", rate)).size(),
             rate);
}

// The save page never sends them; a batch of such a rate is neither sent nor written.
void TestSaveFileThread::ratesWithoutAWholeStep_data()
{
    // At 0 Hz the step 1000/rate cannot be computed; at 1001 Hz it would come to 0 ms.
    QTest::addColumn<int>("rate");
    QTest::newRow("0 Hz") << 0;
    QTest::newRow("1001 Hz") << 1001;
}

void TestSaveFileThread::ratesWithoutAWholeStep()
{
    QFETCH(int, rate);
    const QString folder = QDir::currentPath() + "/nostep/" + QTest::currentDataTag();
    QVERIFY(QDir().mkpath(folder));
    Recorder r;
    QSignalSpy server(&r.recorder, &SaveFileThread::sig_SendServerData);
    r.sync(true, 0, folder + "/20250101_090000.CSV");
    // qMax gives the 0 Hz row one value to pass. Even while recording, no signal is sent and no
    // file is made.
    r.batch(ramp(0, qMax(1, rate)), rate, utc("2025-01-01 09:00:00.125"));
    QCOMPARE(server.count(), 0);
    QVERIFY(QDir(folder).entryList(QDir::Files).isEmpty());
}

void TestSaveFileThread::countdown_data()
{
    QTest::addColumn<int>("interval");
    // Counted in whole batches.
    QTest::addColumn<int>("finishedAfter"); // batch count; 0: never
    QTest::newRow("3 ends after the third batch") << 3 << 3;
    QTest::newRow("1 ends after the first batch") << 1 << 1;
    QTest::newRow("0 never ends") << 0 << 0;
    QTest::newRow("negative never ends") << -2 << 0;
}

void TestSaveFileThread::countdown()
{
    QFETCH(int, interval);
    QFETCH(int, finishedAfter);
    const QString folder = QDir::currentPath() + "/countdown/" + QTest::currentDataTag();
    QVERIFY(QDir().mkpath(folder));
    const QString path = folder + "/20250101_100000.CSV";
    Recorder r;
    QSignalSpy finished(&r.recorder, &SaveFileThread::sig_saveFinished);
    // The second argument is the batch count after which sig_saveFinished comes; 0 or a negative
    // count never ends the recording.
    r.sync(true, interval, path);
    const QDateTime t0 = utc("2025-01-01 10:00:00.000");
    for (int i = 0; i < 6; ++i) {
        // Two calls a batch: only whole batches count.
        r.batch(ramp(20 * i, 10), 20, t0.addMSecs(1000 * i));
        r.batch(ramp(20 * i + 10, 10), 20, t0.addMSecs(1000 * i + 500));
        // The signal comes on the batch that completes finishedAfter, not on a half batch, and
        // only once, however many batches follow.
        QCOMPARE(finished.count(), finishedAfter > 0 && i + 1 >= finishedAfter ? 1 : 0);
    }
    // Once finished, no more rows go to the file: 3 batches give 60 rows at 20 Hz; with no end,
    // all 6 give 120.
    const int written = finishedAfter > 0 ? finishedAfter : 6;
    QCOMPARE(readRows(RecordingFormat::mzFileName(path, 20)).size(), 20 * written);
}

void TestSaveFileThread::rollsSplitAtTheBoundary_data()
{
    QTest::addColumn<int>("rate");
    QTest::addColumn<QString>("start");
    QTest::addColumn<int>("seconds");
    QTest::addColumn<QString>("boundary");
    QTest::addColumn<QString>("secondFile");
    // Starts half an hour before 13:00 and runs an hour, so the rows split at 13:00 into a second
    // file named for that hour.
    QTest::newRow("one hour at 1000 Hz")
        << 1000 << "2025-01-01 12:30:00.250" << 3600 << "2025-01-01 13:00:00.000"
        << "20250101_130000_MZ_1000Hz.CSV";
    // Starts ten seconds before UTC midnight, so the second file carries the next UTC date. Under
    // the UTC+8 zone a local reading would name it differently.
    QTest::newRow("20 Hz across UTC midnight")
        << 20 << "2025-01-01 23:59:50.020" << 20 << "2025-01-02 00:00:00.000"
        << "20250102_000000_MZ_20Hz.CSV";
}

void TestSaveFileThread::rollsSplitAtTheBoundary()
{
    QFETCH(int, rate);
    QFETCH(QString, start);
    QFETCH(int, seconds);
    QFETCH(QString, boundary);
    QFETCH(QString, secondFile);

    const QString folder = QDir::currentPath() + "/rolls/" + QString::number(rate);
    QVERIFY(QDir().mkpath(folder));
    const QDateTime t0 = utc(start);
    // The first file's name comes from this path through mzFileName, e.g.
    // 20250101_123000_MZ_1000Hz.CSV.
    const QString path = folder + "/" + t0.toString("yyyyMMdd_hhmmss") + ".CSV";
    Recorder r;
    QSignalSpy told(&r.recorder, &SaveFileThread::sig_recordingFile);
    r.sync(true, 0, path);
    // Arrivals wander by up to a few hundred ms; a transport request in the
    // middle re-bases without a break.
    QRandomGenerator jitter(7);
    QVector<double> values(rate);
    for (int s = 0; s < seconds; ++s) {
        for (int i = 0; i < rate; ++i)
            values[i] = 50000.0 + (s * rate + i) * 1e-3;
        // One third of the way through, a transport request; the rows must still follow without a
        // break.
        if (s == seconds / 3)
            SharedState::instance().setResyncTime(true);
        // The first arrival carries no wander, so the first row is stamped t0 exactly.
        const int wander = s == 0 ? 0 : jitter.bounded(-200, 300);
        r.batch(values, rate, t0.addMSecs(1000LL * s + wander));
    }

    const QStringList files = QDir(folder).entryList(QDir::Files, QDir::Name);
    // Exactly two files, in name order: the start's and the boundary's.
    QCOMPARE(files,
             QStringList({RecordingFormat::mzFileName(path, rate).section('/', -1), secondFile}));
    // Each file is told of once, when its first rows are in.
    QStringList toldFiles;
    // Argument 0 of sig_recordingFile is the full path; only its last section is compared.
    for (const QList<QVariant>& call : told)
        toldFiles << call.at(0).toString().section('/', -1);
    QCOMPARE(toldFiles, files);
    // UTC midnight of the start day; each row's time of day is added to it.
    const qint64 dayStart = QDateTime(t0.date(), QTime(0, 0), Qt::UTC).toMSecsSinceEpoch();
    const qint64 boundaryMs = utc(boundary).toMSecsSinceEpoch();
    const qint64 step = 1000 / rate;
    // One step before t0, so the first row must equal t0.
    qint64 previous = t0.toMSecsSinceEpoch() - step;
    qint64 total = 0;
    for (int f = 0; f < files.size(); ++f) {
        bool wellFormed = false;
        const QVector<Row> rows = readRows(folder + "/" + files[f], &wellFormed);
        QVERIFY(wellFormed);
        QVERIFY(!rows.isEmpty());
        for (const Row& row : rows) {
            // Times of day are read back on the day they belong to.
            qint64 ms = dayStart + msOfDay(row.time.constData(), row.time.size());
            // A time more than half a day behind the row before has crossed midnight. At 20 Hz,
            // after 23:59:59.950 the reading 00:00:00.000 gives dayStart, which is 86399950 ms
            // behind, so a day is added and it lands exactly 50 ms later.
            while (ms <= previous - RecordingFormat::MsPerDay / 2)
                ms += RecordingFormat::MsPerDay;
            // Neither the jitter, the resync nor the roll may leave a gap or an overlap, within a
            // file or across the two.
            if (ms != previous + step)
                QFAIL(qPrintable(QString("row %1 (%2) is not one step after the one before")
                                     .arg(total)
                                     .arg(QString(row.time))));
            // Rows before the boundary belong to the first file only; rows at or after it belong
            // to the second.
            if ((f == 0) != (ms < boundaryMs))
                QFAIL(qPrintable(QString("row %1 is in the wrong file").arg(QString(row.time))));
            if (row.value != QByteArray::number(50000.0 + total * 1e-3, 'g', 10))
                QFAIL(qPrintable("row " + row.time + " has the value " + row.value));
            previous = ms;
            ++total;
        }
    }
    // No row was dropped: seconds × rate rows over both files.
    QCOMPARE(total, qint64(seconds) * rate);
}

void TestSaveFileThread::namesAndRows()
{
    using namespace RecordingFormat;
    // Only the file name's extension is replaced, in any case; the suffix _MZ_<rate>Hz.CSV always
    // ends in upper-case CSV, and a name with no extension simply gets the suffix.
    QCOMPARE(mzFileName("C:/data/20250101_120000.CSV", 1000),
             QString("C:/data/20250101_120000_MZ_1000Hz.CSV"));
    QCOMPARE(mzFileName("C:/run.csv.d/20250101_120000.csv", 20),
             QString("C:/run.csv.d/20250101_120000_MZ_20Hz.CSV"));
    QCOMPARE(mzFileName("x/notes", 1), QString("x/notes_MZ_1Hz.CSV"));

    // Values as printf's %.10g, times as UTC times of day.
    const double values[] = {50123.456789012, -0.000012345678901, 1e21, 0.1, 65535.0, -7.25e-300};
    const qint64 stamps[] = {0, 999, 86399999, 86400000 + 61001, 1735689600000LL, 1};
    QByteArray rows;
    appendMzRows(rows, 1000, stamps, values, 6);
    const QList<QByteArray> lines = rows.split('\n');
    // Six rows each end in '\n', so the split yields seven pieces, the last one empty.
    QCOMPARE(lines.size(), 7);
    const char* times[] = {"00:00:00.000", "00:00:00.999", "23:59:59.999",
                           "00:01:01.001", "00:00:00.000", "00:00:00.001"};
    for (int i = 0; i < 6; ++i) {
        char expected[64];
        // The expected row is built by C's own "%s,%.10g", so the value text must match printf
        // exactly.
        std::snprintf(expected, sizeof expected, "%s,%.10g", times[i], values[i]);
        QCOMPARE(lines[i], QByteArray(expected));
    }
    QByteArray oneHz;
    appendMzRows(oneHz, 1, stamps + 2, values, 1);
    // At 1 Hz the stamp 86399999 reads 23:59:59: milliseconds are left off and not rounded up.
    // %.10g turns 50123.456789012 into 50123.45679.
    QCOMPARE(oneHz, QByteArray("23:59:59,50123.45679\n"));

    // A folder whose name holds ".csv" keeps it.
    const QString folder = QDir::currentPath() + "/run.csv.d";
    QVERIFY(QDir().mkpath(folder));
    Recorder r;
    r.sync(true, 0, folder + "/20250101_120000.CSV");
    r.batch(ramp(0, 20), 20, utc("2025-01-01 12:00:01.000"));
    QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{"20250101_120000_MZ_20Hz.CSV"});
}

void TestSaveFileThread::cleanupAfter120Days()
{
    const QString folder = QDir::currentPath() + "/cleanup";
    QVERIFY(QDir().mkpath(folder));
    const QDateTime start = utc("2025-06-01 00:00:00.000");
    // Cleanup runs CleanupPeriodSecs after the start; files whose name stamp is older than
    // KeepSecs before that moment go.
    const QDateTime dayLater = start.addSecs(RecordingClock::CleanupPeriodSecs);
    const QDateTime cutoff = dayLater.addSecs(-SaveFileThread::KeepSecs);
    const auto name = [](const QDateTime& t, const QString& rest) {
        return t.toString("yyyyMMdd_hhmmss") + rest;
    };
    // Matching ignores case, as the lower-case mz, hz and csv name shows; the last name is an hour
    // past the age limit.
    const QStringList removed = {"20240101_000000_MZ_1000Hz.CSV", "20240101_000000_mz_20hz.csv",
                                 name(cutoff.addSecs(-3600), "_MZ_20Hz.CSV")};
    // The last one is only an hour short of 120 days, read as UTC.
    const QStringList kept = {"notes.CSV", "20240101_000000.txt", "2024010_000000_MZ_1Hz.CSV",
                              name(cutoff.addSecs(3600), "_MZ_1000Hz.CSV")};
    for (const QString& file : removed + kept) {
        QFile f(folder + "/" + file);
        // Opening for writing creates an empty file with that name.
        QVERIFY(f.open(QIODevice::WriteOnly));
    }

    Recorder r;
    r.sync(true, 0, folder + "/" + name(start, ".CSV"));
    r.batch(ramp(0, 20), 20, start);
    // Not yet a day; the clock follows the late arrival into the next day's file.
    const QDateTime nextDay = dayLater.addSecs(-1);
    // One second short of the period, nothing is removed: every file is still there, plus the mz
    // files for the start and for this late arrival.
    r.batch(ramp(0, 20), 20, nextDay);
    QCOMPARE(QDir(folder).entryList(QDir::Files).size(), removed.size() + kept.size() + 2);
    // This batch reaches the period and runs the cleanup; its rows land in one of the two
    // recording files taken out below.
    r.batch(ramp(0, 20), 20, dayLater);
    QStringList left = QDir(folder).entryList(QDir::Files);
    left.removeAll(RecordingFormat::mzFileName(name(start, ".CSV"), 20));
    left.removeAll(RecordingFormat::mzFileName(name(nextDay, ".CSV"), 20));
    QStringList expected = kept;
    // entryList order is not part of the contract here, so both lists are sorted before comparing.
    left.sort();
    expected.sort();
    QCOMPARE(left, expected);
}

void TestSaveFileThread::writeFailure_data()
{
    QTest::addColumn<QString>("fault");
    // "stop" ends the recording during the fault, "timed" gives the recording a countdown of 4
    // batches, and an empty end lets the fault clear.
    QTest::addColumn<QString>("end"); // while failing: "stop", "timed", or none
    QTest::newRow("read-only folder") << "read-only"
                                      << "";
    QTest::newRow("folder removed mid-recording") << "removed"
                                                  << "";
    QTest::newRow("disk full") << "full"
                               << "";
    QTest::newRow("folder removed, then stopped") << "removed"
                                                  << "stop";
    QTest::newRow("disk full, then the timed end") << "full"
                                                   << "timed";
}

void TestSaveFileThread::writeFailure()
{
    QFETCH(QString, fault);
    QFETCH(QString, end);
    const QString folder = QDir::currentPath() + "/failure/" + QTest::currentDataTag();
    QVERIFY(QDir().mkpath(folder));
    const QString path = folder + "/20250101_100000.CSV";
    const QString file = RecordingFormat::mzFileName(path, 1000);
    const QDateTime t0 = utc("2025-01-01 10:00:00.000");
    const int logBefore = loggerLines().size();

    Recorder r;
    QSignalSpy failed(&r.recorder, &SaveFileThread::sig_saveFailed);
    r.sync(true, end == "timed" ? 4 : 0, path);
    // Faults that must be in place before the file exists start before the first batch; the others
    // start after the first second is on disk.
    WriteFault writeFault(fault, folder, file);
    if (writeFault.beforeFirstRows())
        QVERIFY(writeFault.start());
    r.batch(ramp(0, 1000), 1000, t0);
    if (!writeFault.beforeFirstRows())
        QVERIFY(writeFault.start());
    for (int s = 1; s <= 3; ++s)
        r.batch(ramp(1000 * s, 1000), 1000, t0.addSecs(s));

    // One report for the spell, and no half row in what is there.
    QCOMPARE(failed.count(), 1);
    QCOMPARE(failed.at(0).at(0).toString(), file);
    QStringList spell = loggerLines().mid(logBefore);
    // A timed end brings a second log line, since the countdown of 4 runs out on the third failing
    // second.
    QCOMPARE(spell.size(), end == "timed" ? 2 : 1); // the timed end came with the third
    QVERIFY2(spell[0].contains("Failed to"), qPrintable(spell[0]));
    bool wellFormed = false;
    // A full disk keeps exactly the 1000 rows written before it, with no part of a row. A
    // read-only folder never made the file, and a removed folder took it along, hence wellFormed
    // or no file.
    QCOMPARE(readRows(file, &wellFormed).size(),
             fault == "read-only" || fault == "removed" ? 0 : 1000);
    QVERIFY(wellFormed || !QFileInfo::exists(file));

    // A read-only folder refuses the first second already.
    const int failures = fault == "read-only" ? 4 : 3;
    if (!end.isEmpty()) {
        if (end == "stop")
            r.sync(false, 0, path); // one last try
        spell = loggerLines().mid(logBefore);
        QCOMPARE(spell.size(), 2);
        QVERIFY2(spell[1].contains(
                     QString("after %1 failed writes, 3000 rows not written").arg(failures + 1)),
                 qPrintable(spell[1]));
        // Nothing is held any more.
        QVERIFY(writeFault.end());
        r.batch(ramp(4000, 1000), 1000, t0.addSecs(4));
        // With the recording over, the batch after the fault writes nothing, so the file keeps
        // what it had: 1000 rows, or none with the folder gone.
        QCOMPARE(readRows(file).size(), fault == "removed" ? 0 : 1000);
        return;
    }

    // The fault goes away: the held rows and the new batch land in order.
    QVERIFY(writeFault.end());
    r.batch(ramp(4000, 1000), 1000, t0.addSecs(4));
    // A recovered spell raises no second failure.
    QCOMPARE(failed.count(), 1);
    const QVector<Row> rows = readRows(file, &wellFormed);
    QVERIFY(wellFormed);
    const int first = fault == "removed" ? 1000 : 0; // the first second went with its folder
    QCOMPARE(rows.size(), 5000 - first);
    // ramp values are whole numbers, so row i holds the text of first + i.
    for (int i = 0; i < rows.size(); ++i)
        QCOMPARE(rows[i].value, QByteArray::number(first + i));
    spell = loggerLines().mid(logBefore);
    QCOMPARE(spell.size(), 2);
    // The second line closes the spell, counting failures and no lost rows.
    QVERIFY2(spell[1].contains(QString("after %1 failed writes, 0 rows lost").arg(failures)),
             qPrintable(spell[1]));
}

// A file that keeps failing for longer than the held rows may cover: the oldest
// rows go, the newest land in order once the file can be written, and the log
// counts what was lost.
void TestSaveFileThread::heldRowsAreCapped()
{
    const QString folder = QDir::currentPath() + "/failure/capped";
    QVERIFY(QDir().mkpath(folder));
    const QString path = folder + "/20250101_100000.CSV";
    const QString file = RecordingFormat::mzFileName(path, 1000);
    const QDateTime t0 = utc("2025-01-01 10:00:00.000");
    const int logBefore = loggerLines().size();

    Recorder r;
    r.sync(true, 0, path);
    ReadOnlyFolder readOnly(folder);
    QVERIFY(readOnly.ok());
    // About 21 bytes a row: 2000 s at 1000 Hz are well beyond the cap.
    const int seconds = 2000;
    for (int s = 0; s < seconds; ++s)
        r.batch(ramp(1000.0 * s, 1000), 1000, t0.addSecs(s));
    readOnly.release();
    r.batch(ramp(1000.0 * seconds, 1000), 1000, t0.addSecs(seconds));

    bool wellFormed = false;
    const QVector<Row> rows = readRows(file, &wellFormed);
    QVERIFY(wellFormed);
    qint64 bytes = 0;
    for (const Row& row : rows)
        bytes += row.time.size() + row.value.size() + 2;
    // At most the cap plus about one 1000-row batch of slack.
    QVERIFY2(bytes <= RowAppender::MaxHeldBytes + 25000,
             qPrintable(QString("%1 bytes were held").arg(bytes)));
    // The lower side: the cap must not drop far more than it needs to.
    QVERIFY2(rows.size() > 1000000, qPrintable(QString("only %1 rows kept").arg(rows.size())));
    // The newest rows, without a gap, up to the batch that found the file writable.
    const qint64 total = qint64(seconds + 1) * 1000;
    // Values run from 0 to total - 1 and the newest are kept, so the count of lost rows equals the
    // value of the first kept row.
    const qint64 first = total - rows.size();
    // Checks every 997th row, to keep the loop over more than a million rows short.
    for (int i = 0; i < rows.size(); i += 997)
        QCOMPARE(rows[i].value, QByteArray::number(first + i));
    QCOMPARE(rows.last().value, QByteArray::number(total - 1));
    const QStringList spell = loggerLines().mid(logBefore);
    QCOMPARE(spell.size(), 2);
    QVERIFY2(spell[1].contains(QString("%1 rows lost").arg(first)), qPrintable(spell[1]));
}

void TestSaveFileThread::eventLog()
{
    // Removing logs lets the day's event file start empty.
    QVERIFY(!QDir("logs").exists() || QDir("logs").removeRecursively());
    Recorder r;
    // 20:00 UTC is 04:00 of the next local day, eight hours east.
    const qint64 t = utc("2025-01-01 20:00:00.000").toSecsSinceEpoch();
    r.event(t, QStringLiteral("灯状态 4"));
    r.event(t + 59, QStringLiteral("second event"));
    QFile file("logs/MZ_Crash_2025_01_02.dmp");
    QVERIFY(file.open(QIODevice::ReadOnly | QIODevice::Text));
    QCOMPARE(QString::fromUtf8(file.readAll()),
             QString("04:00:00  灯状态 4\n04:00:59  second event\n"));
}

// A FIFO in place of the day's event log or of the test file would block the
// recorder, a link to /dev/full would lose the event without a word: neither is
// opened, the debug output says why, and the name stays as it was.
void TestSaveFileThread::eventAndTestFilesArePlainFilesOnly_data()
{
    QTest::addColumn<QString>("file");   // "event" or "test"
    QTest::addColumn<QString>("holder"); // "fifo", or the device a link leads to
    QTest::newRow("event log, FIFO") << "event"
                                     << "fifo";
    QTest::newRow("event log, link to /dev/full") << "event"
                                                  << "/dev/full";
    QTest::newRow("test file, FIFO") << "test"
                                     << "fifo";
}

void TestSaveFileThread::eventAndTestFilesArePlainFilesOnly()
{
    QFETCH(QString, file);
    QFETCH(QString, holder);
    Recorder r;
    QString path;
    std::function<void()> write;
    if (file == "event") {
        const qint64 t = utc("2025-03-01 12:00:00.000").toSecsSinceEpoch();
        QVERIFY(QDir().mkpath("logs"));
        // The event log is named by the local date of the event.
        path = "logs/MZ_Crash_" +
               QDateTime::fromSecsSinceEpoch(t, Qt::LocalTime).toString("yyyy_MM_dd") + ".dmp";
        write = [&r, t] { r.event(t, QStringLiteral("event")); };
    } else {
        QVERIFY(QDir().mkpath("file"));
        write = [&r] {
            // BlockingQueuedConnection runs the slot on the recorder's thread and waits for it to
            // return; nine values make a B9 file.
            QMetaObject::invokeMethod(
                &r.recorder, [&r] { r.recorder.slot_saveVectorB9orB12CSV(QVector<double>(9, 1)); },
                Qt::BlockingQueuedConnection);
        };
        write(); // the first call names the file
        const QStringList made = QDir("file").entryList({"B9*.CSV"}, QDir::Files);
        QCOMPARE(made.size(), 1);
        path = "file/" + made.first();
    }
    // Frees the name so HeldName can put a FIFO or a link there.
    QFile::remove(path);
    HeldName held(path, holder);
    QVERIFY(held.isValid());

    DebugLines debug;
    // A bound of 3000 ms, so an open that blocks on a FIFO fails the test instead of hanging it.
    QVERIFY2(held.returnsWithin(3000, write), "blocked on the FIFO");
    // Exactly one debug line about it: the write was refused once and not retried.
    QCOMPARE(debug.count("not a plain file"), 1);
    QVERIFY(held.stillThere());
    // A link is removed afterwards; the FIFO case is left to HeldName.
    if (!held.isFifo())
        QVERIFY(QFile::remove(path));
}

// Rows of the test file that a full disk refuses are said to be lost.
void TestSaveFileThread::testRowsRefusedByAFullDiskAreTold()
{
    Recorder r;
    QVERIFY(QDir().mkpath("file"));
    const auto write = [&r] {
        QMetaObject::invokeMethod(
            &r.recorder, [&r] { r.recorder.slot_saveVectorB9orB12CSV(QVector<double>(9, 1)); },
            Qt::BlockingQueuedConnection);
    };
    write(); // the first call names the file
    const QStringList made = QDir("file").entryList({"B9*.CSV"}, QDir::Files);
    QCOMPARE(made.size(), 1);
    const qint64 size = QFileInfo("file/" + made.first()).size();
    QVERIFY(size > 0);

    DebugLines debug;
    {
        // Within this block the file may grow by only ten bytes beyond its present size, so the
        // second write of the test rows is refused.
        FileSizeLimit full(size + 10);
        QVERIFY(full.ok());
        write();
    }
    // The refusal is reported once in the debug output.
    QCOMPARE(debug.count("B9 test rows not written"), 1);
    QVERIFY(QFile::remove("file/" + made.first()));
}

MAG_TEST_MAIN_CORE(TestSaveFileThread)
#include "tst_savefilethread.moc"
