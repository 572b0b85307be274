#include "app/WorkerThread.h"
#include "tests/support/TestMain.h"

#include <QAbstractEventDispatcher>
#include <QThread>
#include <QTimer>

namespace {
class Worker : public QObject
{
public:
    Worker() { m_thread.start(this); }
    ~Worker() override { m_thread.stop(); }
    WorkerThread m_thread;
    QVector<QThread*> ranIn; // written in the worker's thread, read after stop()
};

// A worker whose timers run in its thread: a child QTimer and one of its own.
class TimedWorker : public QObject
{
public:
    TimedWorker()
    {
        timer = new QTimer(this);
        timer->setInterval(1);
        m_thread.start(this);
        QMetaObject::invokeMethod(
            this,
            [this] {
                timer->start();
                startTimer(1);
            },
            Qt::BlockingQueuedConnection);
    }
    ~TimedWorker() override { m_thread.stop(); }
    QTimer* timer;
    WorkerThread m_thread;
};
} // namespace

class TestWorkerThread : public QObject
{
    Q_OBJECT
private slots:
    void stopRunsQueuedCallsThenJoins();
    void stopEndsTheWorkersTimers();
};

void TestWorkerThread::stopRunsQueuedCallsThenJoins()
{
    auto* worker = new Worker;
    QThread* const thread = worker->m_thread.thread();
    QVERIFY(thread && thread != QThread::currentThread());
    QCOMPARE(worker->thread(), thread);
    QPointer<QThread> watch(thread);
    for (int i = 0; i < 200; ++i) {
        QMetaObject::invokeMethod(
            worker, [worker] { worker->ranIn << QThread::currentThread(); }, Qt::QueuedConnection);
    }
    worker->m_thread.stop();

    QCOMPARE(worker->ranIn.size(), 200);
    QVERIFY(worker->ranIn.count(thread) == 200);
    QCOMPARE(worker->thread(), QThread::currentThread()); // deletable from here
    QVERIFY(watch.isNull());
    QVERIFY(worker->m_thread.thread() == nullptr);
    worker->m_thread.stop(); // a second stop is harmless
    delete worker;
}

// The worker is handed back without its timers: they do not go on in the caller's
// thread (Qt would hand them over by a queued call, which leaks when the worker is
// deleted before it runs, as it is at once in every destructor).
void TestWorkerThread::stopEndsTheWorkersTimers()
{
    auto* worker = new TimedWorker;
    QAbstractEventDispatcher* const dispatcher = QAbstractEventDispatcher::instance();
    worker->m_thread.stop();
    QCoreApplication::sendPostedEvents();
    QVERIFY(dispatcher->registeredTimers(worker->timer).isEmpty());
    QVERIFY(dispatcher->registeredTimers(worker).isEmpty());
    delete worker;
}

MAG_TEST_MAIN_CORE(TestWorkerThread)
#include "tst_workerthread.moc"
