// The replay worker on its own, and the start-up with "isMockData" 1 through the
// real hub and main window.

#include "app/AppManager.h"
#include "app/ParamManager.h"
#include "device/MockDataThread.h"
#include "tests/support/DebugLines.h"
#include "tests/support/FifoInPlace.h"
#include "tests/support/FileFaults.h"
#include "tests/support/SampleBatches.h"
#include "tests/support/TestMain.h"
#include "ui/MainWindow.h"

#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMutex>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <memory>

namespace {
// The exact text that errorOccurred carries when a start finds no loaded values. startWithoutData
// compares it as it is, and startUp compares it with an "Error: " prefix in the debug output.
const QString NoData = QStringLiteral("没有数据可发送，请先加载CSV文件");
// The exact text setPointsPerSend emits for a count of zero or below, trailing space included. The
// QStringList comparison in pointsPerSend is exact, so nothing may follow it.
const QString BadCount = QStringLiteral("每次发送点数必须大于0，保持原值 ");

// The file is truncated first, so a shorter content never keeps the tail of a longer earlier file.
// A failed open marks the test failed, but QVERIFY only returns from this helper, so the caller
// runs on.
void writeFile(const QString& name, const QByteArray& content)
{
    QFile file(name);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

// Writes one "index,value" line per value. Seventeen significant digits make every double read
// back unchanged, e.g. {1.5} gives "0,1.5\n".
QByteArray csvOf(const QVector<double>& values)
{
    QByteArray text;
    for (int i = 0; i < values.size(); ++i)
        text += QByteArray::number(i) + ',' + QByteArray::number(values[i], 'g', 17) + '\n';
    return text;
}

// A worker whose batches and errors are recorded as they are emitted, in the
// worker's thread (QSignalSpy is not safe across threads), with the emission time.
struct Replay
{
    // Declared first, so by default it would be destroyed last, after the lists and mutex its
    // emissions use; ~Replay therefore resets it explicitly.
    std::unique_ptr<MockDataThread> worker = std::make_unique<MockDataThread>();
    // The receiver of both connections. It lives in the test thread, but the direct connections
    // run the lambdas in the worker's thread regardless.
    QObject context;
    // Guards the three lists, which the worker's thread appends to while the test thread reads
    // them. It is mutable so the const readers can lock it.
    mutable QMutex mutex;
    QList<QVector<double>> batchList;
    QList<qint64> timeList;
    QStringList errorList;
    QElapsedTimer clock;

    Replay()
    {
        clock.start();
        // A direct connection stamps each batch with clock.elapsed() when it is emitted, not when
        // the test thread's event loop later gets to it.
        QObject::connect(
            worker.get(), &MockDataThread::dataSent, &context,
            [this](const QVector<double>& batch) {
                QMutexLocker lock(&mutex);
                batchList << batch;
                timeList << clock.elapsed();
            },
            Qt::DirectConnection);
        QObject::connect(
            worker.get(), &MockDataThread::errorOccurred, &context,
            [this](const QString& message) {
                QMutexLocker lock(&mutex);
                errorList << message;
            },
            Qt::DirectConnection);
    }
    // Once the worker is gone, nothing can emit into lists or a mutex that are being destroyed.
    ~Replay() { worker.reset(); } // stopped before the records go

    // Each reader returns a copy taken under the lock, so the test walks a snapshot while the
    // worker keeps appending.
    QList<QVector<double>> batches() const
    {
        QMutexLocker lock(&mutex);
        return batchList;
    }
    QList<qint64> times() const
    {
        QMutexLocker lock(&mutex);
        return timeList;
    }
    QStringList errors() const
    {
        QMutexLocker lock(&mutex);
        return errorList;
    }
    int count() const
    {
        QMutexLocker lock(&mutex);
        return batchList.size();
    }
    bool load(const QVector<double>& values)
    {
        writeFile("mock.csv", csvOf(values));
        return worker->loadCsv("mock.csv");
    }
    // Returns once everything queued to the worker so far has run.
    void sync()
    {
        // The empty call is queued behind everything sent to the worker before it. Blocking until
        // it has run orders those calls before the test's next check.
        QMetaObject::invokeMethod(
            worker.get(), [] {}, Qt::BlockingQueuedConnection);
    }
};

} // namespace

class TestMockDataThread : public QObject
{
    Q_OBJECT
private slots:
    void cleanup();
    void loadCsv_data();
    void loadCsv();
    void failedLoadKeepsTheData();
    void loadRefusesWhatIsNotAPlainFile_data();
    void loadRefusesWhatIsNotAPlainFile();
    void batches_data();
    void batches();
    void pacing();
    void stopAndRestart();
    void startWithoutData();
    void pointsPerSend_data();
    void pointsPerSend();
    void reloadWhileRunning();
    void startUp_data();
    void startUp();
};

// Runs after every test function and every data row, so no row sees the previous row's mock.csv;
// the "missing file" row relies on this.
void TestMockDataThread::cleanup()
{
    QFile::remove("mock.csv");
}

void TestMockDataThread::loadCsv_data()
{
    QTest::addColumn<QByteArray>("content"); // null: no file
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QVector<double>>("data");
    QTest::addColumn<QString>("error");

    const QString noValues = QStringLiteral("文件没有包含有效数据: mock.csv");
    // The blank line and "2,abc" are skipped, leaving {1.5, 2.5}.
    QTest::newRow("second column")
        << QByteArray("0,1.5\n1,2.5\n\n2,abc\n") << true << QVector<double>{1.5, 2.5} << QString();
    // The header has no number in its second field and is skipped. Spaces and CR around fields are
    // trimmed, and "-1e3" reads as -1000.
    QTest::newRow("header, blanks and CRLF")
        << QByteArray("time,value\r\n  3 , 4.25 \r\n\r\n   \r\n4,-1e3\r\n") << true
        << QVector<double>{4.25, -1000} << QString();
    // "5", "abc" and the unterminated "8" have no comma, so only 7 remains.
    QTest::newRow("line without a comma skipped")
        << QByteArray("5\n6,7\nabc\n8") << true << QVector<double>{7} << QString();
    // "1,,2" has an empty second field and is skipped despite its third. "2,8,9" gives 8, and ",9"
    // gives 9 despite its empty first field.
    QTest::newRow("empty and extra parts")
        << QByteArray("1,,2\n2,8,9\n,9\n") << true << QVector<double>{8, 9} << QString();
    QTest::newRow("nan and inf skipped")
        << QByteArray("0,nan\n1,inf\n2,-inf\n3,3\n") << true << QVector<double>{3} << QString();
    QTest::newRow("no number") << QByteArray("a,b\nc\n") << false << QVector<double>() << noValues;
    QTest::newRow("empty file") << QByteArray("") << false << QVector<double>() << noValues;
    // QByteArray() is null, unlike the empty QByteArray("") above, so loadCsv below writes no file
    // at all.
    QTest::newRow("missing file") << QByteArray() << false << QVector<double>()
                                  << QStringLiteral("无法打开文件: mock.csv");
}

void TestMockDataThread::loadCsv()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, ok);
    QFETCH(QVector<double>, data);
    QFETCH(QString, error);

    // Only a null content means no file; an empty one still writes a zero-length file.
    if (!content.isNull())
        writeFile("mock.csv", content);
    Replay r;
    QCOMPARE(r.worker->loadCsv("mock.csv"), ok);
    QCOMPARE(r.errors(), error.isEmpty() ? QStringList() : QStringList{error});
    if (!ok)
        return;
    // One batch larger than the data carries one whole pass.
    r.worker->setPointsPerSend(1000);
    // One batch of 1000 points exceeds every row's data, so the first batch must be the whole
    // parsed list.
    r.worker->startSendingData(40);
    QTRY_VERIFY_WITH_TIMEOUT(r.count() >= 1, 10000);
    QCOMPARE(r.batches().first(), data);
}

// Neither a file without numbers nor a missing file may replace the loaded values. The first
// 10-point batch must therefore still be exactly {1, 2, 3}.
void TestMockDataThread::failedLoadKeepsTheData()
{
    Replay r;
    QVERIFY(r.load({1, 2, 3}));
    writeFile("mock.csv", "no,number\n");
    QVERIFY(!r.worker->loadCsv("mock.csv"));
    QVERIFY(!r.worker->loadCsv("absent.csv"));
    r.worker->setPointsPerSend(10);
    r.worker->startSendingData(40);
    QTRY_VERIFY_WITH_TIMEOUT(r.count() >= 1, 10000);
    QCOMPARE(r.batches().first(), (QVector<double>{1, 2, 3}));
}

// A FIFO in place of "mock.csv" would block the start, a link to /dev/zero would
// be read without end: neither is read, and the load fails as for a missing file.
void TestMockDataThread::loadRefusesWhatIsNotAPlainFile_data()
{
    QTest::addColumn<QString>("holder"); // "fifo", or the device a link leads to
    QTest::newRow("FIFO") << "fifo";
    QTest::newRow("link to /dev/zero") << "/dev/zero";
}

void TestMockDataThread::loadRefusesWhatIsNotAPlainFile()
{
    QFETCH(QString, holder);
    HeldName held("mock.csv", holder);
    QVERIFY(held.isValid());
    Replay r;
    DebugLines debug;
    // Starting true means the check at 515 proves that loadCsv itself returned false.
    bool loaded = true;
    const auto load = [&] { loaded = r.worker->loadCsv("mock.csv"); };
    if (held.isFifo()) {
        QVERIFY2(held.returnsWithin(3000, load), "blocked on the FIFO");
    } else {
        // Should the device be read after all, the test fails at once.
        AddressSpaceLimit bounded(256 << 20);
        QVERIFY(bounded.ok());
        load();
    }
    QVERIFY(!loaded);
    QCOMPARE(r.errors(), QStringList{QStringLiteral("无法打开文件: mock.csv")});
    QVERIFY(debug.said("mock: mock.csv - not a plain file"));
    // The refused load must leave whatever holds the name where it was.
    QVERIFY(held.stillThere());
}

void TestMockDataThread::batches_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("pointsPerSend");
    QTest::addColumn<QList<int>>("sizes");
    QTest::addColumn<QList<int>>("firsts");

    // 120 values by 50 give 50, 50, then the short remainder of 20, then a wrap to the first
    // value. The last batch of a pass is not padded from the start.
    QTest::newRow("120 by 50") << 120 << 50 << QList<int>{50, 50, 20, 50}
                               << QList<int>{0, 50, 100, 0};
    QTest::newRow("exact multiple") << 100 << 50 << QList<int>{50, 50, 50} << QList<int>{0, 50, 0};
    QTest::newRow("one by one") << 3 << 1 << QList<int>{1, 1, 1, 1} << QList<int>{0, 1, 2, 0};
    // With more points per send than values, each batch is the whole data.
    QTest::newRow("batch larger than the data") << 4 << 10 << QList<int>{4, 4} << QList<int>{0, 0};
}

void TestMockDataThread::batches()
{
    QFETCH(int, count);
    QFETCH(int, pointsPerSend);
    QFETCH(QList<int>, sizes);
    QFETCH(QList<int>, firsts);

    Replay r;
    QVERIFY(r.load(ramp(0, count)));
    r.worker->setPointsPerSend(pointsPerSend);
    r.worker->startSendingData(40);
    // Only as many batches as listed are awaited and compared; later ones are ignored.
    QTRY_VERIFY_WITH_TIMEOUT(r.count() >= sizes.size(), 10000);
    const QList<QVector<double>> got = r.batches();
    for (int i = 0; i < sizes.size(); ++i)
        QCOMPARE(got[i], ramp(firsts[i], sizes[i]));
}

void TestMockDataThread::pacing()
{
    // The 20 Hz choice of the main page: one value per 40 ms tick.
    Replay r;
    QVERIFY(r.load(ramp(0, 100)));
    r.worker->setPointsPerSend(1);
    r.worker->startSendingData(40);
    QTRY_VERIFY_WITH_TIMEOUT(r.count() >= 11, 10000);
    const QList<qint64> times = r.times();
    // Measured from the first batch, not from the start call, so the delay before the first tick
    // does not count. Ten 40 ms ticks come to about 400 ms.
    const qint64 tenTicks = times[10] - times[0];
    QVERIFY2(tenTicks >= 360, qPrintable(QString::number(tenTicks))); // coarse timers: -5 %
    QVERIFY2(tenTicks < 4000, qPrintable(QString::number(tenTicks)));
    // With one point per send, the eleventh batch holds the value 10.
    QCOMPARE(r.batches().mid(0, 11).last(), QVector<double>{10});
}

void TestMockDataThread::stopAndRestart()
{
    constexpr int Interval = 10; // a short tick, so that waiting for seven of them is short
    Replay r;
    QVERIFY(r.load(ramp(0, 10)));
    r.worker->setPointsPerSend(3);
    r.worker->startSendingData(Interval);
    QTRY_VERIFY_WITH_TIMEOUT(r.count() >= 2, 10000);

    // The sync after the stop lets every call already queued to the worker run first, so stoppedAt
    // counts everything that can still arrive.
    r.worker->stopSendingData();
    r.sync();
    const int stoppedAt = r.count();
    // Seven 10 ms ticks, 70 ms in all.
    QTest::qWait(7 * Interval); // seven ticks: none may come
    QCOMPARE(r.count(), stoppedAt);

    // Started again, and a second start while running: both begin at the first value.
    r.worker->startSendingData(Interval);
    QTRY_VERIFY_WITH_TIMEOUT(r.count() >= stoppedAt + 2, 10000);
    // With three points per send, a restart begins again at {0, 1, 2}, not where the stop left
    // off.
    QCOMPARE(r.batches().at(stoppedAt), (QVector<double>{0, 1, 2}));
    // Emitting the two requests directly queues a stop and then a start to the worker, in that
    // order.
    emit r.worker->stopTimerRequested();
    emit r.worker->startTimerRequested(Interval);
    r.sync();
    // Read after the sync, so the next batch counted comes from the second start.
    const int restartedAt = r.count();
    QTRY_VERIFY_WITH_TIMEOUT(r.count() >= restartedAt + 1, 10000);
    QCOMPARE(r.batches().at(restartedAt), (QVector<double>{0, 1, 2}));
    QVERIFY(r.errors().isEmpty());
}

void TestMockDataThread::startWithoutData()
{
    Replay r;
    r.worker->setPointsPerSend(5);
    r.worker->startSendingData(1);
    r.sync();
    // The start is handled in the worker's thread; the sync makes sure its error has been emitted
    // before this check.
    QCOMPARE(r.errors(), QStringList{NoData});
    QCOMPARE(r.count(), 0);
    // A failed load must not count as data, so a second start reports the same message again.
    QVERIFY(!r.worker->loadCsv("absent.csv"));
    r.worker->startSendingData(1);
    r.sync();
    QCOMPARE(r.errors().last(), NoData);
    QCOMPARE(r.count(), 0);
}

void TestMockDataThread::pointsPerSend_data()
{
    QTest::addColumn<int>("n");
    QTest::addColumn<int>("size");
    QTest::addColumn<QStringList>("errors");

    // setPointsPerSend(5) comes first, so a refused count keeps 5 and the first batch is ramp(0,
    // 5).
    QTest::newRow("0 keeps 5") << 0 << 5 << QStringList{BadCount};
    QTest::newRow("-3 keeps 5") << -3 << 5 << QStringList{BadCount};
    QTest::newRow("1") << 1 << 1 << QStringList();
    QTest::newRow("7") << 7 << 7 << QStringList();
}

void TestMockDataThread::pointsPerSend()
{
    QFETCH(int, n);
    QFETCH(int, size);
    QFETCH(QStringList, errors);

    Replay r;
    QVERIFY(r.load(ramp(0, 100)));
    r.worker->setPointsPerSend(5);
    r.worker->setPointsPerSend(n);
    QCOMPARE(r.errors(), errors);
    r.worker->startSendingData(40);
    QTRY_VERIFY_WITH_TIMEOUT(r.count() >= 1, 10000);
    QCOMPARE(r.batches().first(), ramp(0, size));
}

void TestMockDataThread::reloadWhileRunning()
{
    // A shorter file loaded while the replay runs: the position in the old data lies
    // past the end of the new.
    Replay r;
    // The old values are the ones isOld accepts, 5000 up to 6000. The new file holds only 1000 and
    // 1001.
    QVERIFY(r.load(ramp(5000, 1000)));
    r.worker->setPointsPerSend(1);
    r.worker->startSendingData(1);
    QTRY_VERIFY_WITH_TIMEOUT(r.count() >= 20, 10000);
    const int before = r.count();
    QVERIFY(r.load({1000, 1001}));
    // Counted after loading returns; six more batches are then awaited.
    const int loaded = r.count();
    QTRY_VERIFY_WITH_TIMEOUT(r.count() >= loaded + 6, 10000);

    // Old batches go on until the new data are in place; then only new values come,
    // from the first one on.
    QList<QVector<double>> after = r.batches().mid(before);
    const auto isOld = [](const QVector<double>& b) {
        return b.size() == 1 && b.first() >= 5000 && b.first() < 6000;
    };
    // Old batches may still come between the two counts, so they are dropped from the front before
    // the new values are checked.
    while (!after.isEmpty() && isOld(after.first()))
        after.removeFirst();
    QVERIFY(after.size() >= 4);
    // i % 2 expects 1000, 1001, 1000, 1001. The new pass starts at the first value and wraps after
    // two.
    for (int i = 0; i < 4; ++i)
        QCOMPARE(after.at(i), QVector<double>{1000.0 + i % 2});
}

void TestMockDataThread::startUp_data()
{
    QTest::addColumn<bool>("withFile");
    QTest::newRow("with mock.csv") << true;
    QTest::newRow("without mock.csv") << false;
}

void TestMockDataThread::startUp()
{
    QFETCH(bool, withFile);

    // A folder per row: QSettings keeps a parsed file until its size or time changes.
    QTemporaryDir folder;
    const QString previousDir = QDir::currentPath();
    QDir::setCurrent(folder.path());
    // Restores the working directory even when a QVERIFY returns from this function early.
    const auto restore = qScopeGuard([&] { QDir::setCurrent(previousDir); });
    // The Sensitivity group's isMockData=1 is what the hub reads back as isMockData == 1 below.
    writeFile("config.ini", "[Sensitivity]\nisMockData=1\n");
    // 6.99583 Hz per nT: n × 6995.83 mHz is n nT.
    QVector<double> milliHertz;
    // 120 values of 1000 + i nT, written in mHz.
    for (int i = 0; i < 120; ++i)
        milliHertz << (1000 + i) * 6995.83;
    if (withFile)
        writeFile("mock.csv", "time,value\n" + csvOf(milliHertz));

    // Created before manager.start(), so the start-up's debug lines are captured.
    DebugLines debug;

    AppManager manager;
    manager.start();
    ParamManager* hub = manager.paramManager();
    QCOMPARE(hub->isMockData, 1);
    QVERIFY(hub->getMockDataThread());
    // Both lines appear only when mock.csv is absent.
    QCOMPARE(debug.said("mock error"), !withFile);
    QCOMPARE(debug.said(QStringLiteral("Error: 无法打开文件: mock.csv")), !withFile);

    auto* mock = manager.mainWindow()->findChild<QPushButton*>("btn_mock");
    QVERIFY(mock);
    QVERIFY(mock->isVisibleTo(manager.mainWindow()));
    // Filtering starts switched on (settings page); the replay is checked raw.
    manager.mainWindow()->findChild<QCheckBox*>("chk_filter")->setChecked(false);
    // The spy is made after start-up, so it records only batches that follow the click.
    QSignalSpy batches(hub, &ParamManager::sig_updateForm);
    QTest::mouseClick(mock, Qt::LeftButton);
    // The hub must report the device ready after the click, with or without data.
    QVERIFY(hub->isDeviceReady());

    if (withFile) {
        QVERIFY(batches.wait(10000));
        const auto values = batches.first().at(0).value<QVector<double>>();
        // The first batch is labelled Freq1000Hz; its 50 values must each equal 1000 + i nT within
        // 1e-9.
        QCOMPARE(batches.first().at(1).value<FrequencyType>(), Freq1000Hz);
        QCOMPARE(values.size(), 50);
        for (int i = 0; i < values.size(); ++i)
            QVERIFY2(qAbs(values[i] - (1000 + i)) < 1e-9, qPrintable(QString::number(i)));
    } else {
        // Without a file the click yields the no-data message in the debug output and no batch.
        QTRY_VERIFY_WITH_TIMEOUT(debug.said("Error: " + NoData), 10000);
        QCOMPARE(batches.count(), 0);
    }
    QVERIFY(manager.mainWindow()->isVisible()); // the program runs on

    manager.mainWindow()->close();
    manager.shutdown();
    // shutdown() must also release the replay worker.
    QVERIFY(!hub->getMockDataThread());
}

MAG_TEST_MAIN(TestMockDataThread)
#include "tst_mockdatathread.moc"
