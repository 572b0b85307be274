/*
 * Tests the ParamManager hub: its defaults, its flag and signal helpers, its text-file helpers,
 * and how the measured field travels from the decoder to the watchdog thread. Each test function
 * gets its ParamManager from hub(), which builds one on first use, and cleanup drops it, so the
 * next test starts from a freshly built hub. The watchdog tests post work to the decoder with
 * queued calls. They then flush each thread in turn with a blocking queued no-op, so the signal
 * spies have recorded every batch before the checks run. Failures are checked by reading back the
 * singleton Logger's current file.
 */
#include "app/Logger.h"
#include "app/ParamManager.h"
#include "app/SharedState.h"
#include "device/ModbusDataHandler.h"
#include "device/ModbusWorkThread.h"
#include "device/SerialPortNames.h"
#include "services/DataCheckerThread.h"
#include "tests/support/FidTestFrames.h"
#include "tests/support/FifoInPlace.h"
#include "tests/support/TestMain.h"
#include "ui/widgets/MyDoubleValidator.h"
#include "ui/widgets/MyIntValidator.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cmath>

namespace {
// Reads the whole of today's log from the singleton Logger. It returns an empty string if the file
// cannot be opened, so any count taken on it then fails instead of crashing.
QString logText()
{
    QFile file(Logger::instance()->currentFilePath());
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}
} // namespace

class TestParamManager : public QObject
{
    Q_OBJECT
private slots:
    void cleanup();
    void startsWithDefaults();
    void watchdogGetsTheMeasuredField();
    void watchdogJudgesTheFieldBeforeTheCutOffs_data();
    void watchdogJudgesTheFieldBeforeTheCutOffs();
    void watchdogGetsTheVectorRoad();
    void saveCrashLogStamps_data();
    void saveCrashLogStamps();
    void saveParamIsSetBeforeItTravels();
    void rebootClearsLinkFlags();
    void samplingRateSlot();
    void portNamesReversed();
    void textFiles();
    void initDefaultsRestoresOnlyItsFields();

private:
    // Builds the hub on first use only. Because cleanup() resets m_hub after every test function,
    // each test sees the defaults again rather than what an earlier test left behind.
    ParamManager* hub()
    {
        if (!m_hub)
            m_hub.reset(new ParamManager);
        return m_hub.data();
    }
    QScopedPointer<ParamManager> m_hub;
};

void TestParamManager::cleanup()
{
    m_hub.reset();
}

void TestParamManager::startsWithDefaults()
{
    ParamManager* h = hub();
    QCOMPARE(h->iniPath, QString("config.ini"));
    QCOMPARE(h->xAxisUpper, 150);
    QCOMPARE(h->yAxisLower, 1e-5);
    QCOMPARE(h->yAxisUpper, 1.0);
    QCOMPARE(h->bandWidth, 15);
    QCOMPARE(h->baudRate, 921600);
    QCOMPARE(h->samplingRate, 1000);
    QCOMPARE(h->isFSMode, 0);
    QCOMPARE(h->isServer, 0);
    QCOMPARE(h->isExistGPS, 0);
    QCOMPARE(h->m_GPSCom, QString("Com4"));
    QVERIFY(!h->isSaving());
    QVERIFY(h->getSavePath().isEmpty());
    QVERIFY(!h->isDeviceReady());
    QVERIFY(!h->isPaused());
    QVERIFY(!h->isStreamStarted());
    QVERIFY(h->portNames().isEmpty());
    const DataParam p = h->dataParam();
    QCOMPARE(p.lowPass, 0);
    QCOMPARE(p.highPass, 0);
    QCOMPARE(p.dataRate, 0.001);
    QCOMPARE(p.chartTime, 10);
    QCOMPARE(p.fftTime, 10);
    QVERIFY(h->getIntValidator());
    QVERIFY(h->getDoubleValidator());
    QCOMPARE(h->getIntValidator()->parent(), h);
    QCOMPARE(h->getDoubleValidator()->parent(), h);
    // The instrument link exists from the start; the replay and the port list on demand.
    QVERIFY(h->getModbusManager());
    QVERIFY(h->getModbusDataHandler());
    QVERIFY(h->getModbusWorkThread());
    QCOMPARE(h->getModbusWorkThread()->parent(), h);
    QVERIFY(!h->getMockDataThread());
    QVERIFY(!h->getComPortThread());
}

// The watchdog is always made, runs in a thread of its own and gets every batch
// of the measured field the hub relays, once; the pages' filtered batches do not
// reach it.
void TestParamManager::watchdogGetsTheMeasuredField()
{
    ParamManager* h = hub();
    DataCheckerThread* watchdog = h->getDataCheckerThread();
    QVERIFY(watchdog);
    QVERIFY(!watchdog->parent());
    // The watchdog lives in a thread of its own, so signals reach it queued. Waiting on it with a
    // BlockingQueuedConnection below is only possible because it is not in this thread; in this
    // thread that call would deadlock.
    QVERIFY(watchdog->thread() != QThread::currentThread());
    // The scope guard puts the light status back to 0 on every way out, including the early return
    // of a failed check, so later tests start from the default.
    SharedState::instance().setLightStatus(4);
    const auto restore = qScopeGuard([] { SharedState::instance().setLightStatus(0); });
    QSignalSpy messages(watchdog, &DataCheckerThread::sig_dataCheckMsg);
    // Posts an empty functor to the watchdog's thread and waits for it to run. Events there are
    // handled in order, so by the time it returns, every batch posted before it has been judged.
    const auto allSeen = [watchdog] {
        QMetaObject::invokeMethod(
            watchdog, [] {}, Qt::BlockingQueuedConnection);
    };
    // What a high-pass makes of a healthy field.
    for (int i = 0; i < 10; ++i)
        emit h->sig_updateForm({5.0}, Freq20Hz);
    // The filtered batches carry only 5.0, so no message is expected; this also shows that
    // sig_updateForm is not wired to the watchdog.
    allSeen();
    QCOMPARE(messages.count(), 0);

    for (int i = 0; i < 10; ++i)
        emit h->sig_measuredField({95000.0}, Freq20Hz);
    // Judged as they come, in the watchdog's thread, where the spy records (maybe
    // before a wait here would begin).
    allSeen();
    // Ten batches at 95000.0 give exactly one message, not one per batch.
    QCOMPARE(messages.count(), 1);
    QCOMPARE(messages.first().at(0).toString(), DataCheckerThread::lockLossText());
}

void TestParamManager::watchdogJudgesTheFieldBeforeTheCutOffs_data()
{
    QTest::addColumn<int>("lowPass");
    QTest::addColumn<int>("highPass");
    QTest::addColumn<double>("slope"); // nT/s
    QTest::addColumn<bool>("lockLoss");
    // A field drifting at 0.2 nT/s under +-0.5 nT of noise: a low-pass of 1 Hz
    // leaves the drift alone, a steady rise.
    QTest::newRow("healthy, high-pass 1") << 0 << 1 << 0.2 << false;
    QTest::newRow("healthy, low-pass 1") << 1 << 0 << 0.2 << false;
    QTest::newRow("runaway, high-pass 1") << 0 << 1 << 50.0 << true;
}

// Through the decoder's thread: seven seconds of a 1000 Hz stream with a cut-off
// set as the bottom bar sets it. The pages get the filtered values; the watchdog
// judges the field.
void TestParamManager::watchdogJudgesTheFieldBeforeTheCutOffs()
{
    QFETCH(int, lowPass);
    QFETCH(int, highPass);
    QFETCH(double, slope);
    QFETCH(bool, lockLoss);

    ParamManager* h = hub();
    DataCheckerThread* watchdog = h->getDataCheckerThread();
    SharedState::instance().setLightStatus(4);
    const auto restore = qScopeGuard([] { SharedState::instance().setLightStatus(0); });
    QSignalSpy messages(watchdog, &DataCheckerThread::sig_dataCheckMsg);
    QSignalSpy measured(h, &ParamManager::sig_measuredField);
    QSignalSpy shown(h, &ParamManager::sig_updateForm);

    DataParam param = h->dataParam();
    param.lowPass = lowPass;
    param.highPass = highPass;
    h->setDataParam(param);
    emit h->sig_syncDataParam(param);

    ModbusDataHandler* decoder = h->getModbusDataHandler();
    // Each sample is a field in nT multiplied by this factor. At t = 0 the level is 50000 nT,
    // which gives about 349,791,500 before noise is added.
    const double mHzPerNT = 6995.83;
    // A linear congruential generator with a fixed seed, so every run sees the same noise. quint32
    // arithmetic wraps modulo 2^32. Its top 24 bits, divided by 2^24, fall in [0, 1), and
    // subtracting 0.5 gives the +-0.5 nT of noise.
    quint32 state = 7;
    // 140 batches of 50 samples make 7000 samples, which is seven seconds at 1000 Hz.
    const int batches = 140;
    for (int b = 0; b < batches; ++b) {
        QVector<double> batch(50);
        for (int i = 0; i < 50; ++i) {
            state = state * 1664525u + 1013904223u;
            // Time in seconds from the sample index. The last sample is 6999/1000 = 6.999 s, so a
            // slope of 50 nT/s rises by about 350 nT and a slope of 0.2 by about 1.4 nT.
            const double t = (b * 50 + i) / 1000.0;
            const double noise = (state >> 8) / double(1 << 24) - 0.5; // +-0.5 nT
            batch[i] = (50000.0 + slope * t + noise) * mHzPerNT;
        }
        // Queued into the decoder's thread so decoding runs where it runs for a live stream; the
        // batch is captured by value.
        QMetaObject::invokeMethod(
            decoder, [decoder, batch] { decoder->slots_revMockData(batch); }, Qt::QueuedConnection);
    }
    // Every batch decoded, relayed by the hub and judged.
    QMetaObject::invokeMethod(
        decoder, [] {}, Qt::BlockingQueuedConnection);
    QCoreApplication::sendPostedEvents();
    QMetaObject::invokeMethod(
        watchdog, [] {}, Qt::BlockingQueuedConnection);
    // One measured-field relay for each input batch, whatever the cut-offs are.
    QCOMPARE(measured.count(), batches);
    QVERIFY(shown.count() >= 60); // the rest is the filter's lookahead

    // The pages' values are filtered: a high-pass leaves next to nothing.
    const double lastShown = shown.last().at(0).value<QVector<double>>().last();
    // A high-pass removes the steady level of about 50000, so the last shown value stays well
    // under 100.
    if (highPass > 0)
        QVERIFY2(std::abs(lastShown) < 100.0, qPrintable(QString::number(lastShown)));
    // In the runaway row at least one message is expected, and every message must be the lock-loss
    // text.
    if (lockLoss) {
        QVERIFY(!messages.isEmpty());
        for (const QList<QVariant>& m : messages)
            QCOMPARE(m.at(0).toString(), DataCheckerThread::lockLossText());
    } else {
        QCOMPARE(messages.count(), 0);
    }
}

// The vector road's totals are the field as measured too: each 111 Hz batch of a
// vector frame reaches the watchdog through the decoder's thread, and a field far
// outside the geomagnetic range on that road alone raises the lock-loss text.
void TestParamManager::watchdogGetsTheVectorRoad()
{
    ParamManager* h = hub();
    DataCheckerThread* watchdog = h->getDataCheckerThread();
    SharedState::instance().setLightStatus(4);
    const auto restore = qScopeGuard([] { SharedState::instance().setLightStatus(0); });
    QSignalSpy messages(watchdog, &DataCheckerThread::sig_dataCheckMsg);

    // Four records a frame, each 95 000 nT along a slowly turning direction.
    const double field = 95000.0;
    // Two frames more than DataCheckerThread::RangeRun are sent.
    const int frames = DataCheckerThread::RangeRun + 2;
    ModbusDataHandler* decoder = h->getModbusDataHandler();
    for (int n = 0; n < frames; ++n) {
        QVector<double> hz;
        for (int r = 0; r < 4; ++r) {
            // The angle advances 0.01 rad per record, counted across frames as 4n + r. The three
            // components 0.5cos, 0.5sin and sqrt(0.75) have squares summing to 0.25 + 0.75 = 1, so
            // every record's total is exactly 95000.
            const double phi = 0.01 * (4 * n + r);
            hz += FidTestFrames::biasedFrequencies(
                field * 0.5 * std::cos(phi), field * 0.5 * std::sin(phi), field * std::sqrt(0.75));
        }
        const QByteArray frame = FidTestFrames::vectorFrame(hz);
        // Each frame is handed to the decoder as if it had been read from AddrVectorFid, in the
        // decoder's own thread.
        QMetaObject::invokeMethod(
            decoder, [decoder, frame] { decoder->slots_readDataFinished(AddrVectorFid, frame); },
            Qt::QueuedConnection);
    }
    QMetaObject::invokeMethod(
        decoder, [] {}, Qt::BlockingQueuedConnection);
    QCoreApplication::sendPostedEvents();
    // One entry per batch (its first value: a batch holds fewer than 111).
    QVector<DataCheckSample> seen;
    // The window is copied inside the watchdog's thread. The blocking call waits until the copy is
    // done, so capturing seen by reference is sound.
    QMetaObject::invokeMethod(
        watchdog, [watchdog, &seen] { seen = watchdog->window(); }, Qt::BlockingQueuedConnection);
    QCOMPARE(seen.size(), frames);
    for (const DataCheckSample& s : seen)
        QVERIFY2(std::abs(s.value - field) < 0.01, qPrintable(QString::number(s.value, 'f', 3)));
    // QTRY_VERIFY keeps processing events and retrying until a message has been recorded or its
    // timeout passes.
    QTRY_VERIFY(!messages.isEmpty());
    QCOMPARE(messages.first().at(0).toString(), DataCheckerThread::lockLossText());
}

void TestParamManager::saveCrashLogStamps_data()
{
    QTest::addColumn<qint64>("given");
    QTest::newRow("no time: now") << qint64(0);
    QTest::newRow("given time") << qint64(1700000000);
}

void TestParamManager::saveCrashLogStamps()
{
    QFETCH(qint64, given);
    QSignalSpy spy(hub(), &ParamManager::sig_saveCrashLog);
    // The clock is read before and after the call. With a given time of 0, the stamp must fall
    // between the two readings, in whole seconds.
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    hub()->saveCrashLog(QStringLiteral("status 2"), given);
    const qint64 after = QDateTime::currentSecsSinceEpoch();
    QCOMPARE(spy.count(), 1);
    const qint64 stamp = spy.at(0).at(0).toLongLong();
    if (given)
        QCOMPARE(stamp, given);
    else
        QVERIFY(stamp >= before && stamp <= after);
    QCOMPARE(spy.at(0).at(1).toString(), QString("status 2"));
}

void TestParamManager::saveParamIsSetBeforeItTravels()
{
    ParamManager* h = hub();
    bool savingSeen = false;
    QString pathSeen;
    // Sender and receiver share this thread, so the lambda runs during the emit. What it records
    // is the hub's state at the moment the signal leaves, which proves that the flag and the path
    // are set first.
    connect(h, &ParamManager::sig_syncSaveParam, this, [&](bool, int, QString, bool) {
        savingSeen = h->isSaving();
        pathSeen = h->getSavePath();
    });
    QSignalSpy spy(h, &ParamManager::sig_syncSaveParam);
    h->setSaveParam(true, 3600, QStringLiteral("file/20261209_120000.CSV"), false);
    QVERIFY(savingSeen);
    QCOMPARE(pathSeen, QString("file/20261209_120000.CSV"));
    QCOMPARE(spy.count(), 1);
    // Argument 1 is the duration and argument 3 the trailing flag, in the order setSaveParam takes
    // them.
    QCOMPARE(spy.at(0).at(1).toInt(), 3600);
    QCOMPARE(spy.at(0).at(3).toBool(), false);

    // clearSaving turns off the saving flag but keeps the last save path.
    h->clearSaving();
    QVERIFY(!h->isSaving());
    QCOMPARE(h->getSavePath(), QString("file/20261209_120000.CSV"));
}

void TestParamManager::rebootClearsLinkFlags()
{
    ParamManager* h = hub();
    h->setDeviceReady(true);
    h->setStreamStarted(true);
    h->setPaused(true);
    QSignalSpy reboot(h, &ParamManager::sig_reboot);
    // Ready and stream-started are cleared; paused, which was already set, stays set, and
    // sig_reboot fires once.
    h->rebootDevice();
    QCOMPARE(reboot.count(), 1);
    QVERIFY(!h->isDeviceReady());
    QVERIFY(!h->isStreamStarted());
    QVERIFY(h->isPaused());
}

void TestParamManager::samplingRateSlot()
{
    QSignalSpy spy(hub(), &ParamManager::sig_updateSamplingRate);
    hub()->slots_updateSamplingRate(20);
    QCOMPARE(hub()->samplingRate, 20);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toInt(), 20);
}

void TestParamManager::portNamesReversed()
{
    // A fake port folder holds two links, COM1 and COM2, to one plain file. MAG_PORT_DIR points
    // the port listing at it, and it is unset before any check so that a failure cannot leave it
    // behind for later tests.
    QTemporaryDir ports;
    QFile target(ports.filePath("pty"));
    QVERIFY(target.open(QIODevice::WriteOnly));
    QVERIFY(QFile::link(target.fileName(), ports.filePath("COM1")));
    QVERIFY(QFile::link(target.fileName(), ports.filePath("COM2")));
    qputenv("MAG_PORT_DIR", ports.path().toUtf8());
    const QStringList names = SerialPortNames::available();
    const QStringList reversed = hub()->availablePortNames();
    qunsetenv("MAG_PORT_DIR");

    QVERIFY(names.indexOf("COM1") < names.indexOf("COM2"));
    QCOMPARE(reversed.size(), names.size());
    // availablePortNames must be the exact mirror of SerialPortNames::available(): element i
    // matches element size - 1 - i.
    for (int i = 0; i < names.size(); ++i)
        QCOMPARE(reversed.at(i), names.at(names.size() - 1 - i));
    QVERIFY(reversed.indexOf("COM2") < reversed.indexOf("COM1"));
}

void TestParamManager::textFiles()
{
    ParamManager* h = hub();
    const QString comments = QStringLiteral("comments.txt");
    // The second write adds to the first rather than replacing it, and the non-ASCII text survives
    // the UTF-8 round trip.
    h->writeTextFile(comments, QString::fromUtf8("探头 A\n"));
    h->writeTextFile(comments, QStringLiteral("second\n"));
    QFile file(comments);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(file.readAll()), QString::fromUtf8("探头 A\nsecond\n"));
    file.close();

    // Bytes 0x01 0x06 0x9c are written as lowercase hex pairs separated by spaces, after a
    // bracketed millisecond timestamp, and end with a newline.
    h->appendTextLine(QStringLiteral("frames.txt"), QByteArray::fromHex("01069c"));
    QFile frames(QStringLiteral("frames.txt"));
    QVERIFY(frames.open(QIODevice::ReadOnly));
    QVERIFY(QRegularExpression(R"(^\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}\] 01 06 9c\n$)")
                .match(QString::fromLatin1(frames.readAll()))
                .hasMatch());

    QFile numbers(QStringLiteral("numbers.txt"));
    QVERIFY(numbers.open(QIODevice::WriteOnly));
    numbers.write(" 1.5 \n\nabc\n-2\n");
    numbers.close();
    // The file is traced line by line. " 1.5 " is trimmed and read as 1.5. The empty line adds
    // nothing. "abc" is not a number and becomes 0. "-2" becomes -2.
    QCOMPARE(h->readTextFile(numbers.fileName()), (QVector<double>{1.5, 0, -2}));

    // Failures go to the log and leave nothing behind.
    h->writeTextFile(QStringLiteral("missing/dir/c.txt"), QStringLiteral("x"));
    h->appendTextLine(QStringLiteral("missing/dir/f.txt"), "x");
    QVERIFY(h->readTextFile(QStringLiteral("missing/n.txt")).isEmpty());
    const QString log = logText();
    QCOMPARE(log.count("Failed to open file for writing:"), 2);
    QCOMPARE(log.count("Failed to open file:"), 1);
    QVERIFY(!QFileInfo::exists("missing"));

    // A FIFO in the file's place (the comments of a recording): refused at once,
    // said in the log, and left as it is.
    FifoInPlace fifo(QStringLiteral("held.txt"));
    QVERIFY(fifo.isValid());
    // Starting at {1}, not empty, so the emptiness check proves readTextFile returned nothing
    // rather than leaving the vector untouched.
    QVector<double> values{1};
    QVERIFY2(fifo.returnsWithin(3000,
                                [&] {
                                    h->writeTextFile(QStringLiteral("held.txt"), "comment");
                                    h->appendTextLine(QStringLiteral("held.txt"), "x");
                                    values = h->readTextFile(QStringLiteral("held.txt"));
                                }),
             "blocked on the FIFO");
    QVERIFY(values.isEmpty());
    QVERIFY(fifo.stillThere());
    const QString after = logText();
    // The reason follows the colon with no space between them.
    QCOMPARE(after.count("Failed to open file for writing:not a plain file"), 2);
    QCOMPARE(after.count("Failed to open file:not a plain file"), 1);
}

void TestParamManager::initDefaultsRestoresOnlyItsFields()
{
    ParamManager* h = hub();
    // Every field changed here except isChinese is one that initDefaults restores. isChinese stays
    // 1, which shows that initDefaults leaves it alone.
    h->iniPath = "other.ini";
    h->xAxisUpper = 1;
    h->bandWidth = 2;
    h->isFSMode = 1;
    h->yAxisLower = 0.5;
    h->yAxisUpper = 9;
    h->baudRate = 115200;
    h->samplingRate = 20;
    h->isChinese = 1;
    h->initDefaults();
    QCOMPARE(h->iniPath, QString("config.ini"));
    QCOMPARE(h->xAxisUpper, 150);
    QCOMPARE(h->bandWidth, 15);
    QCOMPARE(h->isFSMode, 0);
    QCOMPARE(h->yAxisLower, 1e-5);
    QCOMPARE(h->yAxisUpper, 1.0);
    QCOMPARE(h->baudRate, 921600);
    QCOMPARE(h->samplingRate, 1000);
    QCOMPARE(h->isChinese, 1);
}

MAG_TEST_MAIN_CORE(TestParamManager)
#include "tst_parammanager.moc"
