/*
 * Runs jobs, delayed jobs and descriptor watches on the thread that owns one context object. Work
 * from other threads reaches it as queued calls to that object, which drops them if it is
 * destroyed first. A cancelled watch keeps its notifier until the next sweep, and `watches_` is
 * touched on that thread alone, so it needs no lock.
 */
#include "app/QtMainQueue.hpp"

#include "base/Clock.hpp"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace quarn {

QtMainQueue::QtMainQueue(std::string label) : label_(std::move(label)), context_(std::make_unique<QObject>())
{
    if (auto* dispatcher = QAbstractEventDispatcher::instance(context_->thread())) {
        QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, context_.get(),
                         [this] { sweepWatches(); });
    }
}

QtMainQueue::~QtMainQueue()
{
    for (auto& watch : watches_) delete watch.notifier;
}

void QtMainQueue::onMain(Job job)
{
    if (isCurrent()) {
        job();
        return;
    }
    QMetaObject::invokeMethod(context_.get(), std::move(job), Qt::QueuedConnection);
}

void QtMainQueue::runJob(const Job& job)
{
    job();
    sweepWatches();
}

void QtMainQueue::async(Job job)
{
    QMetaObject::invokeMethod(
        context_.get(), [this, job = std::move(job)] { runJob(job); }, Qt::QueuedConnection);
}

Cancellable QtMainQueue::asyncAfter(double seconds, Job job)
{
    Cancellable handle = Cancellable::make();
    // The due time is fixed before the hop to the main thread, so time spent queued counts towards
    // the delay: of 0.5 s asked, 0.2 s lost in the queue leaves a timer of about 300 ms.
    const double due = Clock::system().uptime() + seconds;
    onMain([this, due, handle, job = std::move(job)] {
        const double remaining = std::max(0.0, due - Clock::system().uptime());
        // Rounded up to whole milliseconds so that the job does not run early: 0.0004 s left
        // becomes 1 ms, not 0.
        QTimer::singleShot(static_cast<int>(std::ceil(remaining * 1000.0)), Qt::PreciseTimer, context_.get(),
                           [this, handle, job] {
                               if (!handle.cancelled()) runJob(job);
                           });
    });
    return handle;
}

bool QtMainQueue::isCurrent() const
{
    return QThread::currentThread() == context_->thread();
}

Cancellable QtMainQueue::watchReadable(int fd, Job onReadable)
{
    Cancellable handle = Cancellable::make();
    onMain([this, fd, handle, onReadable = std::move(onReadable)] {
        // Cancelled while this job was queued: the caller may have closed `fd` by now, so no
        // notifier is made for it.
        if (handle.cancelled()) return;
        auto* notifier = new QSocketNotifier(static_cast<qintptr>(fd), QSocketNotifier::Read);
        QObject::connect(notifier, &QSocketNotifier::activated, context_.get(), [this, handle, onReadable] {
            if (!handle.cancelled()) onReadable();
            sweepWatches();
        });
        watches_.push_back({handle, notifier});
    });
    return handle;
}

void QtMainQueue::sweepWatches()
{
    std::erase_if(watches_, [](const Watch& watch) {
        if (!watch.handle.cancelled()) return false;
        // The notifier may be the one whose signal is being delivered right now.
        watch.notifier->setEnabled(false);
        watch.notifier->deleteLater();
        return true;
    });
}

}  // namespace quarn
