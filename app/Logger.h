#pragma once
// Process-wide log writer: one line per write, daily file under logs/<yyyy-MM-dd>/
// beside the executable, rolled past 5 MiB to log<yyyyMMdd>_NNN.txt. A day keeps
// only its newest MaxRolledFiles rolled files, so that no fault can fill the disk;
// day folders older than 7 days are removed at start and at each roll (a run
// that lasts weeks). When something other than a plain file holds today's name
// (a FIFO, a link to a device), it is left alone and the lines go to the next
// rolled name. Any thread may call write().

#include <QDateTime>
#include <QFile>
#include <QMutex>
#include <QObject>
#include <QTextStream>
#include <functional>

class Logger : public QObject
{
    Q_OBJECT
public:
    using Clock = std::function<QDateTime()>; // returns the current time (UTC)

    static constexpr qint64 RollSize = 5242880; // a file larger than this is rolled
    static constexpr int MaxRolledFiles = 5;    // rolled files kept per day folder

    static Logger* instance();

    // The program uses instance(); tests make their own with a folder and a clock.
    explicit Logger(const QString& logsDir, Clock clock = Clock());
    ~Logger() override;

    void write(const QString& text);

    QString currentFilePath() const;

private:
    QString todayPath();
    bool openFile();
    // The day's next rolled name beside `path`, free whatever holds the others.
    static QString rolledName(const QString& path);
    void rollFile();
    void dropOldRolledFiles(const QString& dir, const QString& baseName, const QString& suffix);
    void cleanOldLogs();

    QString m_logsDir;
    Clock m_clock;
    QFile m_file;
    QString m_path;    // the file open now, or the last one tried
    QString m_dayPath; // the day's own name, which the rolled names follow
    QString m_refused; // a day's name held by something else, already told
    QTextStream m_stream;
    mutable QMutex m_mutex;
    bool m_writeFailing = false; // the last line could not be written
};
