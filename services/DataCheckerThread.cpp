/*
 * Watches the stream in its own thread. slot_DataCheck keeps every step-th value of each batch,
 * each stamped one second after the one before, in a window held 70 s behind its newest entry. It
 * warns when the newest 60 entries only rise or only fall, or when the newest 10 all lie outside
 * 10000 to 90000 nT. The timer's slot_onCheckData warns when more than 10 s have passed since
 * m_awaitedSince. Both first call observeStatus, which clears the window when the light's change
 * count moves or the light is not locked. slot_streamRequest stops checking and arms it again.
 */
#include "services/DataCheckerThread.h"

#include "app/SharedState.h"
#include "device/Instrument.h"
#include "device/SamplingRates.h"

#include <QDateTime>
#include <QDebug>
#include <QThread>
#include <QTimer>

DataCheckerThread::DataCheckerThread(Clock clock, SharedState* state, int checkIntervalMs)
    : m_clock(clock ? std::move(clock) : Clock([] { return QDateTime::currentSecsSinceEpoch(); })),
      m_state(state ? state : &SharedState::instance()), m_checkIntervalMs(checkIntervalMs)
{
    // Taking the current count here keeps the first look from clearing the window for changes made
    // before the watchdog existed.
    m_seenStatusChanges = m_state->readLightStatus().changes;
    m_thread.start(this);
    // Queued to this object, now in its thread: runs there once its loop runs.
    QMetaObject::invokeMethod(this, "slot_initTimer", Qt::QueuedConnection);
}

DataCheckerThread::~DataCheckerThread()
{
    m_thread.stop();
}

void DataCheckerThread::setClock(Clock clock)
{
    auto set = [this, c = std::move(clock)] { m_clock = c; };
    // A blocking queued call from the object's own thread would deadlock, so that case sets the
    // clock directly.
    if (QThread::currentThread() == thread())
        set();
    else
        QMetaObject::invokeMethod(this, set, Qt::BlockingQueuedConnection);
}

QString DataCheckerThread::noDataText()
{
    return QStringLiteral("没有数据发过来，请检查设备");
}

QString DataCheckerThread::lockLossText()
{
    return QStringLiteral("设备失锁中，请检查设备");
}

void DataCheckerThread::slot_initTimer()
{
    m_timer = new QTimer(this);
    connect(m_timer, &QTimer::timeout, this, &DataCheckerThread::slot_onCheckData);
    m_timer->start(m_checkIntervalMs);
}

int DataCheckerThread::observeStatus()
{
    const LightStatusReading light = m_state->readLightStatus();
    if (light.changes != m_seenStatusChanges) {
        m_seenStatusChanges = light.changes;
        m_window.clear();
        // A relock gives the stream its full time to come again.
        if (m_awaitedSince >= 0)
            m_awaitedSince = m_clock();
    }
    if (light.status != Instrument::WorkState::Locked)
        m_window.clear();
    return light.status;
}

void DataCheckerThread::slot_streamRequest(ModbusAddr modbusAddr)
{
    if (modbusAddr == AddrStopStream) {
        m_streamStopped = true;
        m_window.clear();
        m_awaitedSince = -1;
    } else if (modbusAddr == AddrStartStream) {
        m_streamStopped = false;
        m_awaitedSince = m_clock(); // a stream that never brings a value is missing too
    }
}

void DataCheckerThread::slot_onCheckData()
{
    // Example on the 5 s timer: with the last entry at 100, the checks at 105 and 110 stay quiet
    // and 115 warns since 15 > 10; the warning repeats each tick until data come.
    if (observeStatus() != Instrument::WorkState::Locked || m_streamStopped || m_awaitedSince < 0)
        return;
    if (m_clock() - m_awaitedSince > NoDataSeconds)
        emit sig_dataCheckMsg(noDataText());
}

void DataCheckerThread::slot_DataCheck(QVector<double> datas, FrequencyType fre)
{
    // Batches still handed out after a stop are not a running stream.
    if (observeStatus() != Instrument::WorkState::Locked || m_streamStopped)
        return;
    // A rate missing from RateMap gives 0 and stops the batch here.
    const int step = RateMap.value(int(fre), 0);
    if (step <= 0) {
        // One line when batches of such a rate begin, not one per batch.
        if (int(fre) != m_ignoredRate)
            qDebug() << "data check: no step for the rate" << int(fre) << ", batches ignored";
        m_ignoredRate = int(fre);
        return;
    }
    m_ignoredRate = 0;

    qint64 t = m_clock();
    // Example: step 5 and ten values at time 100 keep values 0 and 5 at 100 and 101, so the
    // awaited time can run ahead of the clock.
    for (int i = 0; i < datas.size(); i += step)
        m_window.append({t++, datas.at(i)});
    if (m_window.isEmpty())
        return;
    m_awaitedSince = m_window.last().time;

    // Entries more than 70 s behind the newest go; the window is oldest first, so the scan stops
    // at the first entry kept.
    const qint64 oldest = m_window.last().time - WindowSeconds;
    int drop = 0;
    while (drop < m_window.size() && m_window.at(drop).time < oldest)
        ++drop;
    m_window.remove(0, drop);

    // Only the newest 60 entries are judged; the return keeps one batch to one warning.
    if (m_window.size() >= MonotonicRun &&
        isStrictlyMonotonic(m_window.mid(m_window.size() - MonotonicRun))) {
        emit sig_dataCheckMsg(lockLossText());
        return;
    }
    if (m_window.size() >= RangeRun && isOutOfRange(m_window.mid(m_window.size() - RangeRun)))
        emit sig_dataCheckMsg(lockLossText());
}

bool DataCheckerThread::isStrictlyIncreasing(const QVector<DataCheckSample>& samples)
{
    for (int i = 1; i < samples.size(); ++i) {
        // The negated comparison makes an equal pair or a NaN end the run.
        if (!(samples.at(i).value > samples.at(i - 1).value))
            return false;
    }
    return true;
}

bool DataCheckerThread::isStrictlyDecreasing(const QVector<DataCheckSample>& samples)
{
    for (int i = 1; i < samples.size(); ++i) {
        if (!(samples.at(i).value < samples.at(i - 1).value))
            return false;
    }
    return true;
}

bool DataCheckerThread::isStrictlyMonotonic(const QVector<DataCheckSample>& samples)
{
    return isStrictlyIncreasing(samples) || isStrictlyDecreasing(samples);
}

bool DataCheckerThread::isOutOfRange(const QVector<DataCheckSample>& samples)
{
    // Without this an empty list would count as out of range, since allHigh and allLow both start
    // true.
    if (samples.isEmpty())
        return false;
    bool allHigh = true, allLow = true;
    for (const DataCheckSample& s : samples) {
        allHigh = allHigh && s.value > RangeHigh;
        allLow = allLow && s.value < RangeLow;
    }
    return allHigh || allLow;
}
