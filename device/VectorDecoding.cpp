/*
 * Turns the instrument's 8-byte frequency records into frequencies, and a frame's 36 frequencies
 * into four vector records with x, y, z and S. Each function depends only on its arguments.
 * checkFrameHeader accepts a frame first, and frequencyRecord gives each frequency. decodeFidData
 * cuts the frequencies into groups of nine for vectorRecord, which splits each group into three
 * triples for safeDivide.
 */
#include "device/VectorDecoding.h"

#include "device/Instrument.h"

#include <cmath>

namespace VectorDecoding {

bool isMarker(quint8 byte)
{
    switch (byte) {
    case 0xE0:
    case 0xE1:
    case 0xE2:
    case 0xE4:
    case 0xE8:
    case 0xEF:
        return true;
    default:
        return false;
    }
}

bool hasVectorStart(const char* bytes, int size)
{
    // The size test keeps the read of byte 24 inside the buffer; a shorter buffer fails before any
    // byte is read.
    return size > 24 && quint8(bytes[0]) == 0xE8 && quint8(bytes[8]) == 0xEF &&
           quint8(bytes[16]) == 0xE4 && quint8(bytes[24]) == 0xE2;
}

bool allMarkers(const char* bytes, int records)
{
    // The caller must supply records * 8 readable bytes; zero records passes.
    for (int r = 0; r < records; ++r) {
        if (!isMarker(quint8(bytes[r * RecordBytes])))
            return false;
    }
    return true;
}

FrequencyRecord frequencyRecord(const char* bytes)
{
    const auto* b = reinterpret_cast<const quint8*>(bytes);
    FrequencyRecord r;
    r.value1 = qint16(quint16(b[1]) << 8 | b[2]);
    for (int i = 3; i < 8; ++i)
        r.value2 = r.value2 << 8 | b[i];
    // Example: value1 30 and value2 2.62144e12 give 20 * 2.62144e14 / 2.62144e12 = 2000 Hz; value1
    // 10 gives 0 Hz.
    r.hz = (r.value1 - 10.0) * CountScale / double(r.value2);
    return r;
}

bool checkFrameHeader(const QByteArray& frame, QString* why)
{
    // The start is checked before the size, so a short frame without the markers is reported as a
    // marker fault, not a size fault.
    if (!hasVectorStart(frame.constData(), frame.size())) {
        if (why)
            *why = QStringLiteral("wrong biaoTou");
        return false;
    }
    if (frame.size() != VectorFrameBytes) {
        if (why)
            *why = QStringLiteral("wrong size:%1 %2").arg(frame.size()).arg(VectorFrameBytes);
        return false;
    }
    return true;
}

Division safeDivide(double a, double b, double c)
{
    Division d;
    // Checked first because a NaN radicand would pass both comparisons below.
    if (!std::isfinite(a) || !std::isfinite(b) || !std::isfinite(c)) {
        d.failure = Division::NotFinite;
        return d;
    }
    d.radicand = (b * b + c * c) / 2.0 - a * a;
    if (d.radicand <= 0.0) {
        d.failure = Division::NegativeRadicand;
        return d;
    }
    if (d.radicand < TinyRadicand) {
        d.failure = Division::TinyDenominator;
        return d;
    }
    // Example: a 2, b 3, c 1 give D = (9 + 1) / 2 - 4 = 1 and value (9 - 1) / (4 * 1) = 2.
    d.value = (b * b - c * c) / (4.0 * std::sqrt(d.radicand));
    if (!std::isfinite(d.value)) {
        d.value = 0.0;
        d.failure = Division::NotFinite;
    }
    return d;
}

VectorRecord vectorRecord(const double* f)
{
    VectorRecord r;
    FIDVectorNum& n = r.num;
    for (int i = 0; i < FrequenciesPerVector; ++i) {
        const bool finite = std::isfinite(f[i]);
        r.finite = r.finite && finite;
        n.f[i] = finite ? f[i] : 0.0;
    }
    // The raw frequencies go in, so a non-finite one fails its division as NotFinite; each
    // triple's middle frequency is a.
    r.divisions[0] = safeDivide(f[1], f[0], f[2]);
    r.divisions[1] = safeDivide(f[4], f[3], f[5]);
    r.divisions[2] = safeDivide(f[7], f[6], f[8]);
    using Instrument::GyromagneticRatio;
    // A failed division leaves value 0, so its axis is 0.
    n.x = r.divisions[0].value / GyromagneticRatio;
    n.y = r.divisions[1].value / GyromagneticRatio;
    n.z = r.divisions[2].value / GyromagneticRatio;
    const double s = scalarTotal(f[1], f[4], f[7]);
    n.s = std::isfinite(s) ? s : 0.0;
    n.valid = r.finite && r.divisions[0].ok() && r.divisions[1].ok() && r.divisions[2].ok();
    return r;
}

QVector<VectorRecord> decodeFidData(const QVector<double>& freqs)
{
    QVector<VectorRecord> records;
    if (freqs.size() != VectorsPerFrame * FrequenciesPerVector)
        return records;
    for (int v = 0; v < VectorsPerFrame; ++v)
        records.append(vectorRecord(freqs.constData() + v * FrequenciesPerVector));
    return records;
}

} // namespace VectorDecoding
