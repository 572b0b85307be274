// The save page with the real hub and recorder: gathering one second, the
// latest-value panel, start and stop, comments, the timed end, the reset and
// the failure box.

#include "app/Logger.h"
#include "app/ParamManager.h"
#include "services/RecordingFormat.h"
#include "services/SaveFileThread.h"
#include "services/SaveModuleForm.h"
#include "tests/support/TestMain.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTextEdit>

namespace {
// One emission of sig_updateForm in a scripted run: the rate the hub is set to just before it, how
// many samples the piece holds, and the value cast to FrequencyType as the piece's tag.
struct Call
{
    int hubRate;
    int count;
    int frequency;
};

// A fixed UTC instant used as the page clock, so names built from it come out as 20250304_050607.
const QDateTime Press1(QDate(2025, 3, 4), QTime(5, 6, 7), Qt::UTC);

// Reads the logger's current file as non-empty lines. If the file cannot be opened, the list is
// empty and a later search for a line simply fails.
QStringList loggerLines()
{
    QFile file(Logger::instance()->currentFilePath());
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
}

QString readText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Returns the first visible message box among the top-level widgets, or nullptr. A closed box that
// is still waiting to be deleted does not count.
QMessageBox* shownBox()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible())
            return box;
    return nullptr;
}
} // namespace

Q_DECLARE_METATYPE(Call)
Q_DECLARE_METATYPE(QVector<Call>)

class TestSaveModuleForm : public QObject
{
    Q_OBJECT
private slots:
    void gathersOneSecond_data();
    void gathersOneSecond();
    void panelShowsEveryTenthSample();
    void startAndStop_data();
    void startAndStop();
    void timedRecordingEndsItself();
    void folderThatCannotBeCreated();
    void resetStopsAndRestoresDefaults();
    void writeFailureBox();
    void pageHooks();

private:
    // Looks up a form widget by type and object name. The result is nullptr when no child matches
    // both.
    template <typename T> T* child(SaveModuleForm& page, const char* name)
    {
        return page.findChild<T*>(QLatin1String(name));
    }
};

// Each row scripts the calls and lists the batch sizes sig_saveCSVData must emit, in order. For
// example, 20 pieces of 50 at 1000 Hz make 1000 samples and one batch. 40 single samples at 20 Hz
// make two batches of 20. Pieces tagged 111 never match the hub rate of 1000, so nothing is
// emitted.
void TestSaveModuleForm::gathersOneSecond_data()
{
    QTest::addColumn<QVector<Call>>("calls");
    QTest::addColumn<QVector<int>>("batches"); // sizes emitted, in order

    QVector<Call> pieces(20, {1000, 50, 1000});
    QTest::newRow("20 pieces of 50 at 1000 Hz") << pieces << QVector<int>{1000};
    QTest::newRow("20 Hz one sample a call")
        << QVector<Call>(40, {20, 1, 20}) << QVector<int>{20, 20};
    QTest::newRow("500 Hz") << QVector<Call>(10, {500, 50, 500}) << QVector<int>{500};
    QTest::newRow("1 Hz one value a call") << QVector<Call>(2, {1, 1, 1}) << QVector<int>{1, 1};
    QTest::newRow("vector data (111) is not gathered")
        << QVector<Call>(30, {1000, 50, 111}) << QVector<int>{};
    // 12 pieces of 50 hold 600 samples, less than one second at 1000 Hz. The rate then drops to 20
    // while one more piece is still tagged 1000. That mismatch discards everything held, and only
    // the 20 single 20 Hz samples that follow form a batch.
    QVector<Call> changeMarked1000(12, {1000, 50, 1000});
    changeMarked1000 << Call{20, 50, 1000} << QVector<Call>(20, {20, 1, 20});
    QTest::newRow("rate change, a call still marked 1000 Hz")
        << changeMarked1000 << QVector<int>{20};
    // After 600 samples at 1000 Hz, the first 20 Hz sample would make 601 held against a rate of
    // 20. That overflow clears everything, so that sample is lost too. The remaining 20 calls make
    // exactly one batch.
    QVector<Call> changeMarked20(12, {1000, 50, 1000});
    changeMarked20 << QVector<Call>(21, {20, 1, 20});
    QTest::newRow("rate change, the first 20 Hz call") << changeMarked20 << QVector<int>{20};
}

void TestSaveModuleForm::gathersOneSecond()
{
    QFETCH(QVector<Call>, calls);
    QFETCH(QVector<int>, batches);
    ParamManager hub;
    SaveModuleForm page(&hub);
    QSignalSpy saved(&hub, &ParamManager::sig_saveCSVData);
    // A running counter gives every sample a distinct value, so a lost, repeated or reordered
    // sample changes a batch's contents.
    double next = 0;
    QVector<double> sent; // what a batch should hold
    for (const Call& call : calls) {
        hub.samplingRate = call.hubRate;
        QVector<double> piece(call.count);
        for (double& v : piece)
            v = next++;
        // Taken just before the emit, so the batch stamp must fall between this moment and the
        // check after it.
        const QDateTime before = QDateTime::currentDateTimeUtc();
        emit hub.sig_updateForm(piece, FrequencyType(call.frequency));
        // Models the gathering: a piece whose tag equals the hub rate is appended to what is held.
        if (call.frequency == call.hubRate)
            sent += piece;
        // A mismatched tag, or holding more than one second, drops everything held, including the
        // piece just added.
        if (call.frequency != call.hubRate || sent.size() > call.hubRate)
            sent.clear();
        // Once exactly one second is held, the newest batch must carry those values, the hub rate
        // and a UTC stamp taken during this emit.
        if (sent.size() == call.hubRate) {
            QVERIFY(!saved.isEmpty());
            const QList<QVariant> batch = saved.last();
            QCOMPARE(batch.at(0).value<QVector<double>>(), sent);
            QCOMPARE(batch.at(1).toInt(), call.hubRate);
            const QDateTime at = batch.at(2).toDateTime();
            QCOMPARE(at.timeSpec(), Qt::UTC);
            QVERIFY(at >= before && at <= QDateTime::currentDateTimeUtc());
            // Starts the next second empty, as the page does after emitting.
            sent.clear();
        }
    }
    // The whole sequence of sizes also catches extra batches that the per-call checks would not
    // see.
    QVector<int> sizes;
    for (const auto& batch : saved)
        sizes << batch.at(0).value<QVector<double>>().size();
    QCOMPARE(sizes, batches);
    // startRefresh was never called, so gathering writes nothing to the panel.
    QVERIFY(child<QTextEdit>(page, "textEdit_console")->toPlainText().isEmpty());
}

void TestSaveModuleForm::panelShowsEveryTenthSample()
{
    ParamManager hub;
    SaveModuleForm page(&hub);
    // The clock sits 5 ms before a second boundary, so the shown rows cross into 05:06:08.
    page.setClock([] { return QDateTime(QDate(2025, 3, 4), QTime(5, 6, 7, 995), Qt::UTC); });
    page.startRefresh();
    // 50 samples at 1000 Hz span 50 ms, and every tenth is shown: indices 0, 10, 20, 30 and 40.
    // Their times are the clock plus 0, 10, 20, 30 and 40 ms. Their values are 50000 plus 0.00 to
    // 0.04, printed with two decimals.
    QVector<double> piece(50);
    for (int i = 0; i < piece.size(); ++i)
        piece[i] = 50000.0 + i * 0.001;
    emit hub.sig_updateForm(piece, Freq1000Hz);
    emit hub.sig_updateForm(QVector<double>{1.0}, Freq111Hz); // not shown
    const QStringList lines =
        child<QTextEdit>(page, "textEdit_console")->toPlainText().split('\n', Qt::SkipEmptyParts);
    // One table row a line pair: time, value.
    QCOMPARE(lines,
             QStringList({"05:06:07.995", "50000.00", "05:06:08.005", "50000.01", "05:06:08.015",
                          "50000.02", "05:06:08.025", "50000.03", "05:06:08.035", "50000.04"}));
}

// Per language: the index passed to slot_setLanguage, the button text while saving and while idle,
// and the comments label.
void TestSaveModuleForm::startAndStop_data()
{
    QTest::addColumn<int>("language");
    QTest::addColumn<QString>("saving");
    QTest::addColumn<QString>("notSaving");
    QTest::addColumn<QString>("commentsLabel");
    QTest::newRow("English") << 0 << "Saving"
                             << "Save"
                             << "Comments";
    QTest::newRow("Chinese") << 1 << "保存中"
                             << "保存"
                             << "备注";
}

void TestSaveModuleForm::startAndStop()
{
    QFETCH(int, language);
    QFETCH(QString, saving);
    QFETCH(QString, notSaving);
    QFETCH(QString, commentsLabel);
    ParamManager hub;
    hub.isChinese = language;
    SaveModuleForm page(&hub);
    page.slot_setLanguage(1);
    // Switching to 1 and back checks that the texts are restored by the switch, not only set at
    // construction.
    page.slot_setLanguage(language); // and back: the form's texts return
    QDateTime now = Press1;
    // The clock reads now by reference, so moving now later changes the stop's stamp.
    page.setClock([&] { return now; });
    // A folder whose name holds ".csv" keeps it, in the path and for the comments.
    const QString folder = QDir::currentPath() + "/press.csv.d/" + QTest::currentDataTag();
    QSignalSpy synced(&hub, &ParamManager::sig_syncSaveParam);

    auto* button = child<QPushButton>(page, "btn_Save");
    QCOMPARE(button->text(), notSaving);
    QCOMPARE(child<QLabel>(page, "label_4")->text(), commentsLabel);
    // The hand-typed name is replaced at the press by one built from the clock: 2025-03-04
    // 05:06:07 gives 20250304_050607.
    child<QLineEdit>(page, "edt_fileName")->setText("typed by hand.CSV");
    child<QLineEdit>(page, "edt_filePath")->setText(folder); // created at the press
    child<QLineEdit>(page, "edt_saveTime")->setText("7");
    child<QCheckBox>(page, "chk_saveFiles")->setChecked(false);
    child<QTextEdit>(page, "textEdit")->setPlainText("cell warmed up");
    QTest::mouseClick(button, Qt::LeftButton);

    QVERIFY(hub.isSaving());
    QCOMPARE(button->text(), saving);
    QVERIFY(page.isRefreshing());
    QCOMPARE(child<QLineEdit>(page, "edt_fileName")->text(), QString("20250304_050607.CSV"));
    const QString path1 = folder + "/20250304_050607.CSV";
    QCOMPARE(child<QLineEdit>(page, "edt_pathFileName")->text(), path1);
    QCOMPARE(synced.count(), 1);
    // One sync at start: saving on, the entered 7 seconds, the built path, and false as the last
    // argument.
    QCOMPARE(synced.at(0), (QList<QVariant>{true, 7, path1, false}));
    // The comments go to a .txt file with the recording's stem in the same folder.
    QCOMPARE(readText(folder + "/20250304_050607.txt"), QString("cell warmed up"));

    // 65 s after Press1 is 05:07:12. The stop's sync therefore names 20250304_050712.CSV, and a
    // second comments file is written while the first one stays.
    now = Press1.addSecs(65);
    page.slot_setLanguage(language); // a language change keeps the saving text
    QCOMPARE(button->text(), saving);
    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(!hub.isSaving());
    QCOMPARE(button->text(), notSaving);
    QVERIFY(!page.isRefreshing());
    QCOMPARE(synced.count(), 2);
    QCOMPARE(synced.at(1).at(0).toBool(), false);
    QCOMPARE(synced.at(1).at(2).toString(), folder + "/20250304_050712.CSV");
    QCOMPARE(readText(folder + "/20250304_050712.txt"), QString("cell warmed up"));
    QCOMPARE(readText(folder + "/20250304_050607.txt"), QString("cell warmed up"));
}

// At 20 Hz with a 3-second limit, 100 samples are 5 s of data. The file must stop at 3 × 20 = 60
// lines, and the end arrives asynchronously, hence the 10 s wait.
void TestSaveModuleForm::timedRecordingEndsItself()
{
    ParamManager hub;
    hub.samplingRate = 20;
    SaveModuleForm page(&hub);
    const QString folder = QDir::currentPath() + "/timed";
    child<QLineEdit>(page, "edt_filePath")->setText(folder);
    child<QLineEdit>(page, "edt_saveTime")->setText("3");
    QSignalSpy finished(&hub, &ParamManager::sig_saveFinished);
    QTest::mouseClick(child<QPushButton>(page, "btn_Save"), Qt::LeftButton);
    const QString path = child<QLineEdit>(page, "edt_pathFileName")->text();
    for (int i = 0; i < 5 * 20; ++i)
        emit hub.sig_updateForm(QVector<double>{double(i)}, Freq20Hz);
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 10000);
    QTRY_COMPARE(child<QPushButton>(page, "btn_Save")->text(), QString("Save"));
    QVERIFY(!hub.isSaving());
    QVERIFY(!page.isRefreshing());
    // Checked again after the button settles, so a second finish would be caught.
    QCOMPARE(finished.count(), 1);
    // Three seconds in the file, whatever the recorder had been given besides.
    QFile file(RecordingFormat::mzFileName(path, 20));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll().count('\n'), 60);
}

// An ordinary file is opened for writing, so a path below it cannot be created as a folder.
void TestSaveModuleForm::folderThatCannotBeCreated()
{
    ParamManager hub;
    SaveModuleForm page(&hub);
    QFile blocker(QDir::currentPath() + "/not-a-folder");
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    const QString bad = blocker.fileName() + "/sub";
    auto* button = child<QPushButton>(page, "btn_Save");

    child<QLineEdit>(page, "edt_filePath")->setText(bad);
    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(!hub.isSaving());
    QCOMPARE(button->text(), QString("Save"));
    // The failure is logged with the path exactly as typed, after the log's bracketed prefix.
    QVERIFY(loggerLines().indexOf(
                QRegularExpression(QString(".*\\] SaveModuleForm create %1 path failed")
                                       .arg(QRegularExpression::escape(bad)))) >= 0);
    // The operator must choose another folder: a box says so and names it.
    QMessageBox* box = shownBox();
    QVERIFY(box);
    // The box names the folder with the platform's native separators.
    QVERIFY2(box->text().contains(QDir::toNativeSeparators(bad)), qPrintable(box->text()));
    box->close();
    QTRY_VERIFY(!QApplication::topLevelWidgets().contains(box));

    // A running recording stops even when its folder is gone bad.
    child<QLineEdit>(page, "edt_filePath")->setText(QDir::currentPath() + "/good");
    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(hub.isSaving());
    child<QLineEdit>(page, "edt_filePath")->setText(bad);
    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(!hub.isSaving());
    QCOMPARE(button->text(), QString("Save"));
    QVERIFY(!shownBox()); // nothing was refused
}

// Resets mid-recording, with the panel already showing values, to check that reset both stops the
// recording and restores the fields.
void TestSaveModuleForm::resetStopsAndRestoresDefaults()
{
    ParamManager hub;
    SaveModuleForm page(&hub);
    page.setClock([] { return Press1; });
    child<QLineEdit>(page, "edt_filePath")->setText(QDir::currentPath() + "/elsewhere");
    child<QLineEdit>(page, "edt_saveTime")->setText("60");
    child<QTextEdit>(page, "textEdit")->setPlainText("note");
    QTest::mouseClick(child<QPushButton>(page, "btn_Save"), Qt::LeftButton);
    emit hub.sig_updateForm(QVector<double>(50, 1.0), Freq1000Hz);
    QVERIFY(!child<QTextEdit>(page, "textEdit_console")->toPlainText().isEmpty());

    QSignalSpy synced(&hub, &ParamManager::sig_syncSaveParam);
    page.reset();
    QVERIFY(!hub.isSaving());
    // Reset sends exactly one sync: saving off with a duration of 0.
    QCOMPARE(synced.count(), 1);
    QCOMPARE(synced.at(0).at(0).toBool(), false);
    QCOMPARE(synced.at(0).at(1).toInt(), 0);
    QCOMPARE(child<QPushButton>(page, "btn_Save")->text(), QString("Save"));
    QCOMPARE(child<QLineEdit>(page, "edt_saveTime")->text(), QString("0"));
    QVERIFY(child<QTextEdit>(page, "textEdit")->toPlainText().isEmpty());
    QVERIFY(child<QTextEdit>(page, "textEdit_console")->toPlainText().isEmpty());
    // The default folder is file under the working directory. It exists after the reset, and the
    // path name is rebuilt from the clock.
    const QString folder = QDir::currentPath() + "/file";
    QCOMPARE(child<QLineEdit>(page, "edt_filePath")->text(), folder);
    QCOMPARE(child<QLineEdit>(page, "edt_pathFileName")->text(), folder + "/20250304_050607.CSV");
    QVERIFY(QDir(folder).exists());
    QVERIFY(!page.isRefreshing());
}

// The folder is removed after the start, so the recorder's writes of each 20-sample second fail.
// 60 samples make three such seconds.
void TestSaveModuleForm::writeFailureBox()
{
    ParamManager hub;
    hub.samplingRate = 20;
    SaveModuleForm page(&hub);
    const QString folder = QDir::currentPath() + "/vanishing";
    child<QLineEdit>(page, "edt_filePath")->setText(folder);
    QTest::mouseClick(child<QPushButton>(page, "btn_Save"), Qt::LeftButton);
    QVERIFY(QDir(folder).exists());
    QVERIFY(QDir(folder).removeRecursively());
    for (int i = 0; i < 3 * 20; ++i)
        emit hub.sig_updateForm(QVector<double>{double(i)}, Freq20Hz);
    QTRY_VERIFY(shownBox());
    QMessageBox* box = shownBox();
    QCOMPARE(box->windowTitle(), QString("提示"));
    QCOMPARE(box->icon(), QMessageBox::Information);
    QVERIFY(box->testAttribute(Qt::WA_DeleteOnClose));
    QVERIFY2(box->text().contains(QDir::toNativeSeparators(folder)), qPrintable(box->text()));
    box->close();
    QTRY_VERIFY(!QApplication::topLevelWidgets().contains(box));
    // One box for the spell, however many seconds fail.
    for (int i = 0; i < 2 * 20; ++i)
        emit hub.sig_updateForm(QVector<double>{double(i)}, Freq20Hz);
    QTest::mouseClick(child<QPushButton>(page, "btn_Save"), Qt::LeftButton); // stop
    // A blocking queued no-op waits until the recorder object's thread has handled everything
    // queued before it. processEvents then delivers anything that thread posted back, so a late
    // box would show here.
    QMetaObject::invokeMethod(
        hub.getSaveFileThread(), [] {}, Qt::BlockingQueuedConnection);
    QCoreApplication::processEvents();
    QVERIFY(!shownBox());
}

// enter starts the panel only while the hub reports a recording. leave stops it, setLanguage(1)
// during a recording gives the saving text, and reset ends the recording.
void TestSaveModuleForm::pageHooks()
{
    ParamManager hub;
    SaveModuleForm page(&hub);
    const PageHooks hooks = page.pageHooks();
    hooks.enter();
    QVERIFY(!page.isRefreshing()); // nothing recorded: no panel
    hub.setSaveParam(true, 0, QDir::currentPath() + "/hooks/20250101_000000.CSV", true);
    hooks.enter();
    QVERIFY(page.isRefreshing());
    hooks.leave(PageHooks::MainPage);
    QVERIFY(!page.isRefreshing());
    hooks.setLanguage(1);
    QCOMPARE(child<QPushButton>(page, "btn_Save")->text(), QString("保存中"));
    hooks.reset();
    QVERIFY(!hub.isSaving());
}

MAG_TEST_MAIN(TestSaveModuleForm)
#include "tst_savemoduleform.moc"
