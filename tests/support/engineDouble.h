#pragma once
// The tests' one double of the audio seam, in two modes:
// - on its own, a fake engine that follows the engine contract (handle 0 and freed handles report -1 for
//   position and length) with positions that move only when a test moves them, so every timer tick sees
//   a known position. A regular file opens with the length `lengths` gives for its name, 90 s by default;
//   anything else does not open;
// - given a real engine, it passes every call on to it, so a test can look behind a player at the
//   engine's own view of its stream.
// Either way it keeps the calls that change something, in order, the names it was asked to open and the
// handle of the stream opened last.
#include "AudioEngine.h"
#include "fsPath.h"

#include <QFileInfo>
#include <QMap>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <map>

namespace sbtest {

class EngineDouble : public IAudioEngine {
public:
    static constexpr int kRate = 44100;
    static constexpr int kFrameBytes = 4; // 16-bit stereo
    static constexpr qint64 kBytesPerSecond = qint64(kRate) * kFrameBytes;

    struct Stream {
        QString path;
        qint64 length = 0;
        qint64 position = 0;
        int state = AudioActivity::Stopped;
    };

    EngineDouble() = default;
    explicit EngineDouble(IAudioEngine& realEngine) : real(&realEngine) {}

    // What the fake answers.
    quint32 versionValue = 0x02040000;
    double volumeValue = 1.0;
    bool initResult = true;
    int errorCode = AudioError::Ok;
    QString errorText;
    bool deviceReadyValue = true;
    QMap<QString, qint64> lengths; // by file name
    qint64 defaultLength = 90 * kBytesPerSecond;

    // What it was asked.
    std::map<quint32, Stream> streams; // the fake's open streams
    QStringList calls;                 // "open(path)", "play(1,0)", ... in order
    QStringList opened;                // file names, in order
    int setPositionCalls = 0;
    quint32 lastHandle = 0;

    Stream* stream(quint32 h) {
        const auto it = streams.find(h);
        return it == streams.end() ? nullptr : &it->second;
    }
    const Stream* stream(quint32 h) const {
        const auto it = streams.find(h);
        return it == streams.end() ? nullptr : &it->second;
    }
    // The stream opened last (the one a player holds).
    Stream* current() { return streams.empty() ? nullptr : &streams.rbegin()->second; }
    qint64 currentPosition() { return current() ? current()->position : -1; }
    int currentState() { return current() ? current()->state : -1; }

    quint32 version() const override { return real ? real->version() : versionValue; }
    bool init(int device, quint32 frequency, quint32 flags, quintptr window) override {
        calls << QStringLiteral("init(%1,%2,%3,%4)").arg(device).arg(frequency).arg(flags).arg(window);
        return real ? real->init(device, frequency, flags, window) : initResult;
    }
    void release() override {
        calls << QStringLiteral("release");
        if (real)
            real->release();
    }
    int lastError() const override { return real ? real->lastError() : errorCode; }
    QString lastErrorText() const override { return real ? real->lastErrorText() : errorText; }
    bool deviceReady() const override { return real ? real->deviceReady() : deviceReadyValue; }
    quint32 openFile(const QString& path) override {
        calls << QStringLiteral("open(%1)").arg(path);
        const QString name = QFileInfo(path).fileName();
        opened << name;
        if (real)
            return lastHandle = real->openFile(path);
        if (!isRegularFile(path))
            return lastHandle = 0;
        lastHandle = nextHandle++;
        streams[lastHandle] = Stream{path, lengths.value(name, defaultLength), 0, AudioActivity::Stopped};
        return lastHandle;
    }
    bool freeStream(quint32 h) override {
        calls << QStringLiteral("free(%1)").arg(h);
        return real ? real->freeStream(h) : streams.erase(h) > 0;
    }
    bool play(quint32 h, bool restart) override {
        calls << QStringLiteral("play(%1,%2)").arg(h).arg(restart);
        if (real)
            return real->play(h, restart);
        Stream* s = stream(h);
        if (!s)
            return false;
        if (restart)
            s->position = 0;
        s->state = AudioActivity::Playing;
        return true;
    }
    bool pause(quint32 h) override {
        calls << QStringLiteral("pause(%1)").arg(h);
        if (real)
            return real->pause(h);
        Stream* s = stream(h);
        if (!s || s->state != AudioActivity::Playing)
            return false;
        s->state = AudioActivity::Paused;
        return true;
    }
    bool stop(quint32 h) override {
        calls << QStringLiteral("stop(%1)").arg(h);
        if (real)
            return real->stop(h);
        Stream* s = stream(h);
        if (!s)
            return false;
        s->state = AudioActivity::Stopped;
        return true;
    }
    int activity(quint32 h) const override {
        if (real)
            return real->activity(h);
        const Stream* s = stream(h);
        return s ? s->state : AudioActivity::Stopped;
    }
    qint64 position(quint32 h) const override {
        if (real)
            return real->position(h);
        const Stream* s = stream(h);
        return s ? s->position : -1;
    }
    bool setPosition(quint32 h, qint64 bytes) override {
        calls << QStringLiteral("setPosition(%1,%2)").arg(h).arg(bytes);
        ++setPositionCalls;
        if (real)
            return real->setPosition(h, bytes);
        Stream* s = stream(h);
        if (!s || bytes > s->length)
            return false;
        s->position = std::max<qint64>(bytes, 0) / kFrameBytes * kFrameBytes;
        stretches.erase(h);
        return true;
    }
    qint64 length(quint32 h) const override {
        if (real)
            return real->length(h);
        const Stream* s = stream(h);
        return s ? s->length : -1;
    }
    qint64 secondsToBytes(quint32 h, double seconds) const override {
        if (real)
            return real->secondsToBytes(h, seconds);
        return stream(h) ? static_cast<qint64>(seconds * kRate) * kFrameBytes : -1;
    }
    double bytesToSeconds(quint32 h, qint64 bytes) const override {
        if (real)
            return real->bytesToSeconds(h, bytes);
        return stream(h) ? static_cast<double>(bytes) / kBytesPerSecond : -1.0;
    }
    void setVolume(double v) override {
        if (real)
            real->setVolume(v);
        else
            volumeValue = std::clamp(v, 0.0, 1.0);
    }
    double volume() const override { return real ? real->volume() : volumeValue; }
    bool setGain(quint32 h, double linear) override {
        if (real)
            return real->setGain(h, linear);
        if (!stream(h))
            return false;
        gains[h] = linear;
        return true;
    }
    std::map<quint32, double> gains; // the gain each stream was given, without a real engine
    bool setStretches(quint32 h, const std::vector<AudioStretch>& list, double fadeSeconds) override {
        QStringList parts;
        for (const AudioStretch& st : list)
            parts << QStringLiteral("%1-%2").arg(st.start).arg(st.end);
        calls << QStringLiteral("stretches(%1,%2)").arg(h).arg(parts.join(QLatin1Char(' ')));
        if (real)
            return real->setStretches(h, list, fadeSeconds);
        if (!stream(h))
            return false;
        stretches[h] = list;
        return true;
    }
    // The stretches each stream plays, without a real engine; a seek empties them, as the engine does.
    std::map<quint32, std::vector<AudioStretch>> stretches;
    bool matchLoudness(quint32 h, double targetLufs) override {
        return real ? real->matchLoudness(h, targetLufs) : false; // the fake has no stage to measure at
    }

private:
    IAudioEngine* real = nullptr;
    quint32 nextHandle = 1;
};

} // namespace sbtest
