#include "app/Logger.h"

#include "app/RegularFile.h"
#include "app/RuntimePaths.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QMap>
#include <QMutexLocker>

Logger* Logger::instance()
{
    // Function-local static: initialised once, safely, by whichever thread comes first.
    static Logger* const logger = new Logger(RuntimePaths::logsDir());
    return logger;
}

Logger::Logger(const QString& logsDir, Clock clock)
    : m_logsDir(logsDir),
      m_clock(clock ? std::move(clock) : [] { return QDateTime::currentDateTimeUtc(); })
{
    cleanOldLogs();
    openFile();
}

Logger::~Logger()
{
    QMutexLocker lock(&m_mutex);
    m_stream.flush();
    m_file.close();
}

QString Logger::currentFilePath() const
{
    QMutexLocker lock(&m_mutex);
    return m_path;
}

void Logger::write(const QString& text)
{
    QMutexLocker lock(&m_mutex);
    if (m_file.isOpen() && m_file.size() > RollSize) {
        m_stream.flush();
        m_file.close();
        rollFile();
        openFile();
    }
    if (!m_file.isOpen() && !openFile())
        return; // the line is lost; the next write tries again
    const QString stamp = m_clock().toUTC().toString("[yyyy-MM-dd hh:mm:ss.zzz] ");
    m_stream << stamp << text << '\n';
    m_stream.flush();
    // A full disk: said once, until a line is written again. The stream would
    // drop every later line after a failure: it is made to take them again.
    const bool failed = m_stream.status() != QTextStream::Ok;
    if (failed && !m_writeFailing)
        qDebug().noquote() << "Log lines are lost, they cannot be written to" << m_path << "-"
                           << m_file.errorString();
    m_stream.resetStatus();
    m_writeFailing = failed;
}

QString Logger::todayPath()
{
    const QDate today = m_clock().toUTC().date();
    const QString dayDir = m_logsDir + "/" + today.toString("yyyy-MM-dd");
    RegularFile::makePath(dayDir); // a failure shows when the file is opened
    return dayDir + "/log" + today.toString("yyyyMMdd") + ".txt";
}

bool Logger::openFile()
{
    // Unbuffered: each line goes to the disk as the stream flushes it, and a
    // failed write is told to the stream, not kept in a buffer for later.
    constexpr QIODevice::OpenMode Mode =
        QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text | QIODevice::Unbuffered;
    const QString path = todayPath();
    m_path = path;
    m_dayPath = path;
    RegularFile::Status status = RegularFile::open(m_file, path, Mode);
    if (status == RegularFile::Status::NotRegular) {
        // A FIFO there would block the caller (the window at start), a device
        // would take every line and keep none. It is left alone; the lines go to
        // the day's next rolled name, where whoever looks for them finds them.
        const QString fallback = rolledName(path);
        status = RegularFile::open(m_file, fallback, Mode);
        if (status == RegularFile::Status::Ok) {
            m_path = fallback;
            if (m_refused != path)
                qDebug().noquote() << "Log file" << path << "is not a plain file, left alone;"
                                   << "writing to" << fallback;
            m_refused = path;
        }
    }
    if (status != RegularFile::Status::Ok) {
        qDebug().noquote() << "Failed to open log file: " + path;
        return false;
    }
    m_stream.setDevice(&m_file);
    m_stream.setCodec("UTF-8");
    return true;
}

namespace {
// Index of a rolled file "<base>_NNN.<suffix>", or 0 for any other name.
int rolledIndex(const QString& fileName, const QString& baseName, const QString& suffix)
{
    const QString prefix = baseName + QLatin1Char('_');
    const QString end = QLatin1Char('.') + suffix;
    if (!fileName.startsWith(prefix) || !fileName.endsWith(end))
        return 0;
    const QStringRef digits =
        fileName.midRef(prefix.size(), fileName.size() - prefix.size() - end.size());
    bool ok = false;
    const int index = digits.toInt(&ok);
    return ok && digits.size() >= 3 && index > 0 ? index : 0;
}
} // namespace

QString Logger::rolledName(const QString& path)
{
    // One above the highest index of the day: the first free one until old files
    // are dropped, and afterwards still in the order the files were rolled.
    // Every entry counts, whatever it is, so that the name is free.
    const QFileInfo info(path);
    const QString dir = info.absolutePath();
    const QString base = info.baseName();
    const QString suffix = info.completeSuffix();
    int highest = 0;
    const QDir::Filters all = QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot;
    for (const QString& name : QDir(dir).entryList(all))
        highest = qMax(highest, rolledIndex(name, base, suffix));
    return QString("%1/%2_%3.%4").arg(dir, base).arg(highest + 1, 3, 10, QChar('0')).arg(suffix);
}

void Logger::rollFile()
{
    // A file written in place of the day's own name has its rolled name already:
    // the next one follows it.
    if (m_path == m_dayPath) // a failure appends to the old file; a taken name is never replaced
        RegularFile::rename(m_path, rolledName(m_dayPath));
    const QFileInfo day(m_dayPath);
    dropOldRolledFiles(day.absolutePath(), day.baseName(), day.completeSuffix());
    cleanOldLogs();
}

void Logger::dropOldRolledFiles(const QString& dir, const QString& baseName, const QString& suffix)
{
    QMap<int, QString> rolled; // by index, oldest first
    for (const QString& name : QDir(dir).entryList(QDir::Files)) {
        const int index = rolledIndex(name, baseName, suffix);
        if (index > 0)
            rolled.insert(index, name);
    }
    while (rolled.size() > MaxRolledFiles)
        RegularFile::remove(dir + QLatin1Char('/') + rolled.take(rolled.firstKey()));
}

void Logger::cleanOldLogs()
{
    QDir logs(m_logsDir);
    if (!logs.exists())
        return;
    // Folders are named by UTC date, so compare in UTC.
    const QDateTime limit = m_clock().toUTC().addDays(-7);
    for (const QString& name : logs.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QDate date = QDate::fromString(name, "yyyy-MM-dd");
        if (!date.isValid())
            continue;
        // A link named like a day goes as a link: what it leads to is not ours.
        if (QDateTime(date, QTime(0, 0), Qt::UTC) < limit)
            RegularFile::removeTree(logs.filePath(name));
    }
}
