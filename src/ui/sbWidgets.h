#pragma once
// Small widget helpers shared by the windows.
#include "trackAnalysis.h"

#include <QColor>
#include <QLabel>
#include <QPixmap>
#include <QSlider>
#include <QString>
#include <QStringList>
#include <utility>
#include <vector>

class QAction;
class QFileDialog;
class QKeySequence;
class QPainter;
class QWidget;

// Gives `w` the named style `name` from the style sheet (selector [styleLookup="name"]) and re-polishes it.
void setStyleLookup(QWidget* w, const QString& name);
QString styleLookup(const QWidget* w);

// An action's hint is its tool tip, followed by the action's key when it has one ("Next track (F8)").
// QAction::toolTip() falls back to the text when no tip was set, so the hint as set is also kept in the
// property "hint"; these two keep both in step. Set the shortcut first.
void setActionHint(QAction* action, const QString& hint);
QString actionHint(const QAction* action);
// A key as the user's keyboard and language name it ("Ctrl+O", "Strg+O", "Enter").
QString keyText(const QKeySequence& key);

// A tool tip that shows `text` as it is: Qt renders a tip that looks like markup ("<b>") as rich text.
// With `mode` Qt::WhiteSpacePre a path stays on one line.
QString plainToolTip(const QString& text, Qt::WhiteSpaceMode mode = Qt::WhiteSpaceNormal);

// Readies Qt's own file dialog (where the desktop offers none): sizes and dates in the chosen language's
// formats (Qt's file model writes them in the system's), and a size that fits the screen.
void prepareFileDialog(QFileDialog* dialog);

// The program's style sheet (resource :/style.qss).
QString sonabinStyleSheet();
// Registers the resources of the static ui library; safe to call more than once.
void initSonabinResources();

// The position bar: a slider that is repainted only when its handle moves on the screen. The player's
// timer sets the value four times a second, and on a long track the handle stays on the same pixel for
// many of those ticks. A left click jumps to where it lands, and dragging on from there seeks as usual.
//
// Once the playing track is analysed it shows the track's waveform instead of the plain groove: the
// part already played in `playedColor`, the rest in `waveColor`, the audition parts as bands of
// `auditionColor`, the position as a line of `cursorColor` (the style sheet sets them as qproperty-*).
// The waveform is drawn once per track, size and colour into two pixmaps; a paint only copies them.
// User-interface thread only.
class TPositionBar : public QSlider {
    Q_OBJECT
    Q_PROPERTY(QColor waveColor READ waveColor WRITE setWaveColor)
    Q_PROPERTY(QColor playedColor READ playedColor WRITE setPlayedColor)
    Q_PROPERTY(QColor auditionColor READ auditionColor WRITE setAuditionColor)
    Q_PROPERTY(QColor cursorColor READ cursorColor WRITE setCursorColor)
public:
    explicit TPositionBar(Qt::Orientation orientation, QWidget* parent = nullptr);

    // The playing track's analysis; null (not measured yet, or not measurable) shows the plain bar.
    void setWaveform(TrackAnalysisPtr analysis);
    bool hasWaveform() const { return waveform && !waveform->waveform.empty(); }
    // The track's length in seconds, which the audition parts are placed against.
    void setTrackSeconds(double seconds);
    // The stretches heard in audition, in seconds from the track's start; empty for none. They stay
    // until replaced.
    void setAuditionParts(std::vector<AuditionPart> parts);
    const std::vector<AuditionPart>& auditionParts() const { return parts; }

    // The stretch of x coordinates the track spans when drawn as a waveform: the handle's centre at the
    // minimum and at the maximum, so that a click lands on the moment drawn under the pointer.
    std::pair<int, int> waveSpan() const;

    QColor waveColor() const { return colors[0]; }
    QColor playedColor() const { return colors[1]; }
    QColor auditionColor() const { return colors[2]; }
    QColor cursorColor() const { return colors[3]; }
    void setWaveColor(const QColor& c) { setColor(0, c); }
    void setPlayedColor(const QColor& c) { setColor(1, c); }
    void setAuditionColor(const QColor& c) { setColor(2, c); }
    void setCursorColor(const QColor& c) { setColor(3, c); }

protected:
    void sliderChange(SliderChange change) override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void measureHandle();
    void paintWaveform(QPainter& painter);
    // The audition parts: bands across the bar (`filled`) or only their edges, over the plain bar.
    void paintBands(QPainter& painter, bool filled);
    std::pair<int, int> bandAt(const AuditionPart& part, double seconds) const;
    void setColor(int which, const QColor& color);
    // An invalid colour set by no style sheet falls back to the palette.
    QColor shownColor(int which) const;
    void dropPixmaps();

    // Where the handle was last painted: its offset along the groove, for that range and span of pixels.
    bool painted = false;
    int paintedMinimum = 0;
    int paintedMaximum = 0;
    int paintedSpan = 0;
    int paintedOffset = 0;
    QRect paintedHandle;      // the handle's rectangle at the minimum
    int paintedDirection = 1; // +1 when the handle moves towards larger coordinates as the value grows

    TrackAnalysisPtr waveform;
    double trackSeconds = 0.0;
    std::vector<AuditionPart> parts;
    QColor colors[4];
    // The waveform in the unplayed and the played colour, for the size and pixel ratio they were drawn at.
    QPixmap wavePixmap;
    QPixmap playedPixmap;
    int pixmapDirection = 0;
};

// The (min, max) pairs of `pairs` gathered into `columns` columns, each the lowest minimum and the highest
// maximum of the pairs it covers. A column between two pairs (more columns than pairs) takes the pair it
// falls in, so a stretched waveform has no gaps.
std::vector<std::pair<qint16, qint16>> waveformColumns(const std::vector<std::pair<qint16, qint16>>& pairs,
                                                       int columns);

// A label whose text changes often but never its shape, like a clock. It takes the fixed size that fits
// the widest of `patterns` (each digit counted as the font's widest), so that a new text repaints the
// label alone: a label that may change size makes its whole panel lay out again at every change.
class TSteadyLabel : public QLabel {
public:
    TSteadyLabel(const QString& text, QStringList patterns, QWidget* parent = nullptr);

protected:
    bool event(QEvent* event) override;

private:
    void fitPatterns();
    QStringList patterns;
};

// A label that never cuts a letter: its text wraps into at most `maxLines` lines, and what does not fit
// ends in "…". text() stays the whole text, and the tool tip shows it whenever part of it is hidden.
class TElidedLabel : public QLabel {
    Q_OBJECT
public:
    TElidedLabel(const QString& text, int maxLines, QWidget* parent = nullptr);

    // The lines as painted at the label's present width.
    QStringList shownLines() const;
    bool isElided() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QStringList linesFor(int width, bool* elided) const;
    int maxLines;
};
