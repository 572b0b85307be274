/*
 * Records the scalar and vector streams in its own thread and passes them on for upload.
 * saveCSVData collects one rate's samples until one second's worth is pending; slot_saveVectorXYZS
 * collects VectorBatch vector records. Both stamp their samples through m_clock, emit the upload
 * signal, split the rows with recordRows where the clock rolls to a new path, and write them
 * through m_appender. Each finished batch then counts down the requested length and may remove old
 * CSV files. report and giveUpHeld keep m_lostRows in step with the write-fault spell; crash-log
 * and B9 test rows go straight through RegularFile::append.
 */
#include "services/SaveFileThread.h"

#include "app/RegularFile.h"
#include "app/RuntimePaths.h"
#include "app/SharedState.h"
#include "device/VectorDecoding.h"
#include "services/RecordingFormat.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QTextStream>

#include <algorithm>
#include <cmath>

SaveFileThread::SaveFileThread()
    : QObject(nullptr),
      m_writeFaults(FaultSpell::untilSuccess(
          [this](qint64 faults) {
              return QStringLiteral(
                         "Recording file written again after %1 failed writes, %2 rows lost")
                  .arg(faults)
                  .arg(m_lostRows);
          },
          [this](qint64 faults) {
              return QStringLiteral("Recording stopped after %1 failed writes, %2 rows not written")
                  .arg(faults)
                  .arg(m_lostRows);
          }))
{
    m_thread.start(this);
}

SaveFileThread::~SaveFileThread()
{
    // The thread is stopped first so that no slot runs while the held rows get their last flush.
    m_thread.stop();
    giveUpHeld();
}

void SaveFileThread::slots_syncSaveParam(bool isSave, int interval, QString filePathName,
                                         bool isSaveConsecutivefiles)
{
    // Held rows are flushed or given up before recording turns off.
    if (!isSave)
        giveUpHeld();
    m_save = isSave;
    m_clock.setPath(filePathName);
    // countDown lowers this once per finished batch; a value of 0 or below never reaches 0 there,
    // so such a recording never ends by itself.
    m_countdown = qint64(interval);
    m_isSaveConsecutivefiles = isSaveConsecutivefiles;
    if (isSave) {
        m_clock.requestRebase();
        // Clearing the file name makes the next write announce its file again, even when the file
        // is the same.
        m_recordingFile.clear();
    }
}

bool SaveFileThread::takeResyncRequest()
{
    SharedState& state = SharedState::instance();
    if (!state.resyncTime())
        return false;
    // The flag is consumed here, so only one stamp call sees each resync request.
    state.setResyncTime(false);
    return true;
}

void SaveFileThread::saveCSVData(QVector<double> datas, int data_frequency, QDateTime utcTime)
{
    const int step = RecordingClock::stepMsFor(data_frequency);
    if (step < 1) {
        qDebug() << "saveCSVData: no step for the rate" << data_frequency;
        return;
    }
    const qint64 arrival =
        utcTime.isValid() ? utcTime.toMSecsSinceEpoch() : QDateTime::currentMSecsSinceEpoch();

    // The stamp of this chunk's first sample; the others follow at step ms each.
    const qint64 first = m_clock.stamp(arrival, takeResyncRequest(), datas.size(), step);
    // Samples left over from another rate never complete a batch of this one.
    if (m_pendingRate != data_frequency) {
        m_pendingStamps.clear();
        m_pendingValues.clear();
        m_pendingRate = data_frequency;
    }
    for (int i = 0; i < datas.size(); ++i) {
        m_pendingStamps.append(first + qint64(step) * i);
        m_pendingValues.append(datas[i]);
    }

    // A batch is one second of samples: at rate 10, two chunks of 5 complete it, while a chunk
    // that overshoots discards everything pending.
    if (m_pendingValues.size() == data_frequency) {
        finishBatch(data_frequency, step);
    } else if (m_pendingValues.size() > data_frequency) {
        qDebug() << "saveCSVData: more samples than one second, dropped:" << m_pendingValues.size()
                 << data_frequency;
        m_pendingStamps.clear();
        m_pendingValues.clear();
    }

    cleanupCheck(arrival);
}

void SaveFileThread::cleanupCheck(qint64 arrivalMs)
{
    if (!m_clock.cleanupDue(arrivalMs))
        return;
    const QString& path = m_clock.path();
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    // Files started more than KeepSecs before this arrival are removed; a path without a slash
    // names no folder, so nothing goes.
    if (slash >= 0)
        removeOldCsvFiles(path.left(slash), arrivalMs - KeepSecs * 1000);
}

void SaveFileThread::countDown()
{
    // Predecrement, so an interval of n ends on the n-th batch.
    if (--m_countdown == 0) {
        m_save = false;
        giveUpHeld();
        emit sig_saveFinished();
    }
}

void SaveFileThread::recordRows(
    const QVector<qint64>& stamps, RecordingClock::Roll roll,
    const std::function<void(const QString& path, int from, int to)>& write)
{
    // Rolls happen whether or not a recording runs; only the writing depends on it.
    const bool writing = m_save && !m_clock.path().isEmpty();
    QString path = m_clock.path();
    int from = 0;
    for (int i = 0; i < stamps.size(); ++i) {
        // roll runs for every stamp even when nothing is written, so the clock's path keeps up
        // with the data.
        if (!m_clock.roll(stamps[i], roll))
            continue;
        // Example: ten stamps with a roll at index 4 write rows 0 to 4 to the old path and 4 to 10
        // to the new one; a roll at index 0 writes nothing before it.
        if (writing && i > from)
            write(path, from, i);
        path = m_clock.path();
        from = i;
    }
    if (writing && stamps.size() > from)
        write(path, from, stamps.size());
}

void SaveFileThread::finishBatch(int rate, int step)
{
    // The upload goes out before any file is written and does not wait on the files; the pending
    // batch is cleared only after writeMzCsv has read it.
    emit sig_SendServerData(m_pendingStamps.first(), m_pendingValues, rate, step);
    recordRows(m_pendingStamps, RecordingClock::rollFor(rate),
               [&](const QString& path, int from, int to) { writeMzCsv(path, rate, from, to); });
    m_pendingStamps.clear();
    m_pendingValues.clear();
    countDown();
}

void SaveFileThread::writeMzCsv(const QString& path, int rate, int from, int to)
{
    // m_rows is one buffer reused for every write.
    m_rows.clear();
    RecordingFormat::appendMzRows(m_rows, rate, m_pendingStamps.constData() + from,
                                  m_pendingValues.constData() + from, to - from);
    const QString fileName = RecordingFormat::mzFileName(path, rate);
    // The row count lets the appender report how many rows were lost if its held rows are dropped
    // later.
    if (report(m_appender.append(fileName, m_rows, to - from)))
        wroteTo(fileName);
}

bool SaveFileThread::report(const RowAppender::Outcome& outcome)
{
    m_lostRows += outcome.droppedRows;
    if (!outcome.written) {
        // sig_saveFailed goes out only when the fault spell says so, not on every failed write.
        if (m_writeFaults.fault(outcome.logLine))
            emit sig_saveFailed(outcome.fileName, outcome.error);
        return false;
    }
    // success() builds its text with the rows lost so far, so the count is zeroed only afterwards.
    m_writeFaults.success();
    m_lostRows = 0;
    return true;
}

void SaveFileThread::wroteTo(const QString& fileName)
{
    if (fileName == m_recordingFile)
        return;
    m_recordingFile = fileName;
    emit sig_recordingFile(fileName);
}

void SaveFileThread::giveUpHeld()
{
    // With nothing held, or a final flush that succeeds, there is nothing to give up.
    if (!m_appender.holdsRows() || report(m_appender.flush()))
        return;
    // The dropped rows join the count before finish() builds its text.
    m_lostRows += m_appender.dropHeld();
    m_writeFaults.finish();
    m_lostRows = 0;
}

void SaveFileThread::removeOldCsvFiles(const QString& folder, qint64 cutoffMs)
{
    QDir dir(folder);
    if (!dir.exists())
        return;
    const QStringList names = dir.entryList({QStringLiteral("*.CSV")}, QDir::Files, QDir::NoSort);
    for (const QString& name : names) {
        // The names carry the UTC time they were started at.
        if (name.size() < 15 || name.at(8) != QLatin1Char('_'))
            continue;
        const QDate date = QDate::fromString(name.left(8), QStringLiteral("yyyyMMdd"));
        const QTime time = QTime::fromString(name.mid(9, 6), QStringLiteral("hhmmss"));
        if (!date.isValid() || !time.isValid())
            continue;
        // A link of that name goes as a link; a failure is tried again next day.
        if (QDateTime(date, time, Qt::UTC).toMSecsSinceEpoch() < cutoffMs)
            RegularFile::remove(dir.filePath(name));
    }
}

void SaveFileThread::slot_saveCrashLog(qint64 timestamp, QString text)
{
    // Local time picks both the day's file and the time at the start of the line.
    const QDateTime t = QDateTime::fromSecsSinceEpoch(timestamp, Qt::LocalTime);
    const QString folder = RuntimePaths::logsDir();
    RegularFile::makePath(folder); // a failure shows when the file is opened
    const QString path = folder + QStringLiteral("/MZ_Crash_") +
                         t.toString(QStringLiteral("yyyy_MM_dd")) + QStringLiteral(".dmp");
    // UTF-8, as every other text file of the program.
    const QByteArray line = (t.toString(QStringLiteral("HH:mm:ss  ")) + text).toUtf8() + '\n';
    QString error;
    bool opened = false;
    // opened tells a failed open apart from a failed write for the log line.
    if (RegularFile::append(path, line, true, &error, &opened))
        return;
    if (opened)
        qDebug() << "Failed to write file" << path << ":" << error;
    else
        qDebug() << "Failed to open file for writing:" << error << path;
}

void SaveFileThread::slot_saveVectorB9orB12CSV(QVector<double> datas)
{
    static const char* const Labels[] = {"1111", "1000", "0100", "1111", "0010",
                                         "0001", "1111", "0000", "0000"};
    const auto now = [] {
        return QDateTime::currentDateTimeUtc().toString(QStringLiteral("HHmmss"));
    };
    // The file is named after the time of the first call; after 399601 calls a new file with a new
    // time begins.
    if (m_testStart.isEmpty())
        m_testStart = now();
    if (++m_testCalls >= 399601) {
        m_testCalls = 0;
        m_testStart = now();
    }
    const QString path = RuntimePaths::appDir() + QStringLiteral("/file/B9三轴测试_") +
                         m_testStart + QStringLiteral(".CSV");
    QByteArray rows;
    QTextStream out(&rows);
    // Each value is written with ten significant digits.
    out.setRealNumberPrecision(10);
    for (int k = 0; k < datas.size(); ++k) {
        out << datas[k] << "," << Labels[k % 9] << "\n";
        // After each triple: (b^2 + c^2) / 2 - a^2, with the triple's first value as a.
        if ((k + 1) % 3 == 0) {
            const double a = datas[k - 2], b = datas[k - 1], c = datas[k];
            out << (b * b + c * c) * 0.5 - a * a << ",sqrt\n";
        }
        // After each group of nine: S from the group's first, fourth and seventh values, then a
        // separator line.
        if ((k + 1) % 9 == 0) {
            out << "S," << VectorDecoding::scalarTotal(datas[k - 5], datas[k - 2], datas[k - 8])
                << "\n";
            out << "--------------,-------------\n";
        }
    }
    out.flush();
    QString error;
    bool opened = false;
    if (RegularFile::append(path, rows, true, &error, &opened))
        return;
    if (opened)
        qDebug().noquote() << "B9 test rows not written to" << path << "-" << error;
    else
        qDebug().noquote() << "ceshi 1211-2 :" + error + ":" + path;
}

void SaveFileThread::slot_saveVectorXYZS(FIDVectorNum fidVectorNum, QDateTime utcTime)
{
    XYZST sample;
    sample.xValue = fidVectorNum.x;
    sample.yValue = fidVectorNum.y;
    sample.zValue = fidVectorNum.z;
    sample.sValue = fidVectorNum.s;
    for (int i = 0; i < 9; ++i)
        sample.f[i] = fidVectorNum.f[i];
    // A record the decoder marked invalid still holds the nine measured
    // frequencies: it is recorded like any other. Only a value that is not
    // finite, which no reader of the file or the upload could take, stays out.
    bool finite = true;
    // Each record is flagged once here; the flag decides both its upload and its row.
    for (const double v : {sample.xValue, sample.yValue, sample.zValue, sample.sValue})
        finite = finite && std::isfinite(v);
    for (const double v : sample.f)
        finite = finite && std::isfinite(v);
    m_vectorPending.append(sample);
    m_vectorFinite.append(finite);
    if (m_vectorPending.size() < VectorBatch)
        return;

    const qint64 arrival =
        utcTime.isValid() ? utcTime.toMSecsSinceEpoch() : QDateTime::currentMSecsSinceEpoch();
    // The first vector batch after construction rebases the clock, as a resync request does.
    const qint64 first = m_clock.stamp(arrival, takeResyncRequest() || m_vectorFirstBatch,
                                       m_vectorPending.size(), VectorStepMs);
    m_vectorFirstBatch = false;
    m_vectorStamps.resize(m_vectorPending.size());
    for (int i = 0; i < m_vectorPending.size(); ++i) {
        m_vectorStamps[i] = first + qint64(VectorStepMs) * i;
        m_vectorPending[i].time = RecordingFormat::timeText(m_vectorStamps[i], true);
    }

    finishVectorBatch();
    cleanupCheck(arrival);
    m_vectorPending.clear();
    m_vectorFinite.clear();
}

void SaveFileThread::finishVectorBatch()
{
    sendVectorRuns();

    // Vector data roll at every full hour, by the rows' own stamps.
    recordRows(m_vectorStamps, RecordingClock::Roll::AtFullHour,
               [this](const QString& path, int from, int to) { writeVectorCsv(path, from, to); });
    countDown();
}

void SaveFileThread::sendVectorRuns()
{
    const int count = m_vectorPending.size();
    int i = 0;
    // Example: flags finite, finite, not, finite send two runs, two records from stamp 0 and one
    // from stamp 3; each run starts at its own first stamp so that the even spacing holds.
    while (i < count) {
        if (!m_vectorFinite[i]) {
            ++i;
            continue;
        }
        int end = i + 1;
        while (end < count && m_vectorFinite[end])
            ++end;
        emit sig_SendServerVectorData(m_vectorStamps[i], m_vectorPending.mid(i, end - i),
                                      VectorRate, VectorStepMs);
        i = end;
    }
}

void SaveFileThread::writeVectorCsv(const QString& path, int from, int to)
{
    const int rows =
        int(std::count(m_vectorFinite.constBegin() + from, m_vectorFinite.constBegin() + to, true));
    // A range with no finite record writes nothing, so no file is opened or created for it.
    if (rows == 0)
        return;
    m_rows.clear();
    for (int i = from; i < to; ++i)
        if (m_vectorFinite[i])
            RecordingFormat::appendVectorRows(m_rows, m_vectorPending.constData() + i, 1);
    const QString fileName = RecordingFormat::vectorFileName(path);
    if (report(m_appender.append(fileName, m_rows, rows)))
        wroteTo(fileName);
}
