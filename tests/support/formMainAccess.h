/*
 * Gives tests and benches named references into the private state and controls of one TFormMain
 * window. Each accessor first binds `w` to a window, then initialises every public member as a
 * reference to the window member of the same name, typed with decltype so it follows the window's
 * own declaration. The sbt::parts overloads build a fresh accessor by value from a reference, a
 * raw pointer or a unique_ptr. Copies keep referring to the same window, so an accessor is only
 * usable while that window lives. likesDone reads the window's session state, for polling loops in
 * tests.
 */
#pragma once
// The one way for tests and benches into the main window's private state and controls: each member
// appears here as a reference of the same name, e.g. sbt::parts(w).btnLib1->click().
#include "formMainAccess.h"
#include "main.h"

#include <functional>
#include <memory>

class TFormMainTestAccess {
public:
    explicit TFormMainTestAccess(TFormMain& window) : w(window) {}

private:
    // Declared before every reference member below: members initialise in declaration order, so
    // each default initialiser reads an already bound `w`. Moved below them, the references would
    // be bound through a reference not yet bound.
    TFormMain& w;

public:
    // Returns the window class's static hook itself, not a copy, so a test can assign it to catch
    // error reports. Being static, it is shared by every window and keeps its value until it is
    // assigned again.
    static std::function<void(const QString&)>& errorReportHook() { return TFormMain::errorReportHook; }

    // Each reference aliases the window's member itself, not a snapshot: assigning through it
    // changes the window. For a pointer member it is the pointer that is aliased, so a later
    // reassignment by the window is seen here too.
    decltype(TFormMain::currentFile)& currentFile = w.currentFile;
    decltype(TFormMain::currentFolder)& currentFolder = w.currentFolder;
    decltype(TFormMain::messWindow)& messWindow = w.messWindow;
    decltype(TFormMain::LanguageEngine)& LanguageEngine = w.LanguageEngine;
    decltype(TFormMain::Splitter1)& Splitter1 = w.Splitter1;
    decltype(TFormMain::pnlPlayer)& pnlPlayer = w.pnlPlayer;
    decltype(TFormMain::btnFolder)& btnFolder = w.btnFolder;
    decltype(TFormMain::lblCurrFolder)& lblCurrFolder = w.lblCurrFolder;
    decltype(TFormMain::lblFolder)& lblFolder = w.lblFolder;
    decltype(TFormMain::lblProgress)& lblProgress = w.lblProgress;
    decltype(TFormMain::ProgressBar1)& ProgressBar1 = w.ProgressBar1;
    decltype(TFormMain::pnlCommandButtons)& pnlCommandButtons = w.pnlCommandButtons;
    decltype(TFormMain::btnLib1)& btnLib1 = w.btnLib1;
    decltype(TFormMain::btnLib2)& btnLib2 = w.btnLib2;
    decltype(TFormMain::lbl_1_like)& lbl_1_like = w.lbl_1_like;
    decltype(TFormMain::lbl_1_collection)& lbl_1_collection = w.lbl_1_collection;
    decltype(TFormMain::lbl_1_count)& lbl_1_count = w.lbl_1_count;
    decltype(TFormMain::lbl_2_like)& lbl_2_like = w.lbl_2_like;
    decltype(TFormMain::lbl_2_Collection)& lbl_2_Collection = w.lbl_2_Collection;
    decltype(TFormMain::lbl_2_Count)& lbl_2_Count = w.lbl_2_Count;
    decltype(TFormMain::lblCurrentFile)& lblCurrentFile = w.lblCurrentFile;
    decltype(TFormMain::lblTime)& lblTime = w.lblTime;
    decltype(TFormMain::TrackBar1)& TrackBar1 = w.TrackBar1;
    decltype(TFormMain::TrackVolume)& TrackVolume = w.TrackVolume;
    decltype(TFormMain::btnPrev)& btnPrev = w.btnPrev;
    decltype(TFormMain::btnRewind)& btnRewind = w.btnRewind;
    decltype(TFormMain::btnPlay)& btnPlay = w.btnPlay;
    decltype(TFormMain::imgPlay)& imgPlay = w.imgPlay;
    decltype(TFormMain::imgPause)& imgPause = w.imgPause;
    decltype(TFormMain::btnForward)& btnForward = w.btnForward;
    decltype(TFormMain::btnNext)& btnNext = w.btnNext;
    decltype(TFormMain::LayoutTools)& LayoutTools = w.LayoutTools;
    decltype(TFormMain::button_options)& button_options = w.button_options;
    decltype(TFormMain::button_help)& button_help = w.button_help;
    decltype(TFormMain::button_about)& button_about = w.button_about;
    decltype(TFormMain::lbl_fm_1)& lbl_fm_1 = w.lbl_fm_1;
    decltype(TFormMain::lbl_fm_2)& lbl_fm_2 = w.lbl_fm_2;
    decltype(TFormMain::lbTracklist)& lbTracklist = w.lbTracklist;
    decltype(TFormMain::trackModel)& trackModel = w.trackModel;
    decltype(TFormMain::PM_LIBS)& PM_LIBS = w.PM_LIBS;
    decltype(TFormMain::TimerLongClick)& TimerLongClick = w.TimerLongClick;
    decltype(TFormMain::TrackBar1Tag)& TrackBar1Tag = w.TrackBar1Tag;
    decltype(TFormMain::PM_LIBSTag)& PM_LIBSTag = w.PM_LIBSTag;
    decltype(TFormMain::TimerLongClickTag)& TimerLongClickTag = w.TimerLongClickTag;
    decltype(TFormMain::actopenFolder)& actopenFolder = w.actopenFolder;
    decltype(TFormMain::actPlay)& actPlay = w.actPlay;
    decltype(TFormMain::actNext)& actNext = w.actNext;
    decltype(TFormMain::actPrev)& actPrev = w.actPrev;
    decltype(TFormMain::actRewind)& actRewind = w.actRewind;
    decltype(TFormMain::actForward)& actForward = w.actForward;
    decltype(TFormMain::actStop)& actStop = w.actStop;
    decltype(TFormMain::actPause)& actPause = w.actPause;
    decltype(TFormMain::actPlayPause)& actPlayPause = w.actPlayPause;
    decltype(TFormMain::actCommand1)& actCommand1 = w.actCommand1;
    decltype(TFormMain::actCommand2)& actCommand2 = w.actCommand2;
    decltype(TFormMain::actCreateNewLib)& actCreateNewLib = w.actCreateNewLib;
    decltype(TFormMain::actDelFromLib)& actDelFromLib = w.actDelFromLib;
    decltype(TFormMain::actOptions)& actOptions = w.actOptions;
    decltype(TFormMain::actHelp)& actHelp = w.actHelp;
    decltype(TFormMain::actParentFolder)& actParentFolder = w.actParentFolder;
    decltype(TFormMain::actAbout)& actAbout = w.actAbout;
    decltype(TFormMain::actLog)& actLog = w.actLog;
    decltype(TFormMain::actUndoLike)& actUndoLike = w.actUndoLike;
    decltype(TFormMain::actAudition)& actAudition = w.actAudition;
    decltype(TFormMain::signAudition)& signAudition = w.signAudition;
};

namespace sbt {
// True once every Like's copy has ended and the window has shown its outcome: QTRY_VERIFY(likesDone(w)).
inline bool likesDone(TFormMain& w) {
    // Reads the current state and returns at once; nothing here waits, so callers poll it, as
    // QTRY_VERIFY does.
    return w.session().likeCopies().pending().isEmpty();
}
// The accessor holds only references, so returning it by value copies no window state.
inline TFormMainTestAccess parts(TFormMain& w) {
    return TFormMainTestAccess(w);
}
// `w` must not be null: it is dereferenced without a check.
inline TFormMainTestAccess parts(TFormMain* w) {
    return TFormMainTestAccess(*w);
}
// The unique_ptr must own a window: it is dereferenced without a check.
inline TFormMainTestAccess parts(const std::unique_ptr<TFormMain>& w) {
    return TFormMainTestAccess(*w);
}
} // namespace sbt
