#include "backoffice/CardPickerWindow.h"

#include "backoffice/CardPicker.h"
#include "backoffice/ChildFrame.h"
#include "ui/WindowPlacement.h"

#include <QCloseEvent>

CardPickerWindow::CardPickerWindow(QWidget *parent) : QWidget(parent) {}

CardPickerWindow::~CardPickerWindow() = default;

CardPicker *CardPickerWindow::picker() const
{
    return m_picker;
}

void CardPickerWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_fitted)
        return;
    // Set before the fit, so that a show event arriving during it does not start a second one.
    m_fitted = true;
    FitChildToFrame(this);
    FixFrameSize(this);
}

void CardPickerWindow::closeEvent(QCloseEvent *event)
{
    QWidget::closeEvent(event);
    // A refused close leaves the window open, so its list must stay filled.
    if (event->isAccepted() && m_picker)
        m_picker->Close();
}
