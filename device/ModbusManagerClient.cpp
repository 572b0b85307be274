// The Modbus client road and the upgrade write of the transport (see
// ModbusManager.h); in the transport's thread like the rest of it.

#include "device/ModbusManager.h"

#include <QDebug>
#include <QMetaEnum>
#include <QModbusReply>
#include <QModbusRtuSerialMaster>

// ---- Modbus client ---------------------------------------------------------

void ModbusManager::ensureModbusConnected()
{
    // The client is connected only from the unconnected state; a client that is connecting or
    // already connected is left as it is.
    if (modbusClient()->state() != QModbusDevice::UnconnectedState)
        return;
    // The raw port and the client share one serial port, so an open raw port is closed first:
    // m_linkLost is set because no link stays open, and linkClosed forgets unwritten bytes and
    // ends running fault spells.
    if (m_port->isOpen()) {
        m_linkLost = true;
        m_port->close();
        linkClosed();
    }
    // A failed connect is only reported; the request that follows is still tried, and its own
    // failure is reported by the caller.
    if (!modbusClient()->connectDevice())
        report(QStringLiteral("Failed to connect to serial port: ") +
               modbusClient()->errorString());
}

void ModbusManager::ensureRawPortOpen()
{
    // The port is reopened on every call, even when it is already open: closeRawPort takes it back
    // from the client, and the same port name is opened again. The result of openRawPort is
    // dropped because its failure line is already logged.
    closeRawPort();
    openRawPort(m_port->portName());
}

QModbusReply* ModbusManager::sendReadRequest(quint16 address, quint16 count, const char* failText)
{
    ensureModbusConnected();
    // One data unit serves every read; for example, address 100 with count 3 reads registers 100
    // to 102 of server 1.
    m_readUnit.setStartAddress(address);
    m_readUnit.setValueCount(count);
    QModbusReply* reply = modbusClient()->sendReadRequest(m_readUnit, 1);
    // A null reply means the request was never sent. Callers that run an operation treat it as not
    // running.
    if (!reply) {
        report(QLatin1String(failText) + modbusClient()->errorString());
        return nullptr;
    }
    watchReply(reply, false);
    return reply;
}

QModbusReply* ModbusManager::sendWriteRequest(quint16 address, quint16 value, const char* failText)
{
    ensureModbusConnected();
    m_writeUnit.setStartAddress(address);
    // The unit holds one value, so each write covers a single register.
    m_writeUnit.setValues({value});
    QModbusReply* reply = modbusClient()->sendWriteRequest(m_writeUnit, 1);
    if (!reply) {
        report(QLatin1String(failText) + modbusClient()->errorString());
        return nullptr;
    }
    watchReply(reply, true);
    return reply;
}

void ModbusManager::watchReply(QModbusReply* reply, bool isWrite)
{
    // handleReply reads this property to choose its text for either kind of reply.
    reply->setProperty("isWrite", isWrite);
    if (reply->isFinished()) {
        // Finished already (it never went out): handled from the event loop, once
        // the caller has taken it as its operation.
        QMetaObject::invokeMethod(
            this, [this, reply] { handleReply(reply); }, Qt::QueuedConnection);
    } else {
        connect(reply, &QModbusReply::finished, this,
                isWrite ? &ModbusManager::writeFinished : &ModbusManager::readFinished);
    }
}

void ModbusManager::slots_readModbus(quint16 address, quint16 value)
{
    // Direct slots bypass the queue and m_busy; their replies never become m_operationReply, so
    // they do not advance the queue.
    sendReadRequest(address, value, "Modbus read request failed: ");
}

void ModbusManager::slots_writeModbus(quint16 address, quint16 value)
{
    sendWriteRequest(address, value, "Write request failed: ");
}

void ModbusManager::slots_readModbusData(QByteArray data)
{
    // Writing raw hex reopens the raw port, which takes the port away from the Modbus client.
    ensureRawPortOpen();
    writeRaw(QByteArray::fromHex(data), QStringLiteral("SerialPort operation failed"));
}

void ModbusManager::readFinished()
{
    // sender() is null when the slot is called directly, and handleReply ignores a null reply.
    handleReply(qobject_cast<QModbusReply*>(sender()));
}

void ModbusManager::writeFinished()
{
    handleReply(qobject_cast<QModbusReply*>(sender()));
}

// Writes what the reply brought to the debug output; the reply of the running
// queue operation ends that operation.
void ModbusManager::handleReply(QModbusReply* reply)
{
    if (!reply)
        return;
    const bool isWrite = reply->property("isWrite").toBool();
    const QModbusDataUnit unit = reply->result();
    if (reply->error() != QModbusDevice::NoError) {
        qDebug().noquote() << (isWrite ? "Write operation failed: " : "Modbus read request error: ")
                           << reply->errorString();
    } else {
        // For example, start 100 with three values logs Register 100, 101 and 102.
        for (uint i = 0; i < unit.valueCount(); ++i)
            qDebug().noquote() << "Register" << unit.startAddress() + int(i) << "="
                               << unit.value(int(i));
        if (isWrite)
            qDebug() << "Write operation completed successfully";
    }
    // The comparison comes before deleteLater. Only the reply of the running operation starts the
    // next one.
    const bool wasOperation = reply == m_operationReply;
    reply->deleteLater();
    if (wasOperation)
        processNextOperation();
}

void ModbusManager::slots_sendModbus(OperationType operation, QVariantList args)
{
    // While an operation runs, later ones wait in m_operations in arrival order.
    if (m_busy) {
        m_operations.append(qMakePair(operation, args));
        return;
    }
    m_busy = true;
    m_operationReply = nullptr;
    // The write callback captures run. processNextOperation increments m_operationRun, so a
    // callback that comes after its operation has ended cannot end the next one.
    const int run = ++m_operationRun;
    bool running = false;
    switch (operation) {
    case ReadModbus:
        // Too few arguments are only logged; running stays false, so the queue moves on.
        if (args.size() < 2)
            qDebug() << "Insufficient arguments for ReadModbus operation";
        else
            m_operationReply = sendReadRequest(quint16(args[0].toUInt()), quint16(args[1].toUInt()),
                                               "Modbus read request failed: ");
        running = m_operationReply;
        break;
    case WriteModbus:
        if (args.size() < 2)
            qDebug() << "Insufficient arguments for WriteModbus operation";
        else
            m_operationReply = sendWriteRequest(
                quint16(args[0].toUInt()), quint16(args[1].toUInt()), "Write request failed: ");
        running = m_operationReply;
        break;
    case ReadModbusData:
        if (args.size() < 1) {
            qDebug() << "Insufficient arguments for ReadModbusData operation";
        } else {
            // This operation runs until writeRaw's done callback. The callback fires whether the
            // write succeeded or failed, so the queue advances either way.
            ensureRawPortOpen();
            running = true;
            writeRaw(QByteArray::fromHex(args[0].toByteArray()),
                     QStringLiteral("SerialPort operation failed:"), [this, run](bool) {
                         if (run == m_operationRun && m_busy)
                             processNextOperation();
                     });
        }
        break;
    }
    // An operation that never started ends at once, so the queue does not stall.
    if (!running)
        processNextOperation();
}

void ModbusManager::processNextOperation()
{
    // Clearing the reply and bumping the run number first makes late replies and callbacks of the
    // ended operation stop matching.
    m_operationReply = nullptr;
    ++m_operationRun;
    // From the event loop, so that a run of failing operations does not recurse.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // m_busy stays true until this queued step, so operations sent in the meantime line up
            // behind the waiting ones and order is kept.
            m_busy = false;
            if (!m_operations.isEmpty()) {
                const auto next = m_operations.takeFirst();
                slots_sendModbus(next.first, next.second);
            }
        },
        Qt::QueuedConnection);
}

void ModbusManager::onStateChanged(int state)
{
    qDebug() << "Modbus state changed: " << state;
    // A client that went away ends its running operation, whatever became of its reply.
    if (state == QModbusDevice::UnconnectedState && m_busy && m_operationReply) {
        // Disconnecting first stops the reply's finished signal from reaching handleReply as well.
        disconnect(m_operationReply, nullptr, this, nullptr);
        m_operationReply->deleteLater();
        processNextOperation();
    }
}

void ModbusManager::onErrorOccurred(QModbusDevice::Error error)
{
    qDebug().noquote() << "Modbus error occurred: " +
                              QString::fromLatin1(
                                  QMetaEnum::fromType<QModbusDevice::Error>().valueToKey(error));
}

// ---- upgrade data ----------------------------------------------------------

void ModbusManager::slots_sendUpgradeData(QByteArray data)
{
    if (!m_port->isOpen()) {
        // The head of the data is enough to recognise it.
        qDebug().noquote() << "serialPort is not open " +
                                  QString::fromLatin1(data.left(32).toHex()) +
                                  QStringLiteral(" (%1 bytes)").arg(data.size());
        return;
    }
    // A new upgrade restarts at offset 0; the unsent rest of the old data is dropped.
    if (m_upgrading)
        report(QStringLiteral("upgrade send error: a new upgrade replaces the running one"));
    m_upgradeData = data;
    m_upgradeOffset = 0;
    m_upgrading = true;
    sendUpgradePiece();
}

void ModbusManager::sendUpgradePiece()
{
    // The upgrade ends here once all data has gone out; empty data ends at once without a write.
    if (m_upgradeOffset >= m_upgradeData.size()) {
        m_upgrading = false;
        m_upgradeData.clear();
        m_upgradeTimer.stop();
        return;
    }
    // For example, 5000 bytes go out as pieces of 2048, 2048 and 904 bytes.
    const QByteArray piece = m_upgradeData.mid(m_upgradeOffset, UpgradePiece);
    // The port may queue fewer bytes than the piece holds. The offset advances only by what was
    // queued, so the rest goes into the next piece.
    const qint64 queued = m_port->isOpen() ? m_port->write(piece) : -1;
    if (queued <= 0) {
        m_upgrading = false;
        m_upgradeData.clear();
        m_upgradeTimer.stop();
        report(QStringLiteral("upgrade send error"));
        return;
    }
    m_bytesQueued += queued;
    m_upgradeOffset += int(queued);
    // The piece counts as written once the port has passed this byte total, which is shared with
    // writeRaw. The timer restarts for every piece.
    m_upgradePieceEnd = m_bytesQueued;
    m_upgradeTimer.start();
}
