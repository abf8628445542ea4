// Errors never stack up message boxes. A caller on the desktop (a global shortcut's `sonabin --like 1`, a
// script on the bus) is answered at once with the error, which the window shows as a notice; errors of
// the window's own actions share one box, later ones gathered into the box that is open.
#include "dbusTestBus.h"
#include "desktopBus.h"
#include "dorBass.h"
#include "formMainAccess.h"
#include "formMainRemote.h"
#include "main.h"
#include "sbtest.h"

#include <QAction>
#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QFile>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <future>
#include <memory>

namespace {

QList<QMessageBox*> openBoxes() {
    QList<QMessageBox*> boxes;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible())
            boxes << box;
    return boxes;
}

} // namespace

class TstErrorReport : public QObject {
    Q_OBJECT
    std::unique_ptr<TFormMain> w;
    QString track; // the playing track, removed from its folder: every Like of it fails

    // A window playing a track whose file is then removed.
    void startWithVanishedTrack() {
        const QString music = sbtest::makeTempDir(QStringLiteral("music")) + QLatin1Char('/');
        sbtest::ToneSpec tone;
        tone.seconds = 30;
        tone.sampleRate = 8000;
        tone.channels = 1;
        tone.bitrate = 32;
        QVERIFY(sbtest::writeToneMp3(music + QStringLiteral("gone.mp3"), tone));
        QVERIFY(sbtest::writeToneMp3(music + QStringLiteral("stays.mp3"), tone));
        w = std::make_unique<TFormMain>();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        w->collections().setBase(sbtest::makeTempDir(QStringLiteral("collections")));
        w->initFolders(false);
        QVERIFY(w->openPath(music + QStringLiteral("gone.mp3")));
        track = w->session().player()->TrackFilename();
        QCOMPARE(track, music + QStringLiteral("gone.mp3"));
        QVERIFY(QFile::remove(track));
    }

private slots:
    void cleanup() {
        w.reset();
        for (QMessageBox* box : openBoxes())
            box->reject();
    }

    // A hundred Likes over the bus that all fail: each caller gets the reason as an error reply at once,
    // the window shows it as a notice, and no box opens (a box would hold every reply until closed, each
    // call's box inside the one before).
    void remoteLikeFailuresAnsweredAtOnce() {
        startWithVanishedTrack();
        sbtest::DBusTestBus daemon;
        QVERIFY2(daemon.start(), "dbus-daemon (package dbus) is needed");
        QDBusConnection server = QDBusConnection::connectToBus(daemon.address(), "server");
        QDBusConnection client = QDBusConnection::connectToBus(daemon.address(), "client");
        {
            TFormMainRemote remote(*w);
            TDesktopBus bus(server);
            QCOMPARE(bus.claim(), TDesktopBus::Claim::Owner);
            bus.setPlayer(&remote);

            // The calls block, so they go from another thread while this one serves them.
            auto replies = std::async(std::launch::async, [&] {
                QList<QDBusMessage> all;
                for (int i = 0; i < 100; ++i) {
                    QDBusMessage like = QDBusMessage::createMethodCall(
                        TDesktopBus::serviceName, TDesktopBus::objectPath, TDesktopBus::ownInterface, "Like");
                    like << (i % 2 + 1);
                    all << client.call(like, QDBus::Block, 10000);
                }
                // A path with a NUL: the system would stop reading it there, at an existing folder.
                QDBusMessage open = QDBusMessage::createMethodCall(
                    TDesktopBus::serviceName, TDesktopBus::objectPath, TDesktopBus::ownInterface, "Open");
                open << QByteArray(QFile::encodeName(track.left(track.lastIndexOf('/') + 1)) + '\0' + "x");
                all << client.call(open, QDBus::Block, 10000);
                return all;
            });
            // A box is counted and closed from a timer, which also runs inside the box's own loop, so that a
            // failing build ends instead of waiting for someone to answer.
            int boxes = 0;
            QTimer watch;
            watch.setInterval(2);
            connect(&watch, &QTimer::timeout, this, [&] {
                for (QMessageBox* box : openBoxes()) {
                    ++boxes;
                    box->reject();
                }
            });
            watch.start();
            while (replies.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready)
                QCoreApplication::processEvents();
            const QList<QDBusMessage> all = replies.get();
            QCOMPARE(boxes, 0);
            QCOMPARE(all.size(), 101);
            for (int i = 0; i < 100; ++i) {
                QCOMPARE(all[i].type(), QDBusMessage::ErrorMessage);
                QCOMPARE(all[i].errorName(), QStringLiteral("org.freedesktop.DBus.Error.Failed"));
                QVERIFY2(all[i].errorMessage().contains(track), qPrintable(all[i].errorMessage()));
            }
            QCOMPARE(all[100].type(), QDBusMessage::ReplyMessage);
            QCOMPARE(all[100].arguments().value(0).toBool(), false);

            TFormMessage* notice = sbt::parts(w).messWindow;
            QVERIFY(notice && notice->isVisible());
            QCOMPARE(notice->lblMessage->text(), all[0].errorMessage());
            QCOMPARE(w->session().player()->TrackFilename(), track); // nothing moved on
            bus.setPlayer(nullptr);
        }
        QDBusConnection::disconnectFromBus("server");
        QDBusConnection::disconnectFromBus("client");
    }

    // The window's own errors: the first opens a box; those that come while it is open (a timer, a key
    // the box let through) are gathered into it, and no second box opens.
    void windowErrorsShareOneBox() {
        startWithVanishedTrack();
        QAction* like = sbt::parts(w).actCommand1;
        // Watches how many boxes are open at once; a box opened over another is closed, so that a failing
        // build ends instead of waiting for someone to answer.
        int most = 0;
        QTimer watch;
        watch.setInterval(2);
        connect(&watch, &QTimer::timeout, this, [&] {
            const QList<QMessageBox*> boxes = openBoxes();
            most = std::max(most, int(boxes.size()));
            if (auto* top = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                top && boxes.size() > 1)
                top->reject();
        });
        watch.start();
        QString details, more;
        QTimer::singleShot(0, this, [&] {
            for (int i = 0; i < 3; ++i) {
                like->trigger();
                most = std::max(most, int(openBoxes().size()));
            }
            if (QMessageBox* box = openBoxes().value(0)) {
                details = box->detailedText();
                more = box->informativeText();
                box->accept();
            }
        });
        like->trigger(); // returns when the box is closed
        QCOMPARE(most, 1);
        QCOMPARE(details.count(track), 3);
        QCOMPARE(more, QStringLiteral("3 more errors happened while this message was open."));
        QVERIFY(openBoxes().isEmpty());

        // The next error, after the box was closed, opens a box of its own again, without the old ones.
        details = QStringLiteral("not seen");
        QTimer::singleShot(0, this, [&] {
            if (QMessageBox* box = openBoxes().value(0)) {
                details = box->detailedText();
                box->accept();
            }
        });
        like->trigger();
        QCOMPARE(details, QString());
        QVERIFY(openBoxes().isEmpty());
    }
};

QTEST_MAIN(TstErrorReport)
#include "tst_errorreport.moc"
