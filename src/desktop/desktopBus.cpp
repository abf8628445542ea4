// MPRIS 2 and the program's own interface on the session bus. The adaptors below only translate calls;
// TDesktopBus keeps what was last published, so that each change is signalled once.
#include "desktopBus.h"

#include "AudioDecoder.h"
#include "diagnosticLog.h"
#include "fsPath.h"

#include <QCoreApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QFileInfo>
#include <QTimer>
#include <QUrl>
#include <limits>

// claim() asks for this name without queueing and without allowing replacement; the client calls
// at the end of this file address it as well.
const QString TDesktopBus::serviceName = QStringLiteral("org.mpris.MediaPlayer2.sonabin");
const QString TDesktopBus::objectPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString TDesktopBus::rootInterface = QStringLiteral("org.mpris.MediaPlayer2");
const QString TDesktopBus::playerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");
const QString TDesktopBus::ownInterface = QStringLiteral("org.sonabin.Sonabin");

namespace {

using Command = IRemotePlayer::Command;
using Status = IRemotePlayer::Status;

// Published as mpris:trackid while there is no track, and returned by currentTrackId in that case.
const QString noTrack = QStringLiteral("/org/mpris/MediaPlayer2/TrackList/NoTrack");
// A position that differs from the expected one by more than this was a jump, not playback going on.
constexpr qint64 kSeekToleranceUs = 1'000'000;

// Maps a status to MPRIS's PlaybackStatus text; Stopped, and any value outside the three cases,
// ends at the final return as "Stopped".
QString statusText(Status s) {
    switch (s) {
    case Status::Playing:
        return QStringLiteral("Playing");
    case Status::Paused:
        return QStringLiteral("Paused");
    case Status::Stopped:
        break;
    }
    return QStringLiteral("Stopped");
}

} // namespace

// org.mpris.MediaPlayer2
class TMprisRootAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
    Q_PROPERTY(bool CanQuit READ yes)
    Q_PROPERTY(bool CanRaise READ yes)
    Q_PROPERTY(bool HasTrackList READ no)
    Q_PROPERTY(QString Identity READ identity)
    Q_PROPERTY(QString DesktopEntry READ desktopEntry)
    Q_PROPERTY(QStringList SupportedUriSchemes READ uriSchemes)
    Q_PROPERTY(QStringList SupportedMimeTypes READ mimeTypes)
public:
    // Being a child of the bus object lets registerObject with ExportAdaptors publish it; the
    // owner is kept so each call can reach the player as it is at that moment.
    explicit TMprisRootAdaptor(TDesktopBus* owner) : QDBusAbstractAdaptor(owner), bus(owner) {}
    bool yes() const { return true; }
    bool no() const { return false; }
    QString identity() const { return QStringLiteral("Sonabin Free"); }
    QString desktopEntry() const { return QStringLiteral("sonabin"); }
    QStringList uriSchemes() const { return {QStringLiteral("file")}; }
    // The types of the desktop entry (resources/sonabin.desktop).
    QStringList mimeTypes() const {
        return {QStringLiteral("audio/mpeg"),         QStringLiteral("audio/flac"),
                QStringLiteral("audio/x-flac"),       QStringLiteral("audio/ogg"),
                QStringLiteral("audio/x-vorbis+ogg"), QStringLiteral("audio/opus"),
                QStringLiteral("audio/x-opus+ogg"),   QStringLiteral("audio/mp4"),
                QStringLiteral("audio/x-m4a"),        QStringLiteral("audio/wav"),
                QStringLiteral("audio/x-wav")};
    }

public slots:
    // Without a player set, Raise and Quit do nothing.
    void Raise() {
        if (IRemotePlayer* p = bus->player())
            p->raise();
    }
    void Quit() {
        if (IRemotePlayer* p = bus->player())
            p->quit();
    }

private:
    TDesktopBus* bus;
};

// org.mpris.MediaPlayer2.Player
class TMprisPlayerAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ playbackStatus)
    Q_PROPERTY(double Rate READ one WRITE setRate)
    Q_PROPERTY(double MinimumRate READ one)
    Q_PROPERTY(double MaximumRate READ one)
    Q_PROPERTY(bool Shuffle READ shuffle WRITE setShuffle)
    Q_PROPERTY(double Volume READ volume WRITE setVolume)
    Q_PROPERTY(QVariantMap Metadata READ metadata)
    Q_PROPERTY(qlonglong Position READ position)
    Q_PROPERTY(bool CanGoNext READ canGoNext)
    Q_PROPERTY(bool CanGoPrevious READ canGoPrevious)
    Q_PROPERTY(bool CanPlay READ canPlay)
    Q_PROPERTY(bool CanPause READ canPause)
    Q_PROPERTY(bool CanSeek READ canSeek)
    Q_PROPERTY(bool CanControl READ canControl)
public:
    explicit TMprisPlayerAdaptor(TDesktopBus* owner) : QDBusAbstractAdaptor(owner), bus(owner) {}

    // Getters read the map that refresh last published, so the value read is the same one that was
    // signalled.
    QString playbackStatus() const { return value("PlaybackStatus").toString(); }
    // The player has one speed: the rate stays 1.0, and 0.0, which MPRIS reads as a pause, pauses.
    double one() const { return 1.0; }
    // Any rate other than 0.0 is accepted and ignored; the property still reads 1.0.
    void setRate(double rate) {
        if (rate == 0.0)
            bus->command(Command::Pause);
    }
    bool shuffle() const { return value("Shuffle").toBool(); }
    // The refresh after the change sends Shuffle in PropertiesChanged at once, not on the next 250
    // ms tick.
    void setShuffle(bool on) {
        if (IRemotePlayer* p = bus->player()) {
            p->setShuffle(on);
            bus->refresh();
        }
    }
    double volume() const { return value("Volume").toDouble(); }
    void setVolume(double v) {
        if (IRemotePlayer* p = bus->player()) {
            p->setVolume(v);
            bus->refresh();
        }
    }
    QVariantMap metadata() const { return value("Metadata").toMap(); }
    // Read live on every call and never stored in the published map, so it never appears in
    // PropertiesChanged; 0 without a player.
    qlonglong position() const {
        IRemotePlayer* p = bus->player();
        return p ? p->state().positionUs : 0;
    }
    bool canGoNext() const { return value("CanGoNext").toBool(); }
    bool canGoPrevious() const { return value("CanGoPrevious").toBool(); }
    bool canPlay() const { return value("CanPlay").toBool(); }
    bool canPause() const { return value("CanPause").toBool(); }
    bool canSeek() const { return value("CanSeek").toBool(); }
    bool canControl() const { return true; }

signals:
    // Sent by TDesktopBus when the position jumps; declared here so that it is in the introspection data.
    void Seeked(qlonglong Position);

public slots:
    void Next() { bus->command(Command::Next); }
    void Previous() { bus->command(Command::Previous); }
    void Pause() { bus->command(Command::Pause); }
    void PlayPause() { bus->command(Command::PlayPause); }
    void Stop() { bus->command(Command::Stop); }
    void Play() { bus->command(Command::Play); }
    // The offset is relative, in microseconds. Example: at 30 s an offset of -45 s gives -15 s,
    // which is raised to 0; at 200 s of a 210 s track, +20 s gives 220 s, past the length, so Next
    // runs instead. A sum that overflows becomes the qint64 maximum (thus Next) or 0.
    void Seek(qlonglong offset) {
        IRemotePlayer* p = bus->player();
        if (!p)
            return;
        const IRemotePlayer::State s = p->state();
        if (!s.canSeek)
            return;
        qint64 target = 0;
        if (__builtin_add_overflow(s.positionUs, offset, &target)) // any offset may come over the bus
            target = offset > 0 ? std::numeric_limits<qint64>::max() : 0;
        target = std::max<qint64>(target, 0);
        // Past the end: as Next, as MPRIS asks.
        if (target > s.lengthUs)
            bus->command(Command::Next);
        else
            bus->seekTo(target);
    }
    // The track id must equal the one published now, so a request that names an earlier track id
    // is dropped; a position outside 0..lengthUs is also ignored.
    void SetPosition(const QDBusObjectPath& trackId, qlonglong positionUs) {
        IRemotePlayer* p = bus->player();
        if (!p || trackId.path() != bus->currentTrackId())
            return; // a request for a track that is no longer current
        const IRemotePlayer::State s = p->state();
        if (!s.canSeek || positionUs < 0 || positionUs > s.lengthUs)
            return;
        bus->seekTo(positionUs);
    }
    // Only file URLs are taken. The path is read percent-encoded and then decoded to raw bytes, so
    // pathFromBytes receives the file name's bytes exactly as they were encoded in the URL.
    void OpenUri(const QString& uri) {
        const QUrl url(uri);
        IRemotePlayer* p = bus->player();
        if (p && url.isLocalFile() &&
            p->open(pathFromBytes(QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()))))
            bus->refresh();
    }

private:
    // publishedPlayerProperties runs refresh first when a player is set, so reading any property
    // may also send PropertiesChanged for whatever changed since the last tick.
    QVariant value(const char* name) const {
        return bus->publishedPlayerProperties().value(QLatin1String(name));
    }
    TDesktopBus* bus;
};

// org.sonabin.Sonabin: what the sorting needs beyond a player's controls.
class TSonabinAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.sonabin.Sonabin")
public:
    explicit TSonabinAdaptor(TDesktopBus* owner) : QDBusAbstractAdaptor(owner), bus(owner) {}

public slots:
    // Copies the playing track into the collection of button 1 or 2, as F1 / F2 do. False when the
    // button does not exist or the action is disabled now.
    bool Like(int button) {
        // Only buttons 1 and 2 exist; any other number is refused without reaching the player.
        if (button != 1 && button != 2)
            return false;
        return bus->command(button == 1 ? Command::Like1 : Command::Like2);
    }
    // Takes back the most recent Like of this run that made a copy, as Ctrl+Z does. False when there is
    // nothing to take back.
    bool TakeBack() { return bus->command(Command::TakeBack); }
    // Opens a folder, or a track's folder playing that track, and raises the window. The path travels as
    // bytes, since a file name need not be valid UTF-8.
    bool Open(const QByteArray& path) {
        // On success the window is raised and the change is published at once; a failed open
        // changes nothing and returns false.
        IRemotePlayer* p = bus->player();
        if (!p)
            return false;
        const bool opened = p->open(pathFromBytes(path));
        if (opened) {
            p->raise();
            bus->refresh();
        }
        return opened;
    }

private:
    TDesktopBus* bus;
};

// Only playerAdaptor is kept, since signalSeeked emits through it; the other adaptors live on as
// children. The poll timer is started only by setPlayer.
TDesktopBus::TDesktopBus(const QDBusConnection& connection, QObject* parent)
    : QObject(parent), bus(connection) {
    new TMprisRootAdaptor(this);
    playerAdaptor = new TMprisPlayerAdaptor(this);
    new TSonabinAdaptor(this);
    poll = new QTimer(this);
    poll->setInterval(250);
    connect(poll, &QTimer::timeout, this, &TDesktopBus::refresh);
}

// Unregisters only what a successful claim registered.
TDesktopBus::~TDesktopBus() {
    if (serving) {
        bus.unregisterObject(objectPath);
        bus.unregisterService(serviceName);
    }
}

// The object is registered before the name is requested, so once the name is owned, calls to it
// find the adaptors; if the name is not obtained, the object is unregistered again. A name held by
// another process gives Taken; every other failure gives NoBus and logs the reason, including the
// case where there is no bus interface and the reply is empty.
TDesktopBus::Claim TDesktopBus::claim() {
    if (!bus.isConnected()) {
        addLogValue(QStringLiteral("> No session bus"), bus.lastError().message());
        return Claim::NoBus;
    }
    if (!bus.registerObject(objectPath, this, QDBusConnection::ExportAdaptors)) {
        addLogValue(QStringLiteral("> Session bus"), bus.lastError().message());
        return Claim::NoBus;
    }
    QDBusConnectionInterface* names = bus.interface();
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply =
        names ? names->registerService(serviceName, QDBusConnectionInterface::DontQueueService,
                                       QDBusConnectionInterface::DontAllowReplacement)
              : QDBusReply<QDBusConnectionInterface::RegisterServiceReply>();
    if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered) {
        serving = true;
        addLogValue(QStringLiteral("> Session bus"), serviceName);
        return Claim::Owner;
    }
    bus.unregisterObject(objectPath);
    if (names && names->isServiceRegistered(serviceName))
        return Claim::Taken;
    addLogValue(QStringLiteral("> Session bus"), reply.error().message());
    return Claim::NoBus;
}

// claim must come first: polling starts only when serving is already set, although commands still
// run refresh without polling.
void TDesktopBus::setPlayer(IRemotePlayer* player) {
    remote = player;
    if (!remote) {
        poll->stop();
        return;
    }
    refresh();
    if (serving)
        poll->start();
}

QString TDesktopBus::fileUrl(const QString& path) {
    return QStringLiteral("file://") + QString::fromLatin1(pathBytes(path).toPercentEncoding("/"));
}

// Without a track, only the trackid (noTrack) is sent. The length is left out when it is 0
// (unknown). With no title tag, the title is the file name without its last suffix:
// "/m/Song.live.flac" gives "Song.live".
QVariantMap TDesktopBus::metadataFor(const IRemotePlayer::State& state, const QString& trackId,
                                     const QString& tagTitle, const QString& tagArtist,
                                     const QString& tagAlbum) {
    QVariantMap m;
    if (state.track.isEmpty()) {
        m.insert(QStringLiteral("mpris:trackid"), QVariant::fromValue(QDBusObjectPath(noTrack)));
        return m;
    }
    m.insert(QStringLiteral("mpris:trackid"), QVariant::fromValue(QDBusObjectPath(trackId)));
    m.insert(QStringLiteral("xesam:url"), fileUrl(state.track));
    if (state.lengthUs > 0)
        m.insert(QStringLiteral("mpris:length"), qlonglong(state.lengthUs));
    m.insert(QStringLiteral("xesam:title"),
             tagTitle.isEmpty() ? displayPath(QFileInfo(state.track).completeBaseName()) : tagTitle);
    if (!tagArtist.isEmpty())
        m.insert(QStringLiteral("xesam:artist"), QStringList{tagArtist});
    if (!tagAlbum.isEmpty())
        m.insert(QStringLiteral("xesam:album"), tagAlbum);
    return m;
}

// refresh increments trackNumber on every change of track, including a change to none, so the id
// changes with the published track; the third change gives /org/sonabin/track/3.
QString TDesktopBus::currentTrackId() const {
    return publishedTrack.isEmpty() ? noTrack : QStringLiteral("/org/sonabin/track/%1").arg(trackNumber);
}

// Takes title, artist and album from the members that refresh stores for the published track, so
// refresh must set them before calling this.
QVariantMap TDesktopBus::propertiesFor(const IRemotePlayer::State& s) const {
    return {{QStringLiteral("PlaybackStatus"), statusText(s.status)},
            {QStringLiteral("Metadata"), metadataFor(s, currentTrackId(), title, artist, album)},
            {QStringLiteral("CanGoNext"), s.canGoNext},
            {QStringLiteral("CanGoPrevious"), s.canGoPrevious},
            {QStringLiteral("CanPlay"), s.canPlay},
            {QStringLiteral("CanPause"), s.canPause},
            {QStringLiteral("CanSeek"), s.canSeek},
            {QStringLiteral("Shuffle"), s.shuffle},
            {QStringLiteral("Volume"), s.volume}};
}

void TDesktopBus::refresh() {
    if (!remote)
        return;
    const IRemotePlayer::State s = remote->state();
    // A new track is any change of path, including to or from empty; tags are read only then, not
    // on each tick.
    const bool newTrack = s.track != publishedTrack;
    if (newTrack) {
        ++trackNumber;
        publishedTrack = s.track;
        const AudioTags tags = s.track.isEmpty() ? AudioTags() : readAudioTags(s.track);
        title = tags.title;
        artist = tags.artist;
        album = tags.album;
    }
    // Metadata counts as changed only on a new track or a new length, because its other inputs
    // stay fixed for a given track.
    const bool metadataChanged = newTrack || s.lengthUs != publishedLengthUs;
    publishedLengthUs = s.lengthUs;

    const QVariantMap now = propertiesFor(s);
    QVariantMap changed;
    // A key that is not yet in the published map also counts as changed.
    for (auto it = now.cbegin(); it != now.cend(); ++it) {
        const bool differs =
            it.key() == QLatin1String("Metadata") ? metadataChanged : published.value(it.key()) != it.value();
        if (differs || !published.contains(it.key()))
            changed.insert(it.key(), it.value());
    }
    // The first refresh only sets the baseline; nothing is signalled for it.
    const bool first = published.isEmpty();
    published = now;

    // A jump of the position within the same track (a key, the bar, the auto offset) is told with Seeked,
    // so that applets need not poll the position.
    if (!newTrack && !first) {
        // The expected position is where playback would be if it had run on since the last
        // refresh; a paused or stopped player is expected to stay put. Example: 10 s while
        // playing, then 250 ms later 10.25 s is expected; reading 40 s differs by more than 1 s,
        // so Seeked(40 s) is sent.
        const qint64 expected = lastPositionUs + (lastPlaying ? sinceLastPosition.elapsed() * 1000 : 0);
        if (std::abs(s.positionUs - expected) > kSeekToleranceUs)
            signalSeeked(s.positionUs);
    }
    // The baseline is renewed on every refresh, so a single jump is signalled only once.
    lastPositionUs = s.positionUs;
    lastPlaying = s.status == Status::Playing;
    sinceLastPosition.start();

    if (!first && !changed.isEmpty())
        signalChanges(playerInterface, changed);
}

// With no player set, this is a default State: Stopped, with no track.
QVariantMap TDesktopBus::publishedPlayerProperties() {
    // Before the window is there (or after it went), a stopped player without a track: never an empty status.
    if (!remote)
        return propertiesFor(IRemotePlayer::State());
    refresh();
    return published;
}

// Returns the player's own answer, false when the command is disabled; the state is published
// either way.
bool TDesktopBus::command(IRemotePlayer::Command c) {
    if (!remote)
        return false;
    const bool ran = remote->run(c);
    refresh();
    return ran;
}

void TDesktopBus::seekTo(qint64 positionUs) {
    if (!remote)
        return;
    remote->seekTo(positionUs);
    refresh(); // publishes the jump itself, through Seeked
}

// PropertiesChanged carries the interface name, the changed values and an empty list of
// invalidated names; nothing is sent unless claim made this process the owner.
void TDesktopBus::signalChanges(const QString& interface, const QVariantMap& changed) {
    if (!serving)
        return;
    QDBusMessage signal = QDBusMessage::createSignal(
        objectPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("PropertiesChanged"));
    signal << interface << changed << QStringList();
    bus.send(signal);
}

// Only when serving, matching signalChanges.
void TDesktopBus::signalSeeked(qint64 positionUs) {
    if (serving)
        emit playerAdaptor->Seeked(positionUs); // the adaptor relays it to the bus
}

namespace {

// One call to the running instance; a reply of `false` is a refusal.
bool callInstance(const QDBusConnection& connection, const QString& interface, const QString& method,
                  const QVariantList& args, const char* refusal, QString* error) {
    if (!connection.isConnected()) {
        if (error)
            *error = QStringLiteral("no session bus");
        return false;
    }
    QDBusMessage call =
        QDBusMessage::createMethodCall(TDesktopBus::serviceName, TDesktopBus::objectPath, interface, method);
    call.setArguments(args);
    // Waits up to 10 s for the instance to answer; a timeout arrives as an error reply.
    const QDBusMessage reply = connection.call(call, QDBus::Block, 10000);
    if (reply.type() == QDBusMessage::ErrorMessage) {
        if (error)
            *error = reply.errorMessage();
        return false;
    }
    // A reply without arguments, such as Raise's, counts as success; a reply whose first argument
    // is false is a refusal and reports the given text.
    if (!reply.arguments().isEmpty() && !reply.arguments().constFirst().toBool()) {
        if (error)
            *error = QString::fromLatin1(refusal);
        return false;
    }
    return true;
}

} // namespace

bool TDesktopBus::sendLike(const QDBusConnection& connection, int button, QString* error) {
    return callInstance(connection, ownInterface, QStringLiteral("Like"), {button},
                        "no track to like, or no such button", error);
}

// The path is sent as bytes, matching TSonabinAdaptor::Open, so a file name that is not valid
// UTF-8 arrives unchanged.
bool TDesktopBus::sendOpen(const QDBusConnection& connection, const QString& path, QString* error) {
    return callInstance(connection, ownInterface, QStringLiteral("Open"), {pathBytes(path)},
                        "no such folder or track", error);
}

// Raise returns nothing, so the refusal text is never shown and is left empty.
bool TDesktopBus::sendRaise(const QDBusConnection& connection, QString* error) {
    return callInstance(connection, rootInterface, QStringLiteral("Raise"), {}, "", error);
}

#include "desktopBus.moc"
