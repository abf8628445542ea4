#include "dorBass.h"

#include "AudioEngine.h"
#include "const_sb.h"
#include "diagnosticLog.h"
#include "dorTools.h"
#include "fsPath.h"
#include "trackAnalysis.h"

#include <QFileInfo>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr int kTimerPeriodMs = 250;
constexpr quint32 kExpectedVersion = 0x0204;
constexpr int kDefaultDevice = -1;
constexpr quint32 kDeviceFrequency = 44100;

TBassPlayer::TExitHook& exitHook() {
    static TBassPlayer::TExitHook hook = [](int code) { std::exit(code); };
    return hook;
}

TBassPlayer::TStartupReporter& startupReporter() {
    static TBassPlayer::TStartupReporter reporter;
    return reporter;
}

} // namespace

TBassPlayer::TBassPlayer(IAudioEngine& audioEngine, quintptr appHandle)
    : engine(audioEngine), FTimeTotal(QStringLiteral("00:00")), sHandle(appHandle) {
    timer = std::make_unique<QTimer>();
    timer->setInterval(kTimerPeriodMs);
    timer->stop();
    QObject::connect(timer.get(), &QTimer::timeout, this, [this] { TimerTick(); });

    if ((engine.version() >> 16) != kExpectedVersion) {
        startupFailure(sb::audioVersionError);
        return;
    }
    if (!engine.init(kDefaultDevice, kDeviceFrequency, 0, sHandle)) {
        const QString cause = engine.lastErrorText();
        startupFailure(cause.isEmpty() ? sb::audioInitError : sb::audioInitErrorCause.arg(cause));
        return;
    }
    FValid = true;
}

TBassPlayer::~TBassPlayer() {
    Stop();
    FreeTrack();
    timer.reset();
    engine.release();
}

TBassPlayer::TExitHook TBassPlayer::setExitHook(TExitHook hook) {
    TExitHook previous = std::move(exitHook());
    exitHook() = std::move(hook);
    return previous;
}

TBassPlayer::TStartupReporter TBassPlayer::setStartupReporter(TStartupReporter reporter) {
    TStartupReporter previous = std::move(startupReporter());
    startupReporter() = std::move(reporter);
    return previous;
}

void TBassPlayer::startupFailure(const QString& text) {
    addLogValue(QStringLiteral("> Audio"), text);
    // On stderr too, before any box: a start from a terminal or a script shows why it ended.
    std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    std::fflush(stderr);
    if (startupReporter())
        startupReporter()(text);
    // A program that cannot play is a failed start: scripts and session managers must see it.
    if (exitHook())
        exitHook()(1);
}

void TBassPlayer::FreeTrack() {
    trackFilename.clear();
    FPositionMax = 0;
    if (track_stream != 0) {
        Stop();
        engine.freeStream(track_stream);
    }
}

void TBassPlayer::PlayTrack(const QString& sTrack, std::optional<double> gain) {
    FreeTrack();
    trackFilename = sTrack;
    // Only a regular file reaches the engine: opening a pipe or a device named like a track would block
    // this thread for good. Anything else is a file that does not open, passed over at the next tick.
    const bool regular = isRegularFile(sTrack);
    track_stream = regular ? engine.openFile(sTrack) : 0;
    if (track_stream == 0 && FValid) {
        // One line per file passed over, with why: the log is where a user looks for the reason.
        QString why = engine.lastErrorText();
        if (!regular)
            why =
                QFileInfo::exists(sTrack) ? QStringLiteral("not a regular file") : QStringLiteral("missing");
        else if (why.isEmpty())
            why = QStringLiteral("error %1").arg(engine.lastError());
        addLogValue(QStringLiteral("> Passed over"), sTrack + QStringLiteral(" (") + why + QLatin1Char(')'));
    }
    if (FValid) {
        FPositionMax = engine.length(track_stream);
        FTimeTotal = timeText(FPositionMax);
        if (track_stream != 0 && !gain)
            engine.matchLoudness(track_stream, kLoudnessTarget);
        else if (track_stream != 0 && *gain != 1.0)
            engine.setGain(track_stream, *gain);
    }
    if (FonOpened)
        FonOpened(this);
    Play();
}

bool TBassPlayer::PlayParts(const std::vector<AuditionPart>& parts, double fadeSeconds) {
    if (!FValid || track_stream == 0 || FPositionMax <= 0)
        return false;
    std::vector<AudioStretch> stretches;
    for (const AuditionPart& part : parts) {
        const qint64 start =
            std::clamp<qint64>(engine.secondsToBytes(track_stream, part.start), 0, FPositionMax);
        const qint64 end = std::clamp<qint64>(engine.secondsToBytes(track_stream, part.start + part.length),
                                              0, FPositionMax);
        // Parts that touch or overlap after rounding become one.
        if (!stretches.empty() && start <= stretches.back().end)
            stretches.back().end = std::max(stretches.back().end, end);
        else if (end > start)
            stretches.push_back({start, end});
    }
    if (!parts.empty() && stretches.empty())
        return false;
    return engine.setStretches(track_stream, stretches, fadeSeconds);
}

void TBassPlayer::SetTrackGain(double gain) {
    if (FValid && track_stream != 0)
        engine.setGain(track_stream, gain);
}

void TBassPlayer::Play() {
    engine.play(track_stream, false);
    timer->start();
}

void TBassPlayer::Pause() {
    FPausedForDevice = false;
    timer->stop();
    engine.pause(track_stream);
}

void TBassPlayer::Stop() {
    FPausedForDevice = false;
    timer->stop();
    engine.stop(track_stream);
}

void TBassPlayer::setVolume(double volume) {
    engine.setVolume(volume);
}

double TBassPlayer::volume() const {
    return engine.volume();
}

void TBassPlayer::Forward(int sSeconds) {
    setPosition(Position() + SecondsToPosition(sSeconds));
}

void TBassPlayer::Backward(int sSeconds) {
    setPosition(Position() - SecondsToPosition(sSeconds));
}

qint64 TBassPlayer::Position() const {
    return engine.position(track_stream);
}

void TBassPlayer::setPosition(qint64 value) {
    // Ten bytes, not ten seconds: a step past the end lands just before it and the track ends at the
    // next tick.
    engine.setPosition(track_stream, value > FPositionMax ? FPositionMax - 10 : value);
}

qint64 TBassPlayer::SecondsToPosition(int sSeconds) const {
    return engine.secondsToBytes(track_stream, static_cast<double>(sSeconds));
}

double TBassPlayer::Seconds(qint64 bytes) const {
    return engine.bytesToSeconds(track_stream, bytes);
}

int TBassPlayer::PositionToSeconds(qint64 sPosition) const {
    return static_cast<int>(roundHalfEven(engine.bytesToSeconds(track_stream, sPosition)));
}

QString TBassPlayer::TimeCurrent() const {
    return timeText(Position());
}

QString TBassPlayer::timeText(qint64 bytes) const {
    // A stream that did not open reports -1 bytes and -1 seconds; show the start rather than garbage.
    const int seconds = std::max(PositionToSeconds(bytes), 0);
    const QString minutesSeconds = QStringLiteral("%1:%2")
                                       .arg((seconds / 60) % 60, 2, 10, QLatin1Char('0'))
                                       .arg(seconds % 60, 2, 10, QLatin1Char('0'));
    // Hours only for a track of an hour or more (a DJ mix, a live set), and then for every position of
    // it, so that both sides of "position / length" read alike.
    if (std::max(PositionToSeconds(FPositionMax), seconds) < 3600)
        return minutesSeconds;
    return QString::number(seconds / 3600) + QLatin1Char(':') + minutesSeconds;
}

bool TBassPlayer::isPlaying() const {
    return engine.activity(track_stream) == AudioActivity::Playing;
}

bool TBassPlayer::isPaused() const {
    return engine.activity(track_stream) == AudioActivity::Paused;
}

int TBassPlayer::getErrorCode() const {
    return engine.lastError();
}

bool TBassPlayer::timerActive() const {
    return timer && timer->isActive();
}

void TBassPlayer::TimerTick() {
    // Without a device nothing plays and the position stands: pause rather than show Playing, and keep
    // ticking to notice its return.
    if (!engine.deviceReady()) {
        if (engine.activity(track_stream) == AudioActivity::Playing) {
            engine.pause(track_stream);
            FPausedForDevice = true;
        }
        if (!FNoDevice) {
            FNoDevice = true;
            addLogValue(QStringLiteral("> Audio"),
                        QStringLiteral("The sound device is gone: paused until one can be opened again"));
        }
        if (FonTimer)
            FonTimer(this);
        return;
    }
    if (FNoDevice) {
        FNoDevice = false;
        addLogValue(QStringLiteral("> Audio"), QStringLiteral("Sound device opened again"));
        if (FPausedForDevice && engine.activity(track_stream) == AudioActivity::Paused)
            engine.play(track_stream, false);
        FPausedForDevice = false;
    }
    const qint64 position = engine.position(track_stream);
    const qint64 length = engine.length(track_stream);
    if (position == length) {
        Stop();
        if (FonComplete)
            FonComplete(this);
        return;
    }
    if (FonTimer)
        FonTimer(this);
}
