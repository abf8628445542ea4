// Playback: the player, its callbacks, the position bar and the eight playback actions. The track list
// is the playlist: Next, Previous and the end of a track only move its selection, and the list's change
// handler starts the selected track.
#include "AudioEngine.h"
#include "TrackList.h"
#include "diagnosticLog.h"
#include "dorBass.h"
#include "dorLanguage.h"
#include "dorOptions.h"
#include "dorTools.h"
#include "folderListing.h"
#include "main.h"

#include <QAction>
#include <QLabel>
#include <QListView>
#include <QScopedValueRollback>
#include <QSignalBlocker>
#include <QSlider>
#include <QToolButton>
#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// One unit of the position bar is this many bytes of the stream.
constexpr double kBarUnitBytes = 10000.0;

int barUnits(qint64 bytes) {
    return static_cast<int>(roundHalfEven(static_cast<double>(bytes) / kBarUnitBytes));
}

} // namespace

// The program moving the bar never seeks: shrinking the range may move the value.
void TFormMain::setBarMaximum() {
    if (!session().player())
        return;
    const int guard = std::exchange(TrackBar1Tag, 1);
    const qint64 length = session().player()->PositionMax();
    TrackBar1->setMaximum(std::max(barUnits(length), 0));
    TrackBar1Tag = guard;
    const qint64 perSecond = session().player()->SecondsToPosition(1);
    TrackBar1->setTrackSeconds(length > 0 && perSecond > 0 ? static_cast<double>(length) / perSecond : 0.0);
}

// The bar draws the playing track's waveform once it is measured, the plain bar until then.
void TFormMain::showBarWaveform(const QString& path) {
    if (session().player() && path == session().player()->TrackFilename())
        TrackBar1->setWaveform(session().analysis(path));
}

void TFormMain::showBarPosition(qint64 bytes) {
    const int guard = std::exchange(TrackBar1Tag, 1);
    TrackBar1->setValue(barUnits(std::max<qint64>(bytes, 0)));
    TrackBar1Tag = guard;
}

void TFormMain::showPlayImage(bool playing) {
    imgPause->setVisible(playing);
    imgPlay->setVisible(!playing);
}

void TFormMain::initPlayer() {
    if (!engine) {
        ownedEngine = createDefaultAudioEngine();
        engine = ownedEngine.get();
    }
    // The native handle only when the window already has one: asking for it would create it early.
    // The engine keeps it for the record and needs none.
    session().startPlayer(*engine, static_cast<quintptr>(internalWinId()));
    session().options().secondsOffset = 10;
    connect(TrackBar1, &QSlider::valueChanged, this, [this] { runGuarded([this] { TrackBar1Change(); }); });
    connect(TrackVolume, &QSlider::valueChanged, this, [this] { TrackVolumeChange(); });
    // A volume set from elsewhere (the desktop, the settings) moves the control, without a loop back.
    connect(&session(), &TSortingSession::volumeChanged, this, [this](double volume) {
        const int percent = static_cast<int>(std::lround(volume * 100));
        const QSignalBlocker quiet(TrackVolume);
        TrackVolume->setValue(percent);
        if (optionsBase)
            optionsBase->WriteInteger(QStringLiteral("common"), QStringLiteral("volume"), percent);
    });
}

void TFormMain::connectSession() {
    // Each slot runs as one user action: an error ends it and is reported, and the program goes on.
    const auto guarded = [this](auto slot) {
        return [this, slot](auto&&... args) { runGuarded([&] { slot(args...); }); };
    };
    TSortingSession* s = &session();
    connect(s, &TSortingSession::trackStarted, this,
            guarded([this](const QString& path) { onTrackStarted(path); }));
    connect(s, &TSortingSession::positionChanged, this, guarded([this, s] { onPlayerTimer(s->player()); }));
    connect(s, &TSortingSession::trackEnded, this,
            guarded([this](bool backward) { onPlayerComplete(backward); }));
    connect(s, &TSortingSession::nextWanted, this, [this] { actNext->trigger(); });
    connect(s, &TSortingSession::currentRowChanged, this, [this](int row) {
        if (trackListSelectedRow(lbTracklist) == row)
            return;
        const QScopedValueRollback<bool> following(followingSession, true);
        trackListSelectRow(lbTracklist, row);
    });
    connect(s, &TSortingSession::playStateChanged, this, [this](bool playing) {
        TrackBar1Tag = playing ? 0 : 1;
        showPlayImage(playing);
        if (playing)
            setBarMaximum();
    });
    connect(s, &TSortingSession::stopped, this, [this] {
        TrackBar1Tag = 1;
        TrackBar1->setValue(0);
        showPlayImage(false);
    });
    connect(s, &TSortingSession::auditionChanged, this, [this](bool on) {
        showAuditionSign();
        if (optionsBase)
            optionsBase->WriteBool(QStringLiteral("common"), QStringLiteral("audition"), on);
    });
    connect(s, &TSortingSession::countsChanged, this, guarded([this] { updateButtons(); }));
    connect(s, &TSortingSession::trackAnalysed, this, [this](const QString& path) { showBarWaveform(path); });
    connect(s, &TSortingSession::auditionPartsChanged, this,
            [this](const std::vector<AuditionPart>& parts) { TrackBar1->setAuditionParts(parts); });
    connect(s, &TSortingSession::likeProgress, this,
            [this](const QString& collection, int percent) { showLikeProgress(collection, percent); });
    connect(s, &TSortingSession::takeBackChanged, this,
            [this](bool available) { actUndoLike->setEnabled(available); });
    connect(s, &TSortingSession::takenBack, this,
            guarded([this](const TTakeBack& done) { onTakenBack(done); }));
    connect(s, &TSortingSession::notice, this,
            [this](const SbText& title, const SbText& message, TSortingSession::NoticeKind kind) {
                showInfo(messageText(title), messageText(message),
                         kind == TSortingSession::NoticeKind::Info      ? dmtInfo
                         : kind == TSortingSession::NoticeKind::Warning ? dmtWarning
                                                                        : dmtError);
            });
    connect(s, &TSortingSession::error, this, [this](const SbError& e) { reportError(this, e); });
    connect(s, &TSortingSession::listingProgress, this, [this](int folders, int tracks) {
        if (session().isListing())
            showListing(folders, tracks);
    });
    connect(s, &TSortingSession::treeListed, this,
            guarded([this](const QString& folder, bool ok, const QString&) { onTreeListed(folder, ok); }));
}

void TFormMain::freePlayer() {
    // The player releases the engine in its destructor, so the engine goes after it.
    session().stopPlayer();
    engine = nullptr;
    ownedEngine.reset();
}

void TFormMain::playTrack(const QString& path) {
    actStop->trigger();
    session().playTrack(path);
}

void TFormMain::onTrackStarted(const QString& path) {
    const int cut = path.lastIndexOf(pathDelim);
    // A track of a tree is known by its path below the list's folder ("Album/01.mp3"): the list, the
    // settings' file_curr and the resume look it up by that.
    const QString listFolder = withDelim(currentFolder);
    currentFile =
        trackModel->isTree() && path.startsWith(listFolder) ? path.mid(listFolder.size()) : path.mid(cut + 1);
    lblCurrentFile->setText(displayName(path.mid(cut + 1)));
    actPlay->trigger();
    // Also when Play did nothing because the window is not active: the track plays all the same.
    showPlayImage(true);
    setBarMaximum();
    TrackBar1->setWaveform(session().analysis(path)); // null until measured: the plain bar
    if (TTrackListDelegate* delegate = trackListDelegate(lbTracklist)) {
        delegate->setPlaying(currentFile);
        if (session().player() && session().player()->PositionMax() > 0)
            delegate->setLength(currentFile, session().player()->TimeTotal());
        lbTracklist->viewport()->update();
    }
    lbl_fm_1->setText(displayName(path.mid(cut + 1)) + QStringLiteral("   "));
    lbl_fm_2->setText(displayName(path.left(cut + 1)));
    rememberTrack(currentFile);
    const int index = getTrackIndexByName(currentFile);
    if (index >= 0) {
        updateProgress(index);
        if (trackListSelectedRow(lbTracklist) != index) {
            const QScopedValueRollback<bool> following(followingSession, true);
            trackListSelectRow(lbTracklist, index);
        }
    } else {
        updateProgress(0);
    }
}

void TFormMain::onPlayerTimer(TBassPlayer* player) {
    TrackBar1Tag = 1;
    TrackBar1->setValue(barUnits(player->Position()));
    TrackBar1Tag = 0;
    lblTime->setText(player->TimeCurrent() + QStringLiteral(" / ") + player->TimeTotal());
}

void TFormMain::onPlayerComplete(bool backward) {
    // Runs inside the player's tick, so the next track starts before the tick returns.
    (backward ? actPrev : actNext)->trigger();
}

void TFormMain::TrackBar1Change() {
    if (TrackBar1Tag != 0 || !session().player())
        return;
    session().seek(static_cast<qint64>(TrackBar1->value()) * static_cast<qint64>(kBarUnitBytes));
}

void TFormMain::TrackVolumeChange() {
    session().setVolume(TrackVolume->value() / 100.0);
}

void TFormMain::setRandomPlay(bool on) {
    session().options().randomPlay = on;
    if (optionsBase)
        optionsBase->WriteBool(QStringLiteral("common"), QStringLiteral("random_play"), on);
}

void TFormMain::actAuditionExecute() {
    session().setAudition(!session().options().audition);
    showAuditionSign();
}

void TFormMain::showAuditionSign() {
    const TSessionOptions& o = session().options();
    actAudition->setChecked(o.audition);
    signAudition->setVisible(o.audition);
    const QString tip =
        QStringLiteral("Audition is on: each track plays %1 parts of %2 seconds, then the next "
                       "track starts. %3 turns it off.");
    signAudition->setToolTip(
        SbText::fill(LanguageEngine ? LanguageEngine->getText(QStringLiteral("txt_audition_tip"), tip) : tip,
                     {QString::number(TSessionOptions::boundedAuditionParts(o.auditionParts)),
                      QString::number(TSessionOptions::boundedAuditionSeconds(o.auditionSeconds)),
                      actAudition->shortcut().toString(QKeySequence::NativeText)}));
    signAudition->setAccessibleName(signAudition->toolTip());
}

void TFormMain::actPlayExecute() {
    // Only for the active window: a track started while a popup holds the focus plays from its start,
    // since playTrack has the player start it anyway.
    if (isCommandWindowActive())
        session().play();
}

void TFormMain::actPauseExecute() {
    session().pause();
}

void TFormMain::actPlayPauseExecute() {
    if (!isCommandWindowActive() || !session().player())
        return;
    if (session().isPlaying())
        actPause->trigger();
    else
        actPlay->trigger();
}

void TFormMain::actStopExecute() {
    session().stop();
}

void TFormMain::actNextExecute() {
    session().setLastMoveBackward(false);
    // The list's change handler starts the track the selection moves to.
    const TSortingSession::Step step = session().nextStep();
    if (step.row >= 0 && step.row == trackModel->currentRow())
        playTrack(currentFolder + trackModel->entry(step.row).description); // the only track, again
    else if (step.row >= 0)
        trackListSelectRow(lbTracklist, step.row);
    else if (step.stop)
        actStop->trigger();
    if (step.end)
        session().listDone();
}

void TFormMain::actPrevExecute() {
    const TSortingSession::Step step = session().previousStep();
    if (step.row < 0) {
        actStop->trigger();
        return;
    }
    if (step.row == trackModel->currentRow() && trackModel->isTrack(step.row))
        playTrack(currentFolder + trackModel->entry(step.row).description); // heard twice in a row
    else
        trackListSelectRow(lbTracklist, step.row);
    // Set after the selection has started the track: its change handler clears it.
    session().setLastMoveBackward(true);
}

void TFormMain::actRewindExecute() {
    session().rewind();
}

void TFormMain::actForwardExecute() {
    session().forward();
}
