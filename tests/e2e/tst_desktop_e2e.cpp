// The real program on a private session bus started by the test, driven the way a desktop drives it:
// playerctl (media keys, panel applets), a second start with a folder or file, `sonabin --like`, and
// MPRIS Quit. Without a session bus the program runs alone.
#include "dbusTestBus.h"
#include "dorTools.h"
#include "sbtest.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>
#include <csignal>
#include <functional>
#include <memory>

namespace {

const QString program = QStringLiteral(SONABIN_BIN_DIR "/sonabin");

bool waitUntil(const std::function<bool()>& done, int ms = 10000) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms)
            return false;
        QTest::qWait(50);
    }
    return true;
}

QString fileUrl(const QString& path) {
    return QStringLiteral("file://") + path;
}

} // namespace

class TestDesktopE2E : public QObject {
    Q_OBJECT

    sbtest::DBusTestBus busDaemon;
    QString busAddress;
    std::unique_ptr<QProcess> app;
    QString appLog;
    QString music;  // the folder the program starts with
    QString others; // the folder a second start opens
    QString notes;  // a file that is no track

    QProcessEnvironment environment(bool withBus) const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("sonabin.log.debug=true"));
        if (withBus)
            env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress);
        else
            env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        return env;
    }

    // Runs a short command on the private bus; returns its output, trimmed, and its exit code.
    QString run(const QString& command, const QStringList& args, int* exitCode = nullptr) const {
        QProcess p;
        p.setProcessEnvironment(environment(true));
        p.start(command, args);
        if (!p.waitForFinished(15000)) {
            p.kill();
            p.waitForFinished();
            if (exitCode)
                *exitCode = -3;
            return {};
        }
        if (exitCode)
            *exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        return QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
    }
    QString playerctl(const QStringList& args) const {
        return run(QStringLiteral("playerctl"),
                   QStringList{QStringLiteral("-p"), QStringLiteral("sonabin")} + args);
    }
    double position() const { return playerctl({QStringLiteral("position")}).toDouble(); }
    // One property of the Player interface as dbus-send prints it, e.g. "boolean true".
    QString property(const QString& name) const {
        const QString reply = run(QStringLiteral("dbus-send"),
                                  {"--session", "--print-reply", "--dest=org.mpris.MediaPlayer2.sonabin",
                                   "/org/mpris/MediaPlayer2", "org.freedesktop.DBus.Properties.Get",
                                   "string:org.mpris.MediaPlayer2.Player", "string:" + name});
        return reply.mid(reply.indexOf("variant") + 7).trimmed();
    }
    QString trackName() const {
        const QString url = playerctl({"metadata", "xesam:url"});
        return url.mid(url.lastIndexOf('/') + 1);
    }

    void readAppLog() {
        if (app)
            appLog += QString::fromLocal8Bit(app->readAllStandardError());
    }

private slots:
    void initTestCase() {
        QVERIFY2(busDaemon.start(), "dbus-daemon (package dbus) is needed");
        busAddress = busDaemon.address();
        QVERIFY2(busAddress.startsWith(QStringLiteral("unix:")), qPrintable(busAddress));

        // Tones long enough not to end during the test.
        sbtest::ToneSpec tone;
        tone.seconds = 20;
        tone.channels = 1;
        tone.bitrate = 32;
        music = sbtest::makeTempDir(QStringLiteral("music"));
        others = sbtest::makeTempDir(QStringLiteral("others"));
        for (const QString& name :
             {QStringLiteral("one.mp3"), QStringLiteral("two.mp3"), QStringLiteral("three.mp3")})
            QVERIFY(sbtest::writeToneMp3(music + '/' + name, tone));
        QVERIFY(sbtest::writeToneMp3(others + QStringLiteral("/elsewhere.mp3"), tone));
        QVERIFY(sbtest::writeToneMp3(others + QStringLiteral("/wanted.mp3"), tone));
        notes = others + QStringLiteral("/notes.txt");
        QVERIFY(sbtest::writeFile(notes, "not a track"));
    }

    void cleanupTestCase() {
        if (app && app->state() != QProcess::NotRunning) {
            app->kill();
            app->waitForFinished();
        }
    }

    // The command line needs no display: --help and --version work, and every error is told at once in
    // the GNU form, before any window or instance.
    void commandLine_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("out"); // the start of stdout
        QTest::addColumn<QString>("err"); // stderr: the exact text, or its start when it ends in "..."
        const QString tryHelp = QStringLiteral("Try 'sonabin --help'.\n");
        QTest::newRow("--help") << QStringList{"--help"} << 0
                                << "Usage: sonabin [OPTION]... [FOLDER | FILE]...\n"
                                << "";
        QTest::newRow("-h") << QStringList{"-h"} << 0 << "Usage: sonabin "
                            << "";
        QTest::newRow("--version") << QStringList{"--version"} << 0 << "sonabin (Sonabin Free) 1."
                                   << "";
        QTest::newRow("unknown option") << QStringList{"--bogus"} << 2 << ""
                                        << "sonabin: unknown option 'bogus'\n" + tryHelp;
        QTest::newRow("--like without a button") << QStringList{"--like"} << 2 << ""
                                                 << "sonabin: ...";
        QTest::newRow("--like 3") << QStringList{"--like", "3"} << 2 << ""
                                  << "sonabin: --like 3: there are two \"I Like!\" buttons, 1 and 2\n" +
                                         tryHelp;
        QTest::newRow("--like with a path") << QStringList{"--like=1", music} << 2 << ""
                                            << "sonabin: --like takes no FOLDER or FILE\n" + tryHelp;
        QTest::newRow("missing path")
            << QStringList{music + "/none.mp3"} << 1 << ""
            << "sonabin: " + music + "/none.mp3: No such file or directory\n" + tryHelp;
        QTest::newRow("-- ends the options") << QStringList{"--", "-x"} << 1 << ""
                                             << "sonabin: -x: No such file or directory\n" + tryHelp;
        QTest::newRow("not a track") << QStringList{notes} << 1 << ""
                                     << "sonabin: " + notes + ": not a folder or a track\n" + tryHelp;
    }
    void commandLine() {
        QFETCH(QStringList, args);
        QFETCH(int, status);
        QFETCH(QString, out);
        QFETCH(QString, err);
        QProcess p;
        QProcessEnvironment env = environment(false);
        env.remove(QStringLiteral("QT_QPA_PLATFORM")); // a window would need a display: there is none
        env.remove(QStringLiteral("DISPLAY"));
        p.setProcessEnvironment(env);
        p.start(program, args);
        QVERIFY(p.waitForFinished(15000));
        const QString stdOut = QString::fromLocal8Bit(p.readAllStandardOutput());
        const QString stdErr = QString::fromLocal8Bit(p.readAllStandardError());
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QVERIFY2(p.exitCode() == status, qPrintable(QString::number(p.exitCode()) + ' ' + stdErr));
        QVERIFY2(out.isEmpty() ? stdOut.isEmpty() : stdOut.startsWith(out), qPrintable(stdOut));
        if (err.endsWith("..."))
            QVERIFY2(stdErr.startsWith(err.chopped(3)) && stdErr.endsWith("\nTry 'sonabin --help'.\n") &&
                         stdErr.count('\n') == 2,
                     qPrintable(stdErr));
        else
            QCOMPARE(stdErr, err);
    }

    // `--like` with nobody to take it: one line, and no warnings of the toolkit, with or without a bus.
    void likeWithoutRunningInstance() {
        for (const bool withBus : {true, false}) {
            QProcess p;
            p.setProcessEnvironment(environment(withBus));
            p.start(program, {"--like", "1"});
            QVERIFY(p.waitForFinished(15000));
            QCOMPARE(p.exitCode(), 1);
            QCOMPARE(QString::fromLocal8Bit(p.readAllStandardError()),
                     QStringLiteral("sonabin: no running Sonabin to take the Like\n"));
        }
    }

    void playerctlControlsTheProgram() {
        app = std::make_unique<QProcess>();
        app->setProcessEnvironment(environment(true));
        app->start(program, {music});
        QVERIFY(app->waitForStarted(10000));

        QVERIFY2(waitUntil([&] { return run("playerctl", {"-l"}).split('\n').contains("sonabin"); }),
                 "the player is not listed");
        QVERIFY(waitUntil([&] { return playerctl({"status"}) == "Playing"; }));

        // The metadata names the playing file, from the folder given on the command line.
        const QString first = playerctl({"metadata", "xesam:url"});
        QVERIFY2(first.startsWith(fileUrl(music + '/')) && first.endsWith(".mp3"), qPrintable(first));
        const QString title = playerctl({"metadata", "xesam:title"});
        QCOMPARE(fileUrl(music + '/' + title + ".mp3"), first); // untagged: the file name without extension
        const qint64 length = playerctl({"metadata", "mpris:length"}).toLongLong(); // microseconds
        QVERIFY2(std::abs(length - 20'000'000LL) < 100'000, qPrintable(QString::number(length)));

        playerctl({"next"});
        QVERIFY(waitUntil([&] { return playerctl({"metadata", "xesam:url"}) != first; }));
        QVERIFY(playerctl({"metadata", "xesam:url"}).startsWith(fileUrl(music + '/')));
        QCOMPARE(playerctl({"status"}), QStringLiteral("Playing"));

        playerctl({"pause"});
        QVERIFY(waitUntil([&] { return playerctl({"status"}) == "Paused"; }));
        const double paused = position();
        QTest::qWait(800);
        QCOMPARE(position(), paused);

        playerctl({"play"});
        QVERIFY(waitUntil([&] { return playerctl({"status"}) == "Playing"; }));
        QVERIFY(waitUntil([&] { return position() > paused + 0.3; }));
    }

    // The play order's ends, Stop then Play, shuffle and volume, as an applet sees and sets them.
    void playerctlOrderStopShuffleVolume() {
        QVERIFY(app && app->state() == QProcess::Running);
        // The list is one, three, two; the second plays.
        QCOMPARE(trackName(), QStringLiteral("three.mp3"));
        QCOMPARE(property("CanGoNext"), QStringLiteral("boolean true"));
        playerctl({"next"});
        QVERIFY(waitUntil([&] { return trackName() == "two.mp3"; }));
        QVERIFY(waitUntil([&] { return property("CanGoNext") == "boolean false"; }));
        QCOMPARE(property("CanGoPrevious"), QStringLiteral("boolean true"));
        playerctl({"previous"});
        playerctl({"previous"});
        QVERIFY(waitUntil([&] { return trackName() == "one.mp3"; }));
        QVERIFY(waitUntil([&] { return property("CanGoPrevious") == "boolean false"; }));

        // Stop rewinds: Play starts the track from its beginning.
        playerctl({"position", "8"});
        QVERIFY(waitUntil([&] { return position() >= 8; }));
        playerctl({"stop"});
        QVERIFY(waitUntil([&] { return playerctl({"status"}) == "Stopped"; }));
        QCOMPARE(position(), 0.0);
        playerctl({"play"});
        QVERIFY(waitUntil([&] { return playerctl({"status"}) == "Playing"; }));
        QVERIFY2(position() < 3, qPrintable(QString::number(position())));

        // Shuffle is random play: on the last track Next goes on.
        playerctl({"next"});
        playerctl({"next"});
        QVERIFY(waitUntil([&] { return property("CanGoNext") == "boolean false"; }));
        playerctl({"shuffle", "On"});
        QVERIFY(waitUntil([&] { return playerctl({"shuffle"}) == "On"; }));
        QCOMPARE(property("CanGoNext"), QStringLiteral("boolean true"));
        playerctl({"shuffle", "Off"});
        QVERIFY(waitUntil([&] { return playerctl({"shuffle"}) == "Off"; }));

        // The volume is read back as set (it reaches the settings at the end: quitSavesTheSettings).
        playerctl({"volume", "0.4"});
        QVERIFY(waitUntil([&] { return std::abs(playerctl({"volume"}).toDouble() - 0.4) < 1e-6; }));
        QCOMPARE(playerctl({"status"}), QStringLiteral("Playing"));
    }

    // The sorting from a global shortcut: `sonabin --like 1` copies the playing track into collection 1.
    void likeFromTheCommandLine() {
        QVERIFY(app && app->state() == QProcess::Running);
        const QString playing = playerctl({"metadata", "xesam:url"});
        const QString name = playing.mid(playing.lastIndexOf('/') + 1);
        int rc = -2;
        run(program, {"--like", "1"}, &rc);
        QCOMPARE(rc, 0);
        const QString copy = QDir::homePath() + QStringLiteral("/Sonabin/Favorites/") + name;
        QVERIFY2(waitUntil([&] { return QFileInfo::exists(copy); }), qPrintable(copy));
        run(program, {"--like", "3"}, &rc);
        QCOMPARE(rc, 2); // no such button: told at once, nothing sent
    }

    // One instance: a second start hands its file to the running program, which plays it, and ends.
    void secondStartOpensInTheRunningInstance() {
        QVERIFY(app && app->state() == QProcess::Running);
        int rc = -2;
        run(program, {others + "/wanted.mp3"}, &rc);
        QCOMPARE(rc, 0);
        QVERIFY(waitUntil([&] {
            return playerctl({"metadata", "xesam:url"}) == fileUrl(others + "/wanted.mp3");
        }));
        QCOMPARE(playerctl({"status"}), QStringLiteral("Playing"));
        QCOMPARE(app->state(), QProcess::Running);

        run(program, {others + "/no-such-track.mp3"}, &rc);
        QCOMPARE(rc, 1); // refused, and said so
        QCOMPARE(playerctl({"metadata", "xesam:url"}), fileUrl(others + "/wanted.mp3"));
    }

    // Quit over the bus is the normal end: the settings are saved with the folder opened last.
    void quitSavesTheSettings() {
        QVERIFY(app && app->state() == QProcess::Running);
        int rc = -2;
        run(QStringLiteral("dbus-send"),
            {"--session", "--print-reply", "--dest=org.mpris.MediaPlayer2.sonabin", "/org/mpris/MediaPlayer2",
             "org.mpris.MediaPlayer2.Quit"},
            &rc);
        QCOMPARE(rc, 0);
        QVERIFY(app->waitForFinished(15000));
        readAppLog();
        QCOMPARE(app->exitStatus(), QProcess::NormalExit);
        QCOMPARE(app->exitCode(), 0);
        QFile ini(getAppDataFolder(QStringLiteral("Sonabin Free"), false) + "sonabin.ini");
        QVERIFY(ini.open(QIODevice::ReadOnly));
        const QString settings = QString::fromUtf8(ini.readAll());
        QVERIFY2(settings.contains("folder_curr=" + others + "/"), qPrintable(settings + appLog));
        QVERIFY2(settings.contains("volume=40"), qPrintable(settings));
    }

    // No session bus (a bare console): one log line, and the program runs as ever; a file named on the
    // command line replaces the remembered folder and is the track that starts.
    void withoutSessionBusRunsAlone() {
        QProcess p;
        p.setProcessEnvironment(environment(false));
        p.start(program, {music + "/three.mp3"});
        QVERIFY(p.waitForStarted(10000));
        QString log;
        QVERIFY(waitUntil(
            [&] {
                log += QString::fromLocal8Bit(p.readAllStandardError());
                return log.contains("> Play track");
            },
            20000));
        ::kill(static_cast<pid_t>(p.processId()), SIGTERM);
        QVERIFY(p.waitForFinished(15000));
        QCOMPARE(p.exitCode(), 0);
        QCOMPARE(log.count("> No session bus"), 1);
        QVERIFY2(log.contains("\nScanFolder: " + music + "/\n"),
                 qPrintable(log)); // not the remembered `others`
        QVERIFY2(log.contains("\nplayTrack (start): " + music + "/three.mp3\n"), qPrintable(log));
    }
};

QTEST_GUILESS_MAIN(TestDesktopE2E)
#include "tst_desktop_e2e.moc"
