/*
 * Serial transport worker that owns one QSerialPort, used raw for every request and reply, and a
 * Modbus RTU client made on first use with the same port settings. Each request from
 * slots_readData picks a readyRead handler through switchHandler. When the request selector
 * changes, switchHandler drops the other handlers, the bytes already buffered and the readers'
 * partial replies. Handlers feed readers that cut whole replies or frames out of the byte stream
 * and emit them on sig_readDataFinished, while FaultSpell members count what failed. Writes are
 * checked against the running totals of queued and written bytes, and serial errors mark the link
 * lost once and close it by a queued call. The constructor starts the worker thread last, and
 * m_currentAddr is shared under m_addrMutex.
 */
#include "device/ModbusManager.h"

#include "app/Logger.h"
#include "app/SharedState.h"
#include "device/SamplingRates.h"
#include "device/SerialPortNames.h"

#include <QDebug>
#include <QMetaEnum>
#include <QModbusRtuSerialMaster>
#include <QMutexLocker>
#include <QThread>
#include <QTimer>

ModbusManager::ModbusManager() : m_port(new QSerialPort(this))
{
    m_port->setParity(QSerialPort::NoParity);
    m_port->setDataBits(QSerialPort::Data8);
    m_port->setStopBits(QSerialPort::OneStop);
    m_port->setFlowControl(QSerialPort::NoFlowControl);
    connect(m_port, &QSerialPort::errorOccurred, this, &ModbusManager::onSerialError);
    // m_bytesWritten is the running total that writeRaw's delayed check and the upgrade compare
    // with. During an upgrade, once that total reaches the end of the current piece,
    // sendUpgradePiece is called, so the pieces go out one after another as the port drains.
    connect(m_port, &QSerialPort::bytesWritten, this, [this](qint64 bytes) {
        m_bytesWritten += bytes;
        if (m_upgrading && m_bytesWritten >= m_upgradePieceEnd)
            sendUpgradePiece();
    });

    // Single-shot wait of UpgradeWaitMs; if it fires while an upgrade is still marked running, the
    // upgrade is abandoned: the flag is cleared, its data dropped and the error reported.
    m_upgradeTimer.setSingleShot(true);
    m_upgradeTimer.setInterval(UpgradeWaitMs);
    connect(&m_upgradeTimer, &QTimer::timeout, this, [this] {
        if (!m_upgrading)
            return;
        m_upgrading = false;
        m_upgradeData.clear();
        report(QStringLiteral("upgrade send error"));
    });
    // Started last, so the port, made with this as parent, and the connections above already exist
    // and move to the worker thread with the manager.
    m_thread.start(this);
}

ModbusManager::~ModbusManager()
{
    // The client's timers belong to the transport's thread: it goes there too.
    QThread* const thread = m_thread.thread();
    // The client is deleted in the transport thread only when it exists, that thread runs and the
    // caller is another thread; the blocking call returns before stop() joins the thread.
    if (m_modbusClient && thread && thread->isRunning() && QThread::currentThread() != thread)
        QMetaObject::invokeMethod(
            this,
            [this] {
                delete m_modbusClient;
                m_modbusClient = nullptr;
            },
            Qt::BlockingQueuedConnection);
    m_thread.stop();
}

// Made in the transport's thread at its first use: the client keeps timers that
// are not its children, which a later move to another thread would leave behind
// (its requests would then never time out).
QModbusRtuSerialMaster* ModbusManager::modbusClient()
{
    if (m_modbusClient)
        return m_modbusClient;
    // Made with this as parent; the default baud here is replaced by slots_connectDevice with the
    // link's own.
    m_modbusClient = new QModbusRtuSerialMaster(this);
    // The client follows the link's baud rate (set when a port is chosen).
    m_modbusClient->setConnectionParameter(QModbusDevice::SerialParityParameter,
                                           QSerialPort::NoParity);
    m_modbusClient->setConnectionParameter(QModbusDevice::SerialBaudRateParameter,
                                           Instrument::DefaultBaudRate);
    m_modbusClient->setConnectionParameter(QModbusDevice::SerialDataBitsParameter,
                                           QSerialPort::Data8);
    m_modbusClient->setConnectionParameter(QModbusDevice::SerialStopBitsParameter,
                                           QSerialPort::OneStop);
    connect(m_modbusClient, &QModbusDevice::stateChanged, this,
            [this](QModbusDevice::State state) { onStateChanged(int(state)); });
    connect(m_modbusClient, &QModbusDevice::errorOccurred, this, &ModbusManager::onErrorOccurred);
    return m_modbusClient;
}

void ModbusManager::report(const QString& text)
{
    qDebug().noquote() << text;
    Logger::instance()->write(text);
}

void ModbusManager::log(const QString& text)
{
    Logger::instance()->write(text);
}

void ModbusManager::slots_connectDevice(QString portName, int baudRate)
{
    m_port->setBaudRate(baudRate, QSerialPort::AllDirections);
    // The raw port and the client get the same device, the system location when SerialPortNames
    // knows one, else the name as given, and the same baud.
    const QString location = SerialPortNames::systemLocation(portName);
    const QString device = location.isEmpty() ? portName : location;
    m_port->setPortName(device);
    modbusClient()->setConnectionParameter(QModbusDevice::SerialPortNameParameter, device);
    modbusClient()->setConnectionParameter(QModbusDevice::SerialBaudRateParameter, baudRate);
    // The old link is closed before the new one opens; closeRawPort also finishes the fault
    // reports and drops the count of unwritten bytes.
    closeRawPort();
    // A new link: a failed open is reported as such, not as a lost link.
    m_linkLost = true;
    // No partial reply of the old link may join the new link's bytes.
    resetReaders();
    if (openRawPort(portName)) {
        qDebug() << "Connected ";
        emit sig_connected();
    } else {
        emit sig_connectFailed(portName, m_port->errorString());
    }
}

void ModbusManager::closeRawPort()
{
    // The port is either raw or the client's: the raw link takes it back.
    if (m_modbusClient && m_modbusClient->state() != QModbusDevice::UnconnectedState)
        m_modbusClient->disconnectDevice();
    if (m_port->isOpen())
        m_port->close();
    linkClosed();
}

bool ModbusManager::openRawPort(const QString& shownName)
{
    if (!m_port->open(QIODevice::ReadWrite)) {
        // The link stays marked lost, so the errors a failed port raises are not reported again by
        // onSerialError.
        m_linkLost = true;
        report(QStringLiteral("SerialPort  %0 open failed").arg(shownName) + QStringLiteral(": ") +
               m_port->errorString());
        return false;
    }
    // The next send on a closed port is logged once more, and m_openings lets a delayed close in
    // onSerialError see that the port was opened again since.
    m_reportedNotOpen = false;
    m_linkLost = false;
    ++m_openings;
    return true;
}

void ModbusManager::slots_disConnectDevice()
{
    // Marked lost before the close, so errors raised while closing are not reported as a lost
    // link.
    m_linkLost = true;
    closeRawPort();
}

void ModbusManager::setCurrentAddr(const ModbusAddr& addr)
{
    QMutexLocker lock(&m_addrMutex);
    m_currentAddr = addr;
    // Every selector except a stream start sets the shared resync flag.
    if (addr != AddrStartStream)
        SharedState::instance().setResyncTime(true);
}

void ModbusManager::discardPending()
{
    // readAll here only throws away what the port has buffered.
    m_port->readAll();
    resetReaders();
}

void ModbusManager::resetReaders()
{
    m_statusReader.clear();
    m_paramReader.clear();
    m_40230Reader.clear();
    m_identityReader.clear();
    m_streamReader.clear();
    m_vectorReader.restartSearch();
    m_fidReader.restartSearch();
}

// Example: a status read (Addr40118Status) followed by a parameter read finds a different previous
// selector, so readAddr40118rFinished is disconnected, pending bytes and readers are dropped and
// Addr40100Params is recorded. Repeating the same request drops nothing, and UniqueConnection
// keeps one connection.
void ModbusManager::switchHandler(int current, Handler handler)
{
    int previous;
    {
        QMutexLocker lock(&m_addrMutex);
        previous = m_currentAddr;
    }
    if (previous != current) {
        for (Handler other :
             {&ModbusManager::readAddr40118Finished, &ModbusManager::readAddr40118rFinished,
              &ModbusManager::readAddr40100Finished, &ModbusManager::readAddr40230Finished,
              &ModbusManager::readOtherDataFinished, &ModbusManager::readAddr40000Finished,
              &ModbusManager::readVectorFIDFinished, &ModbusManager::readFIDFinished}) {
            if (other != handler)
                disconnect(m_port, &QSerialPort::readyRead, this, other);
        }
        discardPending();
        setCurrentAddr(ModbusAddr(current));
    }
    connect(m_port, &QSerialPort::readyRead, this, handler, Qt::UniqueConnection);
}

ModbusManager::Handler ModbusManager::streamHandler() const
{
    // Any value but the two record selectors, -1 included, keeps the plain stream reader.
    switch (m_streamHandlerForTest) {
    case AddrVectorFid:
        return &ModbusManager::readVectorFIDFinished;
    case AddrFid:
        return &ModbusManager::readFIDFinished;
    default:
        return &ModbusManager::readOtherDataFinished;
    }
}

void ModbusManager::slots_selectBufferHandlerForTest(ModbusAddr addr)
{
    // Other selectors only clear the choice; the handler now connected stays until the next stream
    // start.
    if (addr != AddrVectorFid && addr != AddrFid) {
        m_streamHandlerForTest = -1;
        return;
    }
    m_streamHandlerForTest = addr;
    switchHandler(addr, streamHandler());
}

void ModbusManager::disconnectPortSignals()
{
    disconnect(m_port, &QSerialPort::readyRead, this, nullptr);
    QMutexLocker lock(&m_addrMutex);
    // -1 matches no selector, so the next switchHandler always does the full switch.
    m_currentAddr = -1;
}

void ModbusManager::connectFidPort()
{
    qDebug() << "connect Fid Port";
}

void ModbusManager::slots_readData(ModbusAddr modbusAddr, QByteArray data)
{
    // Table requests are hexadecimal text already; a page's frame is binary.
    const QString shown = QString::fromLatin1(modbusAddr == AddrCustom ? data.toHex() : data);
    if (!m_port->isOpen()) {
        const QString text = QStringLiteral("serialPort is not open ") + shown;
        qDebug().noquote() << text;
        // Only the first send after the port closed is written to the log; openRawPort clears the
        // flag.
        if (!m_reportedNotOpen)
            Logger::instance()->write(text);
        m_reportedNotOpen = true;
        return;
    }
    qDebug().noquote() << "send " + shown;

    switch (modbusAddr) {
    // Restart and ReTrack share one selector, so one after the other keeps the bytes already
    // buffered.
    case Addr40118Restart:
    case Addr40118ReTrack:
        switchHandler(Addr40118Restart, &ModbusManager::readAddr40118Finished);
        break;
    case AddrCustom:
        // Custom frames use the same printing handler under a selector of their own, so a switch
        // between them and a restart discards pending bytes.
        switchHandler(AddrCustom, &ModbusManager::readAddr40118Finished);
        break;
    case Addr40118Status:
        switchHandler(modbusAddr, &ModbusManager::readAddr40118rFinished);
        break;
    case Addr40100Params:
        switchHandler(modbusAddr, &ModbusManager::readAddr40100Finished);
        break;
    case Addr40230:
        switchHandler(modbusAddr, &ModbusManager::readAddr40230Finished);
        break;
    case Addr40000Identity:
        switchHandler(modbusAddr, &ModbusManager::readAddr40000Finished);
        break;
    case AddrStartStream:
        // After the switch, pending bytes are dropped again and AddrStreamData recorded, so the
        // resync flag is set as well.
        switchHandler(AddrStartStream, streamHandler());
        discardPending();
        setCurrentAddr(AddrStreamData);
        break;
    case AddrRaw30000:
    case AddrStreamData:
    case AddrStopStream:
        // These keep whichever handler is connected; they only drop pending bytes and record
        // AddrStreamData.
        discardPending();
        setCurrentAddr(AddrStreamData);
        break;
    default:
        break;
    }

    // Custom data is already binary; every other request arrives as hexadecimal text and is
    // decoded here.
    writeRaw(modbusAddr == AddrCustom ? data : QByteArray::fromHex(data),
             QStringLiteral("SerialPort operation failed"));
}

void ModbusManager::writeRaw(const QByteArray& frame, const QString& failText,
                             std::function<void(bool)> done)
{
    // A closed port or a short write counts a fault and calls done(false) at once, with no delayed
    // check.
    const qint64 queued = m_port->isOpen() ? m_port->write(frame) : -1;
    if (queued != frame.size()) {
        m_writeFaults.fault(failText);
        if (done)
            done(false);
        return;
    }
    // Checked after 30 ms rather than waited for: a blocking wait reads the port
    // behind the back of its pending read notification, which then fails as a
    // read error and would tear the link down while the stream runs.
    m_bytesQueued += queued;
    // Example: with 100 bytes queued before, an 8-byte frame gives frameEnd 108, and the check
    // passes once the port reports 108 bytes written in all.
    const qint64 frameEnd = m_bytesQueued;
    QTimer::singleShot(WriteWaitMs, this, [this, frameEnd, failText, done] {
        const bool written = m_bytesWritten >= frameEnd;
        if (!written)
            m_writeFaults.fault(failText);
        else
            m_writeFaults.success();
        if (done)
            done(written);
    });
}

void ModbusManager::writeHex(const QByteArray& hexText)
{
    writeRaw(QByteArray::fromHex(hexText), QStringLiteral("SerialPort operation failed"));
}

void ModbusManager::forgetUnwritten()
{
    // A closed port drops what it had not written yet.
    m_bytesWritten = m_bytesQueued;
}

void ModbusManager::linkClosed()
{
    forgetUnwritten();
    // An upgrade running when the link closes is abandoned and reported, and each fault report is
    // finished.
    if (m_upgrading) {
        m_upgrading = false;
        m_upgradeData.clear();
        m_upgradeTimer.stop();
        report(QStringLiteral("upgrade send error"));
    }
    m_replyFaults.finish();
    m_streamFaults.finish();
    m_writeFaults.finish();
    m_vectorFaults.finish();
    m_fidFaults.finish();
}

void ModbusManager::deliver(ModbusAddr addr, const ReaderOutput& out, FaultSpell& faults)
{
    // Faults are counted first; success is counted only when at least one frame came, then each
    // frame is emitted in order.
    for (const QString& fault : out.faults)
        faults.fault(fault);
    if (!out.frames.isEmpty())
        faults.success();
    for (const QByteArray& frame : out.frames)
        emit sig_readDataFinished(addr, frame);
}

void ModbusManager::handleFixed(FixedLengthReplyReader& reader, ModbusAddr addr)
{
    deliver(addr, reader.feed(m_port->readAll()), m_replyFaults);
}

void ModbusManager::readAddr40118Finished()
{
    // Replies to restarts, re-tracks and custom frames are only printed, never emitted.
    const QByteArray bytes = m_port->readAll();
    if (!bytes.isEmpty())
        qDebug().noquote() << "recv " + QString::fromLatin1(bytes.toHex(' '));
}

void ModbusManager::readAddr40118rFinished()
{
    handleFixed(m_statusReader, Addr40118Status);
}

void ModbusManager::readAddr40100Finished()
{
    handleFixed(m_paramReader, Addr40100Params);
}

void ModbusManager::readAddr40230Finished()
{
    handleFixed(m_40230Reader, Addr40230);
}

void ModbusManager::readAddr40000Finished()
{
    handleFixed(m_identityReader, Addr40000Identity);
}

void ModbusManager::readOtherDataFinished()
{
    deliver(AddrStreamData, m_streamReader.feed(m_port->readAll()), m_streamFaults);
}

void ModbusManager::readVectorFIDFinished()
{
    // The vector page's one-shot request: start the search afresh.
    if (SharedState::instance().takeVectorRequest()) {
        m_vectorReader.restartSearch();
        qDebug() << "frame error modify";
    }
    deliverRecords(AddrVectorFid, m_vectorReader.feed(m_port->readAll()), m_vectorFaults);
}

void ModbusManager::readFIDFinished()
{
    deliverRecords(AddrFid, m_fidReader.feed(m_port->readAll()), m_fidFaults);
}

void ModbusManager::deliverRecords(ModbusAddr addr, const RecordReaderOutput& out,
                                   FaultSpell& faults)
{
    // Notes are only printed; the replies, each with its own selector, are emitted before the
    // records.
    for (const QString& note : out.notes)
        qDebug().noquote() << note;
    for (const QString& fault : out.faults)
        faults.fault(fault);
    if (!out.frames.isEmpty())
        faults.success();
    for (const auto& reply : out.replies)
        emit sig_readDataFinished(reply.first, reply.second);
    for (const QByteArray& frame : out.frames)
        emit sig_readDataFinished(addr, frame);
}

void ModbusManager::slots_syncDataByteCount(int byteCount, bool bChange)
{
    // The frame length comes from the sampling-rate entry for this byte count, and both the stream
    // reader and the vector reader follow it.
    m_streamLength = SamplingRates::streamEntry(byteCount, bChange).frameLength();
    m_streamReader.setFrameLength(m_streamLength);
    m_vectorReader.setStreamLength(m_streamLength);
}

void ModbusManager::onSerialError(QSerialPort::SerialPortError error)
{
    if (error == QSerialPort::NoError)
        return;
    // Only an open link can be lost, and once: a failed open has its own report,
    // and a dead line keeps raising errors until the port is closed.
    if (m_linkLost)
        return;
    const QString name =
        QString::fromLatin1(QMetaEnum::fromType<QSerialPort::SerialPortError>().valueToKey(error));
    report(QStringLiteral("Serial error: ") + name + QStringLiteral(" (") + m_port->errorString() +
           QStringLiteral(")"));
    m_linkLost = true;
    emit sig_disconnect();
    // Closed after the port's own notification has returned; a reconnect made
    // meanwhile keeps its new opening.
    const int opening = m_openings;
    QMetaObject::invokeMethod(
        this,
        [this, opening] {
            if (opening == m_openings && m_port->isOpen()) {
                m_port->close();
                linkClosed();
            }
        },
        Qt::QueuedConnection);
}
