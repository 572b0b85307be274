/*
 * Tests AppManager in three areas. First, loading settings from a config.ini in the current
 * folder, checked against a table of expected values. Second, the order of start-up debug lines,
 * and the ownership and lifetime of the hub, window and workers across start() and shutdown().
 * Third, the window's close button ending the event loop with code 0 even while a message box is
 * open. cleanup() runs after each test and removes config.ini and any leftover message boxes, so
 * one row cannot leave a file or a box behind for the next.
 */
#include "app/AppManager.h"
#include "app/ParamManager.h"
#include "services/DataCheckerThread.h"
#include "tests/support/DebugLines.h"
#include "tests/support/TestMain.h"
#include "ui/MainWindow.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>

namespace {
// The defaults are the values loadSettings gives with no file at all; each table row starts from
// them and changes only the fields it expects to differ.
struct Expected
{
    int xAxisUpper = 150;
    double yAxisLower = 1e-5;
    double yAxisUpper = 1.0;
    int bandWidth = 15;
    int baudRate = 921600;
    int isTest = 0;
    int isFSMode = 0;
    int isChinese = 0;
};
} // namespace
// Needed so that addColumn<Expected> and QFETCH can carry this struct through QVariant.
Q_DECLARE_METATYPE(Expected)

class TestAppManager : public QObject
{
    Q_OBJECT
private slots:
    void cleanup();
    void settingsTable_data();
    void settingsTable();
    void startAndShutdown();
    void closingTheWindowEndsTheEventLoop_data();
    void closingTheWindowEndsTheEventLoop();
};

// Closing leftover boxes matters for closingTheWindowEndsTheEventLoop, which counts visible
// QMessageBox windows and expects zero or one.
void TestAppManager::cleanup()
{
    QFile::remove("config.ini");
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (qobject_cast<QMessageBox*>(widget))
            widget->close();
}

void TestAppManager::settingsTable_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<Expected>("expected");
    // Builds one row from the defaults plus a change, so a row like "x 5" only states xAxisUpper =
    // 10.
    auto row = [](const char* name, const QByteArray& ini, auto change) {
        Expected e;
        change(e);
        QTest::newRow(name) << ini << e;
    };
    const auto same = [](Expected&) {};
    row("no file", QByteArray(), same);
    row("empty groups", "[Sensitivity]\n[Com]\n", same);
    // xAxisUpper is held to 10..500: 5 and 9 rise to 10, and 501 and 600 fall to 500.
    row("x 5", "[Sensitivity]\nxAxisUpper=5\n", [](Expected& e) { e.xAxisUpper = 10; });
    row("x 9", "[Sensitivity]\nxAxisUpper=9\n", [](Expected& e) { e.xAxisUpper = 10; });
    row("x 10", "[Sensitivity]\nxAxisUpper=10\n", [](Expected& e) { e.xAxisUpper = 10; });
    row("x 500", "[Sensitivity]\nxAxisUpper=500\n", [](Expected& e) { e.xAxisUpper = 500; });
    row("x 501", "[Sensitivity]\nxAxisUpper=501\n", [](Expected& e) { e.xAxisUpper = 500; });
    row("x 600", "[Sensitivity]\nxAxisUpper=600\n", [](Expected& e) { e.xAxisUpper = 500; });
    // yAxisLower is held to 1e-6..1.0: 0 rises to 1e-6 and 2.5 falls to 1.0.
    row("lower 0", "[Sensitivity]\nyAxisLower=0\n", [](Expected& e) { e.yAxisLower = 1e-6; });
    row("lower 1e-6", "[Sensitivity]\nyAxisLower=1e-6\n", [](Expected& e) { e.yAxisLower = 1e-6; });
    row("lower 1.0", "[Sensitivity]\nyAxisLower=1.0\n", [](Expected& e) { e.yAxisLower = 1.0; });
    row("lower 2.5", "[Sensitivity]\nyAxisLower=2.5\n", [](Expected& e) { e.yAxisLower = 1.0; });
    // yAxisUpper is held to 1.0..1e6: 0.5 rises to 1.0 and 5e6 falls to 1e6.
    row("upper 0.5", "[Sensitivity]\nyAxisUpper=0.5\n", [](Expected& e) { e.yAxisUpper = 1.0; });
    row("upper 1e6", "[Sensitivity]\nyAxisUpper=1000000\n",
        [](Expected& e) { e.yAxisUpper = 1e6; });
    row("upper 5e6", "[Sensitivity]\nyAxisUpper=5e6\n", [](Expected& e) { e.yAxisUpper = 1e6; });
    row("lower 1 upper 1", "[Sensitivity]\nyAxisLower=1.0\nyAxisUpper=1.0\n", [](Expected& e) {
        e.yAxisLower = 1.0;
        e.yAxisUpper = 1.0;
    });
    // The clamp alone keeps lower <= upper here: upper 0.1 rises to 1.0, which is already above
    // lower 0.5, so lower stays 0.5.
    row("lower 0.5 upper 0.1", "[Sensitivity]\nyAxisLower=0.5\nyAxisUpper=0.1\n", [](Expected& e) {
        e.yAxisLower = 0.5;
        e.yAxisUpper = 1.0;
    });
    row("baud 115200", "[Com]\nbaudRate=115200\n", [](Expected& e) { e.baudRate = 115200; });
    // 9600 is not taken and falls back to 921600, unlike 115200.
    row("baud 9600", "[Com]\nbaudRate=9600\n", same);
    row("baud text", "[Com]\nbaudRate=fast\n", same);
    row("nan and inf take defaults",
        "[Sensitivity]\nxAxisUpper=inf\nyAxisLower=nan\nyAxisUpper=-inf\nbandWidth=nan\n"
        "[Com]\nbaudRate=inf\n",
        same);
    row("flags and band width",
        "[Sensitivity]\nbandWidth=30\nisTest=1\nisFSMode=1\nisChinese=1\n[Server]\nisServer=0\n",
        [](Expected& e) {
            e.bandWidth = 30;
            e.isTest = 1;
            e.isFSMode = 1;
            e.isChinese = 1;
        });
    // Qt's own INI reader turns this into a request for 2^31 list items.
    row("serialised values take defaults",
        QByteArray("[Sensitivity]\nxAxisUpper=@Variant(\\0\\0\\0\\t\\x7f\\xff\\xff\\xff)\n"
                   "isChinese=@Variant(\\0\\0\\0\\t\\x7f\\xff\\xff\\xff)\n"
                   "[Server]\nGPSCom=@Variant(\\0\\0\\0\\t\\x7f\\xff\\xff\\xff)\n"
                   "isServer=@Variant(\\0\\0\\0\\t\\x7f\\xff\\xff\\xff)\n"),
        same);
    // Values that do not fit an int must not wrap: 4294967297 is 2^32 + 1, which would read as 1
    // if cut to 32 bits, yet isTest must stay 0.
    row("integers out of range take defaults",
        "[Sensitivity]\nisTest=4294967297\nxAxisUpper=2147483648\nisChinese=-2147483649\n"
        "[Com]\nbaudRate=4295888896\n",
        same);
    // A key is read only from its own group; the same key under another group is ignored.
    row("keys in the wrong group", "[Com]\nxAxisUpper=300\n[Sensitivity]\nbaudRate=115200\n", same);
}

void TestAppManager::settingsTable()
{
    QFETCH(QByteArray, ini);
    QFETCH(Expected, expected);
    // A folder per row: QSettings keeps a parsed file until its size or time changes.
    QTemporaryDir folder;
    const QString previousDir = QDir::currentPath();
    // loadSettings reads config.ini from the current folder, so the row's file is written there
    // and the old folder is put back afterwards.
    QDir::setCurrent(folder.path());
    // The guard restores the folder even when a QVERIFY or QCOMPARE returns early.
    const auto restore = qScopeGuard([&] { QDir::setCurrent(previousDir); });
    // Only the "no file" row has a null array; "empty groups" writes a real file holding just
    // group headers.
    if (!ini.isNull()) {
        QFile file("config.ini");
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(ini);
    }
    ParamManager hub;
    // loadSettings prints "isTest: N". The exact text must appear, or QtTest fails the row, so
    // this also checks the printed flag.
    QTest::ignoreMessage(QtDebugMsg, qPrintable(QString("isTest: %1").arg(expected.isTest)));
    AppManager::loadSettings(&hub);
    QCOMPARE(hub.xAxisUpper, expected.xAxisUpper);
    QCOMPARE(hub.yAxisLower, expected.yAxisLower);
    QCOMPARE(hub.yAxisUpper, expected.yAxisUpper);
    // Holds in every row, including "lower 0.5 upper 0.1".
    QVERIFY(hub.yAxisLower <= hub.yAxisUpper);
    QCOMPARE(hub.bandWidth, expected.bandWidth);
    QCOMPARE(hub.baudRate, expected.baudRate);
    QCOMPARE(hub.isTest, expected.isTest);
    QCOMPARE(hub.isFSMode, expected.isFSMode);
    QCOMPARE(hub.isChinese, expected.isChinese);
    // No row sets these three fields, so every file, including the malformed ones, must leave them
    // at their defaults.
    QCOMPARE(hub.isMockData, 0);
    QCOMPARE(hub.isServer, 0);
    QCOMPARE(hub.m_GPSCom, QString("Com4"));
}

void TestAppManager::startAndShutdown()
{
    // Only lines logged between creation and reset are kept, so shutdown's output is not part of
    // the order check.
    auto debug = std::make_unique<DebugLines>();
    AppManager manager;
    manager.start();
    const QStringList debugLines = debug->all();
    debug.reset();

    const QStringList order{
        "Starting Application...", "Initializing Params...", "isServer:", "isTest:",
        "Initializing UI...",      "Application started..."};
    // The steps must appear as an ordered subsequence, matched by prefix. If "isTest:" is found at
    // index 5, the search for "Initializing UI..." starts at 6. A step that is not found gives -1,
    // which is never greater than the previous index, so the check fails.
    int at = -1;
    for (const QString& step : order) {
        int found = -1;
        for (int i = at + 1; i < debugLines.size() && found < 0; ++i) {
            if (debugLines.at(i).startsWith(step))
                found = i;
        }
        QVERIFY2(found > at, qPrintable(step + " missing or out of order"));
        at = found;
    }
    QVERIFY(manager.paramManager());
    // The hub belongs to the manager, while the window is a top-level widget with no parent.
    QCOMPARE(manager.paramManager()->parent(), &manager);
    QVERIFY(manager.mainWindow());
    QVERIFY(manager.mainWindow()->isVisible());
    QVERIFY(!manager.mainWindow()->parent());

    // The link's workers, the recorder and the watchdog run from the start; the
    // server client and the GPS worker only with "isServer" 1 (no file here).
    // Every worker is stopped and gone before the hub itself goes.
    const ParamManager* hub = manager.paramManager();
    QVERIFY(hub->getModbusManager());
    QVERIFY(hub->getModbusDataHandler());
    QVERIFY(hub->getSaveFileThread());
    QVERIFY(hub->getDataCheckerThread());
    QVERIFY(!hub->getServerThread());
    QVERIFY(!hub->getGPSThread());
    // Closing the window before shutdown() mirrors the normal exit path. The hub pointer stays
    // usable afterwards because the manager still exists.
    manager.mainWindow()->close();
    manager.shutdown();
    QVERIFY(!manager.mainWindow());
    QVERIFY(!hub->getModbusManager());
    QVERIFY(!hub->getModbusDataHandler());
    QVERIFY(!hub->getSaveFileThread());
    QVERIFY(!hub->getDataCheckerThread());
    manager.shutdown(); // twice is harmless
}

void TestAppManager::closingTheWindowEndsTheEventLoop_data()
{
    QTest::addColumn<QString>("box");
    QTest::newRow("no box") << "";
    QTest::newRow("lost link") << "lost link";
    QTest::newRow("frequency advice") << "frequency advice";
    QTest::newRow("lock loss") << "lock loss";
}

// The window's close button ends the event loop whatever box is open: the program
// must not run on, polling the instrument and holding its lock, behind a box.
void TestAppManager::closingTheWindowEndsTheEventLoop()
{
    QFETCH(QString, box);
    AppManager manager;
    manager.start();
    // shutdown() runs however the test ends, so a failed row does not leave workers running.
    const auto stop = qScopeGuard([&] { manager.shutdown(); });
    ParamManager* hub = manager.paramManager();
    MainWindow* window = manager.mainWindow();

    // Each branch provokes exactly one box: a link that connects and then drops, a serial number
    // followed by the "0.05" step from a menu, or a lock-loss message from the data checker.
    if (box == "lost link") {
        emit hub->sig_connected();
        emit hub->sig_disconnect();
    } else if (box == "frequency advice") {
        emit hub->sig_updateSerialNumber(QStringLiteral("1234"));
        QAction* step = nullptr;
        for (QMenu* menu : window->findChildren<QMenu*>())
            for (QAction* action : menu->actions())
                if (action->text() == QLatin1String("0.05"))
                    step = action;
        QVERIFY(step);
        step->trigger();
    } else if (box == "lock loss") {
        emit hub->getDataCheckerThread()->sig_dataCheckMsg(
            QStringLiteral("设备失锁中，请检查设备"));
    }
    // Lets queued signals and window showing take effect before the visible boxes are counted.
    QCoreApplication::processEvents();
    int open = 0;
    for (QWidget* widget : QApplication::topLevelWidgets())
        open += qobject_cast<QMessageBox*>(widget) && widget->isVisible() ? 1 : 0;
    QCOMPARE(open, box.isEmpty() ? 0 : 1);

    // The spy is attached before the click so that the request sent on close is recorded.
    QSignalSpy requests(hub, &ParamManager::sig_sendModbusData);
    // A zero-delay timer clicks only once exec() below is running the event loop.
    QTimer::singleShot(0, window->findChild<QPushButton*>("btn_Close"), &QPushButton::click);
    bool ranOn = false;
    // Fires only if the loop is still running after 10 s. It ends the loop with code 1 and sets
    // ranOn, so a hang becomes a failure and not a stalled test.
    QTimer bound; // only a failure waits for it
    bound.setSingleShot(true);
    connect(&bound, &QTimer::timeout, this, [&ranOn] {
        ranOn = true;
        QCoreApplication::exit(1);
    });
    bound.start(10000);
    const int code = QApplication::exec();
    QVERIFY2(!ranOn, "the event loop ran on after the window was closed");
    QCOMPARE(code, 0);
    QVERIFY(!window->isVisible());
    // The close asks for the identity block, as without a box.
    QVERIFY(!requests.isEmpty());
    // The last request carries the identity block address as its first argument.
    QCOMPARE(requests.last().at(0).value<ModbusAddr>(), Addr40000Identity);
}

MAG_TEST_MAIN(TestAppManager)
#include "tst_appmanager.moc"
