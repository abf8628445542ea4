/*
 * Builds the About dialog on the shared dialog frame: a bold, underlined link label added to the
 * header, and below it the product icon beside a wrapping, selectable info label. The caller fills
 * the texts with FormSetupText and FormSetInfo. infoText builds the info text from the language
 * engine's entries, or from English defaults without an engine. A left click inside the link, or
 * Space while it has the focus, opens the address it shows.
 */
#include "form_about.h"

#include "const_sb.h"
#include "dorLanguage.h"
#include "openExternal.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QSvgRenderer>
#include <QVBoxLayout>

namespace {
// Draws the SVG into a transparent pixmap of size × ratio device pixels, marked with the ratio so
// that it paints at `size` logical pixels: 72 at ratio 2 gives 144×144 pixels. An invalid SVG
// leaves the pixmap transparent.
QPixmap productIcon(int size, qreal ratio) {
    QPixmap pix(QSize(size, size) * ratio);
    pix.setDevicePixelRatio(ratio);
    pix.fill(Qt::transparent);
    QSvgRenderer svg(QStringLiteral(":/icons/sonabin.svg"));
    if (svg.isValid()) {
        QPainter p(&pix);
        svg.render(&p, QRectF(0, 0, size, size));
    }
    return pix;
}
} // namespace

// Emits only when the left button is released inside the label, so a press dragged off it opens
// nothing; QLabel still gets the event.
void TClickLabel::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
    QLabel::mouseReleaseEvent(event);
}

// Space activates the link when it has the focus by Tab and is consumed there; other keys go on to
// QLabel.
void TClickLabel::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Space) {
        emit clicked();
        return;
    }
    QLabel::keyPressEvent(event);
}

TFormAbout::TFormAbout(QWidget* owner)
    // The header holds the title, the description and the link: 105 pixels left the description under
    // the title's descenders.
    : TFormDialog(owner, QStringLiteral("FormAbout"), QStringLiteral("About"), 122, false) {
    lblLink = new TClickLabel(LayoutHeader);
    lblLink->setObjectName(QStringLiteral("lblLink"));
    lblLink->setTextFormat(Qt::PlainText);
    lblLink->setWordWrap(false);
    lblLink->setCursor(Qt::PointingHandCursor);
    lblLink->setFocusPolicy(Qt::TabFocus);
    QFont linkFont = lblLink->font();
    linkFont.setBold(true);
    linkFont.setUnderline(true);
    lblLink->setFont(linkFont);
    // A fixed size keeps the label as wide as its text, so the stretch after it takes the rest of
    // the row; FormSetupText calls adjustSize after each new text.
    lblLink->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(lblLink, &TClickLabel::clicked, this, &TFormAbout::lblLinkClick);
    auto* linkRow = new QHBoxLayout();
    linkRow->setContentsMargins(4, 4, 0, 0);
    linkRow->addWidget(lblLink);
    linkRow->addStretch(1);
    // Index 2 is after the caption and description and before the stretch that TFormDialog adds
    // last, so the link sits right under the description.
    headerLayout()->insertLayout(2, linkRow);

    auto* body = new QWidget(this);
    body->setObjectName(QStringLiteral("LayoutContent"));
    auto* row = new QHBoxLayout(body);
    row->setContentsMargins(24, 7, 11, 7);
    row->setSpacing(24);
    Image1 = new QLabel(body);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setFixedSize(72, 72);
    // The ratio is read once, at construction, from the screen the dialog is on then.
    Image1->setPixmap(productIcon(72, devicePixelRatioF()));
    lblInfo = new QLabel(body);
    lblInfo->setObjectName(QStringLiteral("lblInfo"));
    lblInfo->setTextFormat(Qt::PlainText);
    lblInfo->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    lblInfo->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // A long translated line (the list of formats) wraps instead of running out of the window.
    lblInfo->setWordWrap(true);
    lblInfo->setMinimumSize(465, 89);
    row->addWidget(Image1, 0, Qt::AlignTop);
    row->addWidget(lblInfo, 1);
    setBody(body);

    resize(596, 310); // room for a wrapped list of formats
    centerOnScreen();
}

void TFormAbout::FormSetupText(const QString& sTitle, const QString& sDescr, const QString& sLink) {
    TFormDialog::FormSetupText(sTitle, sDescr);
    lblLink->setText(sLink);
    lblLink->setToolTip(sLink);
    lblLink->adjustSize();
}

void TFormAbout::FormSetInfo(const QString& sText) {
    lblInfo->setText(sText);
}

// With a null engine every part falls back to its English default. The result has four lines: the
// title; "Version: v Build: b"; the date; "Supported formats: f".
QString TFormAbout::infoText(const TLanguageEngine* engine) {
    const auto text = [engine](const char* key, const char* def) {
        const QString fallback = QString::fromLatin1(def);
        return engine ? engine->getText(QString::fromLatin1(key), fallback) : fallback;
    };
    return sb::appTitle + QLatin1Char('\n') + text("txt_version", "Version") + QStringLiteral(": ") +
           sb::appVersion + QLatin1Char(' ') + text("txt_build", "Build") + QStringLiteral(": ") +
           sb::appBuild + QLatin1Char('\n') + sb::appDate + QLatin1Char('\n') +
           text("txt_formats", "Supported formats") + QStringLiteral(": ") + sb::appFormats;
}

void TFormAbout::lblLinkClick() {
    // The address shown is the address opened.
    runFile(lblLink->text());
}
