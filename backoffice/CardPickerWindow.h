#pragma once
// Base of the back office's dialog-like windows that start with a card picker
// (the counter deposit, the operator's change of a card password): fitted to
// the work area once when first shown and kept at that size, and closing the
// picker's list when the window closes.

#include <QWidget>

class CardPicker;

class CardPickerWindow : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CardPickerWindow)

public:
    ~CardPickerWindow() override;

    CardPicker *picker() const;

protected:
    explicit CardPickerWindow(QWidget *parent = nullptr);

    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

    // Made by the window itself, in its own place in the child order (the
    // required-field check walks the children in the order they were made).
    CardPicker *m_picker = nullptr;   // Text1, DG

private:
    bool m_fitted = false;
};
