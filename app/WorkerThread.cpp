#include "app/WorkerThread.h"

#include <QAbstractEventDispatcher>
#include <QMetaObject>
#include <QObject>
#include <QThread>

WorkerThread::~WorkerThread()
{
    stop();
}

void WorkerThread::start(QObject* worker)
{
    m_worker = worker;
    m_thread = new QThread();
    m_thread->setObjectName(worker->metaObject()->className());
    worker->moveToThread(m_thread);
    m_thread->start(QThread::InheritPriority);
}

void WorkerThread::stop()
{
    if (!m_thread)
        return;
    QThread* const caller = QThread::currentThread();
    if (m_thread->isRunning() && caller != m_thread) {
        // Runs after everything already queued to the worker. Its timers end here:
        // the move would hand them to the caller's thread by a queued call, which
        // a worker deleted at once never receives (Qt 5 then leaks the hand-over).
        QObject* const worker = m_worker;
        QMetaObject::invokeMethod(
            worker,
            [worker, caller] {
                QAbstractEventDispatcher* const dispatcher = QAbstractEventDispatcher::instance();
                dispatcher->unregisterTimers(worker);
                for (QObject* child : worker->findChildren<QObject*>())
                    dispatcher->unregisterTimers(child);
                worker->moveToThread(caller);
            },
            Qt::BlockingQueuedConnection);
    }
    m_thread->quit();
    if (caller != m_thread)
        m_thread->wait();
    delete m_thread;
    m_thread = nullptr;
}
