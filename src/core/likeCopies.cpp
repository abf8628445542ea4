#include "likeCopies.h"

#include "dorTools.h"
#include "fsPath.h"
#include "likeJournal.h"
#include "safeCopy.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <chrono>
#include <sys/stat.h>
#include <utility>

TLikeCopies::TLikeCopies(QObject* parent) : QObject(parent) {
    qRegisterMetaType<TLikeDone>();
}

TLikeCopies::~TLikeCopies() {
    FWorker.stopAll();
}

quint64 TLikeCopies::enqueue(const QString& source, const QString& collection, const QString& folder) {
    for (const TLikeJob& p : std::as_const(FPending)) {
        if (p.source == source && p.collection == collection && !FCancelled.contains(p.id))
            return p.id;
    }
    TLikeJob like;
    like.id = ++FLastId;
    like.source = source;
    like.collection = collection;
    like.target = folder + source.mid(source.lastIndexOf(pathDelim) + 1);
    const quint64 workerId = FWorker.post([this, like, folder, journal = FJournal](std::stop_token stop) {
        TLikeDone done;
        done.like = like;
        done.result = TLikeDone::Cancelled;
        if (stop.stop_requested()) {
            deliver(done);
            return;
        }
        try {
            checkFolder(folder); // the first Like into a collection makes it (and the base folder)
            auto last = std::chrono::steady_clock::time_point{};
            TCopyControl control;
            control.stop = stop;
            if (journal) {
                // On the disk before the copy has a name: a crash at any moment leaves no copy unknown.
                control.beforeName = [&](const TFileStamp& unnamed) {
                    done.journalId =
                        journal->recordCopying({like.source, like.target, like.collection, unnamed});
                    done.journalError = done.journalId != 0 ? 0 : errno != 0 ? errno : EIO;
                };
            }
            control.progress = [&](qint64 moved, qint64 total) {
                const auto now = std::chrono::steady_clock::now();
                if (now - last < std::chrono::milliseconds(200))
                    return;
                last = now;
                QMetaObject::invokeMethod(
                    this, [this, like, moved, total] { emit progress(like, moved, total); },
                    Qt::QueuedConnection);
            };
            switch (copyFileNoReplace(like.source, like.target, &done.written, control)) {
            case TCopyResult::Copied:
                done.result = TLikeDone::Copied;
                done.sorted = true;
                break;
            case TCopyResult::TargetExists:
                done.result = TLikeDone::AlreadyThere;
                done.sorted = isRegularFile(like.target);
                break;
            case TCopyResult::Cancelled:
                break;
            }
        } catch (const SbError& e) {
            done.result = TLikeDone::Failed;
            done.reason = e.message();
        } catch (const std::exception& e) {
            done.result = TLikeDone::Failed;
            done.reason = SbText(QString::fromUtf8(e.what()));
        }
        if (done.journalId != 0) {
            // Named: the full stamp, change time included. Should that record be lost, the one before
            // still lets the take-back know the copy (see TLikeRecord::named).
            if (done.result == TLikeDone::Copied)
                journal->recordNamed(done.journalId, done.written);
            else
                journal->recordGone(done.journalId);
        }
        deliver(done);
    });
    FWorkerIds.insert(like.id, workerId);
    FPending.append(like);
    return like.id;
}

void TLikeCopies::deliver(const TLikeDone& result) {
    // On the worker's thread: the owner's thread takes it from here, in the order the copies ended.
    QMetaObject::invokeMethod(
        this,
        [this, result] {
            for (qsizetype i = 0; i < FPending.size(); ++i) {
                if (FPending.at(i).id == result.like.id) {
                    FPending.removeAt(i);
                    break;
                }
            }
            FWorkerIds.remove(result.like.id);
            FCancelled.remove(result.like.id);
            if (FStopping && result.result == TLikeDone::Cancelled)
                FUnfinished.append(result.like);
            emit finished(result);
        },
        Qt::QueuedConnection);
}

bool TLikeCopies::cancel(quint64 id) {
    const auto it = FWorkerIds.constFind(id);
    if (it == FWorkerIds.constEnd() || !FWorker.cancel(it.value()))
        return false;
    FCancelled.insert(id); // a new Like of the same track is a new copy
    return true;
}

QList<TLikeJob> TLikeCopies::stopAll() {
    FStopping = true;
    FWorker.stopAll();
    // What the worker reported is still queued to this thread: delivered now, a copy that completed before
    // the stop counts as the Like it is, and the rest as unfinished.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    return std::exchange(FUnfinished, {});
}
