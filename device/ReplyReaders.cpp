/*
 * Two readers turn the bytes read from the port into whole frames. FixedLengthReplyReader checks a
 * Modbus reply one byte at a time and drops everything buffered at the first byte that is wrong.
 * StreamFrameReader looks for the stream start, cuts frameLength() bytes that end in a valid tail,
 * and skips bytes that fit no frame. Both add each chunk to their own buffer and keep any bytes
 * that are not yet decided for the next feed().
 */
#include "device/ReplyReaders.h"

#include "device/CrcUtils.h"

namespace {
// Shown in log lines: enough to recognise a frame without flooding the file.
QString hexHead(const QByteArray& bytes)
{
    // At most 16 bytes are shown, as spaced upper-case hex. A longer buffer gets " ..." added, so
    // the line shows that it was cut.
    constexpr int Shown = 16;
    QString text = QString::fromLatin1(bytes.left(Shown).toHex(' ').toUpper());
    if (bytes.size() > Shown)
        text += QStringLiteral(" ...");
    return text;
}

namespace Frame = Instrument::StreamFrame;
const char StreamStartBytes[] = {char(Frame::First), char(Frame::Second)};
const QByteArray StreamStart(StreamStartBytes, 2);
} // namespace

FixedLengthReplyReader::FixedLengthReplyReader(int replyLength, quint8 function, quint8 address)
    : m_replyLength(replyLength), m_function(function), m_address(address)
{
}

QString FixedLengthReplyReader::dropAll(const QString& why)
{
    // The size and the hex are taken before clear(), so the line tells what was thrown away. Every
    // caller breaks out of its loop right after a drop.
    const QString line = QStringLiteral("Reply dropped (%1 bytes, expected %2): %3: %4")
                             .arg(m_buffer.size())
                             .arg(m_replyLength)
                             .arg(why, hexHead(m_buffer));
    m_buffer.clear();
    return line;
}

ReaderOutput FixedLengthReplyReader::feed(const QByteArray& bytes)
{
    ReaderOutput out;
    m_buffer.append(bytes);
    while (!m_buffer.isEmpty()) {
        const auto at = [this](int i) { return quint8(m_buffer.at(i)); };
        // Each check waits only for its own byte. A wrong address is reported at the first byte,
        // without waiting for the rest of the reply.
        if (at(0) != m_address) {
            out.faults << dropAll(QStringLiteral("wrong device address"));
            break;
        }
        if (m_buffer.size() < 2)
            break;
        if (at(1) == (m_function | 0x80)) {
            // Exception reply: address, function | 0x80, code, CRC.
            if (m_buffer.size() < 5)
                break;
            // Either way the 5-byte exception reply is dropped; the CRC only decides the wording
            // of the log line.
            const bool crcOk = checkCrc16(m_buffer, 0, 5);
            out.faults << dropAll(crcOk ? QStringLiteral("exception reply, code %1").arg(at(2))
                                        : QStringLiteral("exception reply with a bad CRC"));
            break;
        }
        if (at(1) != m_function) {
            out.faults << dropAll(QStringLiteral("wrong function"));
            break;
        }
        if (m_buffer.size() < 3)
            break;
        // The count byte covers the data alone: the length minus address, function, count and two
        // CRC bytes. For example, a 9-byte reply must say 4.
        if (at(2) != m_replyLength - 5) {
            out.faults << dropAll(QStringLiteral("wrong byte count"));
            break;
        }
        if (m_buffer.size() < m_replyLength)
            break;
        if (!checkCrc16(m_buffer, 0, m_replyLength)) {
            out.faults << dropAll(QStringLiteral("CRC error"));
            break;
        }
        // The reply is cut from the front and the loop goes on, so several replies in one chunk
        // all come out in order.
        out.frames << m_buffer.left(m_replyLength);
        m_buffer.remove(0, m_replyLength);
    }
    return out;
}

void StreamFrameReader::setFrameLength(int length)
{
    // Bytes gathered for the old length would be cut at the wrong size, so a new length clears the
    // buffer; the same length keeps it.
    if (length != m_frameLength)
        m_buffer.clear();
    m_frameLength = length;
}

ReaderOutput StreamFrameReader::feed(const QByteArray& bytes)
{
    ReaderOutput out;
    m_buffer.append(bytes);
    int skipped = 0;
    for (;;) {
        const int start = m_buffer.indexOf(StreamStart);
        if (start < 0) {
            // Keep a last AB: it may be the first byte of the next frame.
            const int keep = m_buffer.endsWith(char(Frame::First)) ? 1 : 0;
            skipped += m_buffer.size() - keep;
            m_buffer = m_buffer.right(keep);
            break;
        }
        skipped += start;
        m_buffer.remove(0, start);
        // A start with too few bytes behind it waits for the next feed. The bytes before it are
        // already counted as skipped.
        if (m_buffer.size() < m_frameLength)
            break;
        if (Frame::hasEnd(m_buffer.constData(), m_frameLength)) {
            out.frames << m_buffer.left(m_frameLength);
            m_buffer.remove(0, m_frameLength);
        } else {
            // Not a frame after all: look for the next start behind this one.
            m_buffer.remove(0, 1);
            ++skipped;
        }
    }
    // One line per feed reports the total of everything skipped, wherever the bytes were.
    if (skipped > 0)
        out.faults
            << QStringLiteral("Stream: %1 bytes skipped to the next frame start").arg(skipped);
    return out;
}
