// The save page in the program's main window on a virtual X server, with the
// virtual instrument streaming: PNGs of the page idle, recording, with the box of
// a recording that cannot be written, in Chinese, and with the box of a link lost
// while recording in both languages, written into the build tree.

#include "app/ParamManager.h"
#include "services/SaveModuleForm.h"
#include "tests/support/InstrumentProcess.h"
#include "tests/support/Screenshots.h"
#include "tests/support/TestSandbox.h"
#include "tests/support/XvfbMain.h"
#include "ui/MainModuleForm.h"
#include "ui/MainWindow.h"
#include "ui/widgets/CustomMenu.h"

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QStackedWidget>
#include <QTextEdit>

// Screenshot tests of the save page, run through a whole MainWindow. The instrument started once
// in initTestCase serves idleAndRecording. Each row of lostLinkWhileRecording starts its own
// instrument so that it can be stopped.
class TestSavePageScreenshot : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void idleAndRecording();
    void lostLinkWhileRecording_data();
    void lostLinkWhileRecording();

private:
    // Shared by the whole test case: its port is kept in m_port, and lostLinkWhileRecording reuses
    // its port directory for a second process.
    InstrumentProcess m_instrument;
    QString m_port;
};

void TestSavePageScreenshot::initTestCase()
{
    // Grabbing the screen later needs a real X display, so the run stops here on any other
    // platform plugin.
    QCOMPARE(QGuiApplication::platformName(), QString("xcb"));
    // The returned port is the name handed to the main page's connect action below; an empty one
    // means the process announced nothing.
    m_port = m_instrument.start({"--lock-step-ms", "300", "--seed", "29"});
    QVERIFY2(!m_port.isEmpty(), "the virtual instrument published no port");
    // Every PNG is written into MAG_ARTEFACT_DIR; mkpath also returns true when the directory
    // already exists.
    QVERIFY(QDir().mkpath(MAG_ARTEFACT_DIR));
}

void TestSavePageScreenshot::idleAndRecording()
{
    // Hub and window live on the stack, so each test function builds a fresh UI and tears it down
    // on return.
    ParamManager hub;
    MainWindow window(&hub);
    QVERIFY(Screenshots::showAtDesignSize(window));

    auto* mainPage = window.findChild<MainModuleForm*>();
    auto* page = window.findChild<SaveModuleForm*>();
    QVERIFY(mainPage && page);
    // Connects as the main page's menu action would, with the port as the chosen entry; reaching
    // device-ready may take up to 30 s.
    mainPage->slot_handleActionTriggered(m_port, QVariant());
    QTRY_VERIFY_WITH_TIMEOUT(hub.isDeviceReady(), 30000);

    // btnSave switches the stacked widget to the save page, and the comparison proves the switch
    // happened before the grab.
    QTest::mouseClick(window.findChild<QPushButton*>("btnSave"), Qt::LeftButton);
    QCOMPARE(window.findChild<QStackedWidget*>("stackedWidget")->currentWidget(), page);
    const QImage idle = grabArtefact(window, "savepage_idle.png");
    QCOMPARE(idle.size(), window.size());

    // Every text of the page fits its widget.
    for (auto* edit : page->findChildren<QLineEdit*>())
        if (edit->isVisible())
            QVERIFY2(edit->fontMetrics().horizontalAdvance(edit->text()) <
                         edit->contentsRect().width(),
                     qPrintable(edit->objectName() + ": " + edit->text()));
    // A button with text must be at least as wide as its size hint; the same check runs again
    // after switching to Chinese.
    for (auto* button : page->findChildren<QAbstractButton*>())
        if (button->isVisible() && !button->text().isEmpty())
            QVERIFY2(button->sizeHint().width() <= button->width(),
                     qPrintable(button->objectName()));

    auto* panel = page->findChild<QTextEdit*>("textEdit_console");
    // A note with a non-ASCII degree sign goes into the note field before recording starts.
    page->findChild<QTextEdit*>("textEdit")->setPlainText("Cell at 95 °C, sensor north of the hut");
    QTest::mouseClick(page->findChild<QPushButton*>("btn_Save"), Qt::LeftButton);
    QVERIFY(hub.isSaving());
    // More than 200 lines in the console panel means values have streamed for a while before the
    // recording shot is taken.
    QTRY_VERIFY_WITH_TIMEOUT(panel->document()->lineCount() > 200, 15000);
    const QImage recording = grabArtefact(window, "savepage_recording.png");

    // The panel shows values: dark text pixels inside it.
    const QRect box(panel->mapTo(&window, QPoint(0, 0)), panel->size());
    // Counts pixels darker than gray 120, skipping a 10-pixel border so the panel's frame is left
    // out; a 400 by 300 panel scans 379 by 279 pixels and needs over 500 dark ones.
    int text = 0;
    for (int y = box.top() + 10; y < box.bottom() - 10; ++y)
        for (int x = box.left() + 10; x < box.right() - 10; ++x)
            text += qGray(recording.pixel(x, y)) < 120 ? 1 : 0;
    QVERIFY2(text > 500, qPrintable(QString("%1 text pixels in the panel").arg(text)));
    QCOMPARE(page->findChild<QPushButton*>("btn_Save")->text(), QString("Saving"));

    // The folder goes away under the recording: one box tells the operator.
    QVERIFY(QDir(page->findChild<QLineEdit*>("edt_filePath")->text()).removeRecursively());
    QMessageBox* failureBox = nullptr;
    // Deleting the folder shown in edt_filePath makes the next write fail. The lambda keeps the
    // last visible QMessageBox among the top-level widgets, and QTRY calls it again until one
    // appears.
    const auto shownBox = [&failureBox] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* b = qobject_cast<QMessageBox*>(w); b && b->isVisible())
                failureBox = b;
        return failureBox != nullptr;
    };
    QTRY_VERIFY_WITH_TIMEOUT(shownBox(), 10000);
    // The box must be mapped and painted before the grab, or the shot could catch a blank window.
    QVERIFY(QTest::qWaitForWindowExposed(failureBox));
    failureBox->repaint();
    QCoreApplication::processEvents();
    // The file is checked to contain the name part given here, so the box must show the file it
    // could not write.
    const QString failurePath = QStringLiteral(MAG_ARTEFACT_DIR "/savepage_write_failure.png");
    // The screen where the window is: the box is a window of its own.
    const QRect frame = window.frameGeometry();
    QVERIFY(window.screen()
                ->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height())
                .save(failurePath));
    qInfo("screenshot: %s", qPrintable(failurePath));
    QVERIFY2(failureBox->text().contains("_MZ_1000Hz.CSV"), qPrintable(failureBox->text()));
    // The box is closed before the next click; the second click on btn_Save stops recording, as
    // isSaving shows.
    failureBox->close();

    QTest::mouseClick(page->findChild<QPushButton*>("btn_Save"), Qt::LeftButton);
    QVERIFY(!hub.isSaving());

    // The language menu's choice, as the operator makes it.
    emit window.findChild<CustomMenu*>(QString(), Qt::FindDirectChildrenOnly)
        ->triggered(QStringLiteral("中文"), QVariant());
    // The menu signal relabels the page at once: the idle label now reads in Chinese, and the
    // buttons must still fit their new texts.
    QCOMPARE(page->findChild<QPushButton*>("btn_Save")->text(), QString("保存"));
    grabArtefact(window, "savepage_chinese.png");
    for (auto* button : page->findChildren<QAbstractButton*>())
        if (button->isVisible() && !button->text().isEmpty())
            QVERIFY2(button->sizeHint().width() <= button->width(),
                     qPrintable(button->objectName()));
}

void TestSavePageScreenshot::lostLinkWhileRecording_data()
{
    // The rows hold int 0 and 1, which the test assigns straight to hub.isChinese.
    QTest::addColumn<int>("isChinese");
    QTest::newRow("English") << 0;
    QTest::newRow("Chinese") << 1;
}

void TestSavePageScreenshot::lostLinkWhileRecording()
{
    QFETCH(int, isChinese);
    // Uses the shared instrument's port directory but runs as its own process, so stopping it
    // leaves m_instrument running for later tests.
    InstrumentProcess instrument(m_instrument.portDir()); // this one goes away
    const QString port = instrument.start({"--lock-step-ms", "300", "--seed", "37"});
    QVERIFY2(!port.isEmpty(), "the virtual instrument published no port");
    ParamManager hub;
    // The language is set on the hub before MainWindow is built from it.
    hub.isChinese = isChinese;
    MainWindow window(&hub);
    QVERIFY(Screenshots::showAtDesignSize(window));
    window.findChild<MainModuleForm*>()->slot_handleActionTriggered(port, QVariant());
    QTRY_VERIFY_WITH_TIMEOUT(hub.isDeviceReady(), 30000);
    QTest::mouseClick(window.findChild<QPushButton*>("btnSave"), Qt::LeftButton);
    auto* page = window.findChild<SaveModuleForm*>();
    QTest::mouseClick(page->findChild<QPushButton*>("btn_Save"), Qt::LeftButton);
    QVERIFY(hub.isSaving());
    // A non-empty recordingFile means a file is open; the box text is checked against it at the
    // end.
    QTRY_VERIFY_WITH_TIMEOUT(!hub.recordingFile().isEmpty(), 15000);

    // Stopping the process drops the link in the middle of a recording, which must bring up a
    // message box.
    instrument.stop();
    QMessageBox* box = nullptr;
    const auto shownBox = [&box] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* b = qobject_cast<QMessageBox*>(w); b && b->isVisible())
                box = b;
        return box != nullptr;
    };
    QTRY_VERIFY_WITH_TIMEOUT(shownBox(), 10000);
    // The guard closes the box on every return, a failed QVERIFY included, so it cannot linger
    // into the next row.
    const auto closeBox = qScopeGuard([box] { box->close(); });
    QVERIFY(QTest::qWaitForWindowExposed(box));
    QTRY_VERIFY(!hub.isSaving()); // the page behind it is reset
    box->repaint();
    QCoreApplication::processEvents();
    // Each data row writes its own file, named after its language.
    const QString path = QStringLiteral(MAG_ARTEFACT_DIR "/savepage_lost_link_%1.png")
                             .arg(isChinese == 1 ? "chinese" : "english");
    const QRect frame = window.frameGeometry();
    QVERIFY(window.screen()
                ->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height())
                .save(path));
    qInfo("screenshot: %s", qPrintable(path));
    // The path is compared in native-separator form, as the box shows it.
    QVERIFY2(box->text().contains(QDir::toNativeSeparators(hub.recordingFile())),
             qPrintable(box->text()));
}

// The XvfbMain macro provides main for this test case.
MAG_TEST_MAIN_XVFB(TestSavePageScreenshot)

#include "tst_savepage_screenshot.moc"
