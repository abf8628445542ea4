// Program entry: the command line first (it needs no display), then log lines, the application, the log
// window, the main window and the event loop. SIGTERM, SIGINT and SIGHUP end the event loop the normal way,
// so the main window's shutdown runs and the settings are saved.
//
// Command line (GNU style, QCommandLineParser): `sonabin [FOLDER | FILE...]` opens that folder (playing that
// file) instead of the remembered one; when the program already runs, the running instance opens it and
// comes up, and this start ends. `sonabin --like 1|2` asks the running instance to like the playing track.
// `--help` and `--version` print to stdout; a wrong command line is exit status 2, a path that names no
// folder or track 1.
#include "audioStartupReport.h"
#include "const_sb.h"
#include "desktopBus.h"
#include "diagnosticLog.h"
#include "formMainRemote.h"
#include "form_log.h"
#include "fsPath.h"
#include "main.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QSocketNotifier>
#include <QUrl>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int g_signalPipe[2] = {-1, -1};

void onSignal(int) {
    const char byte = 1;
    // Only async-signal-safe work here: the event loop reads the byte and quits.
    [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[1], &byte, 1);
}

void installSignalHandlers(QApplication& app) {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) != 0)
        return;
    auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [] {
        char byte;
        [[maybe_unused]] const ssize_t n = ::read(g_signalPipe[0], &byte, 1);
        // The session may be ending with nobody to answer a message box: an error from here on (the
        // settings cannot be saved, say) goes to stderr and the program still ends.
        TFormMain::setSessionEnding();
        // exit() rather than quit(): quit() does nothing before the main loop runs (a start-up error box)
        // and may be refused by a window; exit() ends every loop running now, a message box's included.
        // main() then skips the main loop when the signal came during start-up.
        QCoreApplication::exit(0);
    });
    struct sigaction sa = {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(sig, &sa, nullptr);
}

// The log category prints its lines bare, exactly as the log window shows them.
QtMessageHandler g_previousHandler = nullptr;
void messageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (context.category && qstrcmp(context.category, "sonabin.log") == 0) {
        std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
        std::fflush(stderr);
        return;
    }
    if (g_previousHandler)
        g_previousHandler(type, context, message);
}

// `sonabin: <reason>` and the hint, as GNU programs say it.
int commandLineError(const QString& reason, int status) {
    std::fprintf(stderr, "sonabin: %s\nTry 'sonabin --help'.\n", reason.toLocal8Bit().constData());
    return status;
}

void printHelp() {
    std::fputs("Usage: sonabin [OPTION]... [FOLDER | FILE]...\n"
               "Play the tracks of FOLDER one after another, or those of FILE's folder starting with FILE,\n"
               "for sorting them by ear: F1 and F2 (\"I Like!\") copy the playing track into a collection.\n"
               "Without FOLDER or FILE, the folder played last. When Sonabin already runs, the running one\n"
               "opens it and comes up.\n"
               "\n"
               "      --like=BUTTON  copy the track the running Sonabin plays into the collection of\n"
               "                     BUTTON (1 or 2), as F1 or F2 does\n"
               "  -h, --help         display this help and exit\n"
               "  -V, --version      output version information and exit\n"
               "\n"
               "Exit status: 0 if OK, 1 if the running Sonabin refused or a path names no folder or track,\n"
               "2 if the command line is wrong.\n"
               "See sonabin(1) for the keys and the files.\n",
               stdout);
}

// `sonabin --like N`: a message to the running instance, without a window of its own.
int likeInRunningInstance(int button) {
    int argc = 1;
    char name[] = "sonabin";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    const QDBusConnection bus = QDBusConnection::sessionBus();
    QDBusConnectionInterface* names = bus.isConnected() ? bus.interface() : nullptr;
    if (!names || !names->isServiceRegistered(TDesktopBus::serviceName).value()) {
        std::fprintf(stderr, "sonabin: no running Sonabin to take the Like\n");
        return 1;
    }
    QString error;
    if (!TDesktopBus::sendLike(bus, button, &error)) {
        std::fprintf(stderr, "sonabin: the running Sonabin did not take the Like: %s\n",
                     error.toLocal8Bit().constData());
        return 1;
    }
    return 0;
}

// The folder or file named on the command line, absolute; the bytes of the name are kept.
QString commandLinePath(QByteArray bytes) {
    if (bytes.startsWith("file://")) // some launchers hand over addresses
        bytes = QByteArray::fromPercentEncoding(QUrl::fromEncoded(bytes).path(QUrl::FullyEncoded).toLatin1());
    if (!bytes.startsWith('/')) {
        char cwd[4096];
        if (::getcwd(cwd, sizeof cwd))
            bytes = QByteArray(cwd) + '/' + bytes;
    }
    return QDir::cleanPath(pathFromBytes(bytes));
}

// What the command line asks for; `exitStatus` >= 0 ends the program with it before any window.
struct CommandLine {
    int exitStatus = -1;
    int like = 0;      // 1 or 2: --like
    QStringList paths; // absolute
};

CommandLine parseCommandLine(int argc, char* argv[]) {
    CommandLine c;
    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsCompactedShortOptions);
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsOptions);
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QString());
    const QCommandLineOption version({QStringLiteral("V"), QStringLiteral("version")}, QString());
    const QCommandLineOption like(QStringLiteral("like"), QString(), QStringLiteral("BUTTON"));
    parser.addOptions({help, version, like});
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << pathFromBytes(argv[i]); // a name's bytes survive the parse
    if (!parser.parse(arguments)) {
        // Qt's texts ("Unknown option 'x'.") in the GNU form: lower case first, no full stop.
        QString reason = parser.errorText();
        if (reason.endsWith(QLatin1Char('.')))
            reason.chop(1);
        if (!reason.isEmpty())
            reason[0] = reason[0].toLower();
        c.exitStatus = commandLineError(reason, 2);
        return c;
    }
    if (parser.isSet(help)) {
        printHelp();
        c.exitStatus = 0;
        return c;
    }
    if (parser.isSet(version)) {
        std::printf("sonabin (%s) %s\n", sb::appTitle.toUtf8().constData(), SONABIN_VERSION);
        c.exitStatus = 0;
        return c;
    }
    const QStringList positional = parser.positionalArguments();
    if (parser.isSet(like)) {
        const QString button = parser.value(like);
        if (button != QLatin1String("1") && button != QLatin1String("2"))
            c.exitStatus = commandLineError(
                QStringLiteral("--like %1: there are two \"I Like!\" buttons, 1 and 2").arg(button), 2);
        else if (!positional.isEmpty())
            c.exitStatus = commandLineError(QStringLiteral("--like takes no FOLDER or FILE"), 2);
        else
            c.like = button.toInt();
        return c;
    }
    for (const QString& argument : positional) {
        const QString path = commandLinePath(pathBytes(argument));
        struct stat st = {};
        if (::stat(pathBytes(path).constData(), &st) != 0) {
            c.exitStatus =
                commandLineError(QStringLiteral("%1: %2").arg(displayPath(argument),
                                                              QString::fromLocal8Bit(std::strerror(errno))),
                                 1);
            return c;
        }
        if (!TFormMain::canOpen(path)) {
            c.exitStatus =
                commandLineError(QStringLiteral("%1: not a folder or a track").arg(displayPath(argument)), 1);
            return c;
        }
        c.paths << path;
    }
    return c;
}

} // namespace

int main(int argc, char* argv[]) {
    g_previousHandler = qInstallMessageHandler(messageHandler);
    const CommandLine commandLine = parseCommandLine(argc, argv);
    if (commandLine.exitStatus >= 0)
        return commandLine.exitStatus;
    if (commandLine.like != 0)
        return likeInRunningInstance(commandLine.like);
    // Qt sees no arguments: everything on the command line is ours, a path after `--` included.
    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};
    QApplication app(qtArgc, qtArgv);
    // "Open with" on several tracks hands over all of them: the first decides, as with a drop.
    const QString path = commandLine.paths.value(0);

    installSignalHandlers(app);
    installAudioStartupReport();
    createLogWindow();
    int rc = 0;
    {
        TDesktopBus desktop(QDBusConnection::sessionBus());
        if (desktop.claim() == TDesktopBus::Claim::Taken) {
            // One instance: the running one opens the path (or just comes up) and this start ends.
            QString error;
            const bool done = path.isEmpty()
                                  ? TDesktopBus::sendRaise(QDBusConnection::sessionBus(), &error)
                                  : TDesktopBus::sendOpen(QDBusConnection::sessionBus(), path, &error);
            if (!done)
                std::fprintf(stderr, "sonabin: the running Sonabin did not open %s: %s\n",
                             displayPath(path).toLocal8Bit().constData(), error.toLocal8Bit().constData());
            rc = done ? 0 : 1;
        } else {
            TFormMain::setStartPath(path);
            auto* window = new TFormMain();
            TFormMainRemote remote(*window);
            desktop.setPlayer(&remote);
            // A signal during start-up (while an error box was open, say) ends the program right here.
            if (!TFormMain::isSessionEnding()) {
                window->show();
                rc = QApplication::exec();
            }
            desktop.setPlayer(nullptr);
            delete window;
        }
    }
    freeLogWindow();
    return rc;
}
