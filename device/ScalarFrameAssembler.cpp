/*
 * Sorts each piece by its length against the frame length. A full-length piece needs both a start
 * and a tail. A shorter piece with a start replaces the kept one. A shorter piece with only a tail
 * is joined to the kept start and must make exactly one frame.
 */
#include "device/ScalarFrameAssembler.h"

#include "device/Instrument.h"

namespace {

bool headerOk(const QByteArray& f)
{
    return Instrument::StreamFrame::hasStart(f.constData(), f.size());
}

bool tailOk(const QByteArray& f)
{
    return Instrument::StreamFrame::hasEnd(f.constData(), f.size());
}

} // namespace

ScalarFrameAssembler::Verdict ScalarFrameAssembler::assemble(QByteArray& frame)
{
    const int n = frame.size();
    if (n < 4)
        return Verdict::Dropped;
    if (n > m_frameLength)
        return Verdict::TooLong;
    if (n == m_frameLength)
        return headerOk(frame) && tailOk(frame) ? Verdict::Accepted : Verdict::BadFrame;
    if (headerOk(frame)) {
        m_partial = frame;
        return Verdict::Kept;
    }
    if (!tailOk(frame))
        return Verdict::Dropped;
    // The kept start stays: a later tail may complete it again.
    const QByteArray joined = m_partial + frame;
    // With frame length L, a kept start of k bytes needs a tail of exactly L − k bytes.
    if (joined.size() != m_frameLength)
        return Verdict::JoinFailed;
    frame = joined;
    return Verdict::Accepted;
}
