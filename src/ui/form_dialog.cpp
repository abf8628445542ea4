/*
 * Base of the program's modal dialogs: a vertical layout of a fixed-height header with caption and
 * description, a body that a subclass inserts with setBody, and a 50-pixel bottom bar with OK and,
 * on request, Cancel. Enter or Return accepts and Escape rejects, both in keyPressEvent and, once
 * the dialog is shown, through an event filter installed on every child widget. centerOnScreen
 * first shrinks the dialog to its screen's free area, then centres it there.
 */
#include "form_dialog.h"

#include "formGeometry.h"
#include "sbWidgets.h"

#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

TFormDialog::TFormDialog(QWidget* owner, const QString& name, const QString& caption, int headerHeight,
                         bool withCancel)
    : QDialog(owner) {
    setObjectName(name);
    setWindowTitle(caption);
    setModal(true);

    FMainLayout = new QVBoxLayout(this);
    FMainLayout->setContentsMargins(0, 0, 0, 0);
    FMainLayout->setSpacing(0);

    LayoutHeader = new QFrame(this);
    LayoutHeader->setObjectName(QStringLiteral("LayoutHeader"));
    setStyleLookup(LayoutHeader, QStringLiteral("panelFormHeader"));
    // The header cannot grow: a caption of 49 pixels, a description of at least 17 and vertical
    // margins of 25 need 91 pixels, and anything past the given height is cut.
    LayoutHeader->setFixedHeight(headerHeight);
    FHeaderLayout = new QVBoxLayout(LayoutHeader);
    FHeaderLayout->setContentsMargins(20, 5, 20, 20);
    FHeaderLayout->setSpacing(0);
    // "Caption" and "Description" stand until FormSetupText sets the real texts.
    lblCaption = new QLabel(QStringLiteral("Caption"), LayoutHeader);
    lblCaption->setObjectName(QStringLiteral("lblCaption"));
    lblCaption->setTextFormat(Qt::PlainText);
    lblCaption->setFixedHeight(49);
    QFont big = lblCaption->font();
    big.setPixelSize(40);
    big.setWeight(QFont::Light);
    lblCaption->setFont(big);
    lblDescr = new QLabel(QStringLiteral("Description"), LayoutHeader);
    lblDescr->setObjectName(QStringLiteral("lblDescr"));
    lblDescr->setTextFormat(Qt::PlainText);
    lblDescr->setMinimumHeight(17);
    lblDescr->setContentsMargins(5, 0, 0, 0);
    // Long translated titles are cut rather than forcing the window wider.
    for (QLabel* l : {lblCaption, lblDescr})
        l->setSizePolicy(QSizePolicy::Ignored, l->sizePolicy().verticalPolicy());
    FHeaderLayout->addWidget(lblCaption);
    FHeaderLayout->addWidget(lblDescr);
    FHeaderLayout->addStretch(1);
    FMainLayout->addWidget(LayoutHeader);

    LayoutBottom = new QFrame(this);
    LayoutBottom->setObjectName(QStringLiteral("LayoutBottom"));
    setStyleLookup(LayoutBottom, QStringLiteral("panelFormButtons"));
    LayoutBottom->setFixedHeight(50);
    auto* buttons = new QHBoxLayout(LayoutBottom);
    buttons->setContentsMargins(10, 10, 10, 10);
    buttons->setSpacing(10);
    buttons->addStretch(1);
    btnOK = new QPushButton(QStringLiteral("OK"), LayoutBottom);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setMinimumSize(80, 30);
    // OK is the default button, so Enter accepts even where no filter sees the key.
    btnOK->setDefault(true);
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    buttons->addWidget(btnOK);
    if (withCancel) {
        btnCancel = new QPushButton(QStringLiteral("Cancel"), LayoutBottom);
        btnCancel->setObjectName(QStringLiteral("btnCancel"));
        btnCancel->setMinimumSize(80, 30);
        // Not auto-default, so giving Cancel the focus does not make it the button that Enter
        // presses.
        btnCancel->setAutoDefault(false);
        connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
        buttons->addWidget(btnCancel);
    }
    FMainLayout->addWidget(LayoutBottom);
}

void TFormDialog::FormSetupText(const QString& sTitle, const QString& sDescr) {
    setWindowTitle(sTitle);
    lblCaption->setText(sTitle);
    lblDescr->setText(sDescr);
}

void TFormDialog::setBody(QWidget* body) {
    // Index 1 puts the body between the header and the bottom bar; stretch 1 gives it all the
    // extra height when the dialog grows.
    FMainLayout->insertWidget(1, body, 1);
}

void TFormDialog::centerOnScreen() {
    // The owner's screen, or the primary one for a dialog without an owner; without any screen the
    // dialog stays where it is.
    const QScreen* screen = parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // Fitting comes first, so the centring below uses the already shrunk size.
    fitWindowToScreen(this);
    QRect frame(QPoint(), size());
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
}

// Returns true when the key closed the dialog, which tells both callers to stop passing the event
// on.
bool TFormDialog::FormKeyDown(const QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        accept();
        return true;
    case Qt::Key_Escape:
        reject();
        return true;
    default:
        return false;
    }
}

bool TFormDialog::eventFilter(QObject* watched, QEvent* event) {
    // Every control of the window passes its key presses here first, so Enter and Escape close the
    // window whichever control has the focus.
    if (event->type() == QEvent::KeyPress && isVisible() && FormKeyDown(static_cast<QKeyEvent*>(event)))
        return true;
    return QDialog::eventFilter(watched, event);
}

void TFormDialog::keyPressEvent(QKeyEvent* event) {
    if (!FormKeyDown(event))
        QDialog::keyPressEvent(event);
}

// Only the children that exist when the dialog is shown get the filter; a widget added later does
// not close the dialog with Enter or Escape.
void TFormDialog::showEvent(QShowEvent* event) {
    for (QWidget* w : findChildren<QWidget*>())
        w->installEventFilter(this);
    QDialog::showEvent(event);
}
