// A page, or the main window, destroyed while the operator has typed into one of
// its edits without confirming the entry (the focus still in the edit): nothing
// reaches the instrument, read here at the far end of a pseudo-terminal, and
// nothing the hub holds changes. Under AddressSanitizer the rows also show that
// no slot reads a form already deleted.

#include "app/ParamManager.h"
#include "app/SharedState.h"
#include "device/ModbusWorkThread.h"
#include "services/SaveModuleForm.h"
#include "tests/support/ModbusTestFrames.h"
#include "tests/support/PtyInstrument.h"
#include "tests/support/TestMain.h"
#include "ui/GuiPause.h"
#include "ui/MainModuleForm.h"
#include "ui/MainWindow.h"
#include "ui/VectorModuleWidget.h"
#include "ui/pages/ConfigModuleForm.h"
#include "ui/pages/MonitorModuleForm.h"

#include <QInputDialog>
#include <QLineEdit>
#include <QPushButton>

#include <functional>

using namespace ModbusTestFrames;

namespace {

// The program's requests one by one: to device 1, 8 bytes (functions 3 and 6) or
// 9 and the data (16); the stream's commands behind 0xAB, 9 bytes.
QList<QByteArray> requestsIn(QByteArray bytes)
{
    QList<QByteArray> requests;
    while (!bytes.isEmpty()) {
        int length = 8;
        if (quint8(bytes[0]) == 0xAB)
            length = 9;
        else if (bytes.size() > 6 && quint8(bytes[1]) == 0x10)
            length = 9 + quint8(bytes[6]);
        requests << bytes.left(length);
        bytes.remove(0, length);
    }
    return requests;
}

// Gives the debug page's password in the dialog that a first key opens.
void unlock(QLineEdit* edit)
{
    QTest::keyClick(edit, Qt::Key_0);
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<QInputDialog*>(w); dialog && dialog->isVisible()) {
            dialog->setTextValue(QStringLiteral("qmvt19970315"));
            dialog->accept();
        }
}

// The hub, its port the slave end of a pseudo-terminal whose master the test reads.
struct Line
{
    PtyInstrument pty; // first: the hub closes its port before it goes
    ParamManager hub;

    bool open()
    {
        QSignalSpy connected(&hub, &ParamManager::sig_connected);
        emit hub.getModbusWorkThread()->sig_connectDevice(pty.device, hub.baudRate);
        return connected.wait(10000);
    }
};

// A widget to destroy, and the edit typed into: the page (or window) is built on
// the hub, shown and brought to where the edit takes input.
struct Case
{
    std::function<QWidget*(ParamManager&)> build;
    const char* edit;
    const char* typed;
    bool guarded; // behind the debug page's password
};

MainWindow* windowOnPage(ParamManager& hub, const char* pageButton)
{
    hub.isTest = 1;
    auto* window = new MainWindow(&hub);
    window->resize(1280, 720);
    if (pageButton)
        window->findChild<QPushButton*>(QLatin1String(pageButton))->click();
    return window;
}

const QMap<QString, Case>& cases()
{
    static const QMap<QString, Case> table = {
        {"settings page, sweep start",
         {[](ParamManager& hub) { return new ConfigModuleForm(&hub); }, "edt_fsStart", "30000000",
          false}},
        {"debug page, set point",
         {[](ParamManager& hub) { return new MonitorModuleForm(&hub); }, "edt_laserTempSet", "0.3",
          true}},
        {"main page, chart time",
         {[](ParamManager& hub) { return new MainModuleForm(&hub); }, "edt_setTime", "30", false}},
        {"vector page, measuring time",
         {[](ParamManager& hub) { return new VectorModuleWidget(&hub); }, "edt_MeasTime", "30",
          false}},
        {"save page, file name",
         {[](ParamManager& hub) { return new SaveModuleForm(&hub); }, "edt_fileName", "x.CSV",
          false}},
        {"main window, debug page's set point",
         {[](ParamManager& hub) { return windowOnPage(hub, "btnMonitor"); }, "edt_laserTempSet",
          "0.3", true}},
        {"main window, settings page's sweep start",
         {[](ParamManager& hub) { return windowOnPage(hub, "btnConfig"); }, "edt_fsStart",
          "30000000", false}},
        {"main window, bottom bar's low pass",
         {[](ParamManager& hub) { return windowOnPage(hub, nullptr); }, "edt_lowPass", "5", false}},
    };
    return table;
}

} // namespace

class TestPageTeardown : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { GuiPause::setScalePercent(0); }
    void unconfirmedEntryDiesWithThePage_data();
    void unconfirmedEntryDiesWithThePage();
};

void TestPageTeardown::unconfirmedEntryDiesWithThePage_data()
{
    QTest::addColumn<QString>("name");
    for (const QString& name : cases().keys())
        QTest::newRow(qPrintable(name)) << name;
}

void TestPageTeardown::unconfirmedEntryDiesWithThePage()
{
    QFETCH(QString, name);
    const Case& c = cases()[name];
    Line line;
    QVERIFY(line.open());
    ParamManager& hub = line.hub;

    QWidget* widget = c.build(hub);
    widget->show();
    QApplication::setActiveWindow(widget);
    QVERIFY(QTest::qWaitForWindowActive(widget));
    QLineEdit* edit = nullptr; // the debug and settings pages both have an edt_fsStart
    for (QLineEdit* e : widget->findChildren<QLineEdit*>(QLatin1String(c.edit)))
        if (e->isVisible())
            edit = e;
    QVERIFY(edit);
    if (c.guarded)
        unlock(edit);
    QApplication::setActiveWindow(widget);
    edit->setFocus();
    QTRY_VERIFY(edit->hasFocus());
    edit->selectAll();
    QTest::keyClicks(edit, QLatin1String(c.typed));
    QCOMPARE(edit->text(), QLatin1String(c.typed));

    const DataParam param = hub.dataParam();
    const int vectorSpan = SharedState::instance().vectorTimeSpan();
    QSignalSpy paramSyncs(&hub, &ParamManager::sig_syncDataParam);
    QSignalSpy pageWrites(&hub, &ParamManager::sig_sendCustomModbusData);
    delete widget;

    // Requests go out in order: whatever the page sent comes before this one.
    const QByteArray marker = readRequest(40999, 1);
    emit hub.sig_sendCustomModbusData(marker);
    QByteArray sent;
    QVERIFY(line.pty.readUntil(marker, PtyInstrument::DefaultTimeoutMs, &sent));
    for (const QByteArray& request : requestsIn(sent)) {
        const QString shown = request.toHex(' ').toUpper();
        QVERIFY2(hasValidCrc(request), qPrintable("not a request: " + shown));
        QVERIFY2(quint8(request[0]) == 0xAB || quint8(request[1]) == 0x03,
                 qPrintable("written: " + shown));
    }
    QCOMPARE(pageWrites.count(), 1);
    QCOMPARE(paramSyncs.count(), 0);
    const DataParam now = hub.dataParam();
    QCOMPARE(now.lowPass, param.lowPass);
    QCOMPARE(now.chartTime, param.chartTime);
    QCOMPARE(SharedState::instance().vectorTimeSpan(), vectorSpan);
}

MAG_TEST_MAIN(TestPageTeardown)
#include "tst_pageteardown.moc"
