#pragma once
// The single-line input box of every data-entry window: one inner line edit
// txtText1 that fills the control, a focus colour, select-all on focus, Enter as
// a move to the next field (EnterClick), an optional digits-only key filter and
// an optional mask (isPassword) for secrets. Required boxes carry the dynamic
// property "Tag" = "1".

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QWidget>

class QInputMethodEvent;
class QKeyEvent;
class QLineEdit;

class UsrText : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(QColor BackColor READ BackColor WRITE setBackColor)
    Q_PROPERTY(QColor ForeColor READ ForeColor WRITE setForeColor)
    Q_PROPERTY(bool Enabled READ Enabled WRITE setEnabled)
    Q_PROPERTY(QFont Font READ Font WRITE setFont)
    Q_PROPERTY(int Appearance READ Appearance WRITE setAppearance)
    Q_PROPERTY(int Alignment READ Alignment WRITE setAlignment)
    Q_PROPERTY(QString Text READ Text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(int isStyle READ isStyle WRITE setIsStyle)
    Q_PROPERTY(QColor isColorGetFocus READ isColorGetFocus WRITE setIsColorGetFocus)
    Q_PROPERTY(bool isChangeColorGetFocus READ isChangeColorGetFocus WRITE setIsChangeColorGetFocus)
    Q_PROPERTY(bool isNumber READ isNumber WRITE setIsNumber)
    Q_PROPERTY(bool isPassword READ isPassword WRITE setIsPassword)

public:
    explicit UsrText(QWidget *parent = nullptr);
    ~UsrText() override;

    QColor BackColor() const;
    void setBackColor(const QColor &c);
    QColor ForeColor() const;
    void setForeColor(const QColor &c);
    bool Enabled() const;
    void setEnabled(bool on);          // the inner box only
    QFont Font() const;
    void setFont(const QFont &font);
    int Appearance() const;
    void setAppearance(int appearance);
    int Alignment() const;
    void setAlignment(int alignment);
    QString Text() const;
    void setText(const QString &text);
    int isStyle() const;
    void setIsStyle(int style);
    QColor isColorGetFocus() const;
    void setIsColorGetFocus(const QColor &c);
    bool isChangeColorGetFocus() const;
    void setIsChangeColorGetFocus(bool on);
    bool isNumber() const;
    void setIsNumber(bool on);
    bool isPassword() const;
    void setIsPassword(bool on);       // shows one "*" per character

    QLineEdit *lineEdit() const;       // txtText1
    void SetFocus();

    QSize sizeHint() const override;

Q_SIGNALS:
    void Click();
    void DblClick();
    void KeyDown(int &keyCode, int &shift);
    void KeyPress(int &keyAscii);
    void KeyUp(int &keyCode, int &shift);
    void MouseDown(int button, int shift, double x, double y);
    void MouseMove(int button, int shift, double x, double y);
    void MouseUp(int button, int shift, double x, double y);
    void EnterClick();
    void textChanged(const QString &text);
    void LostFocus();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setInnerColour(QPalette::ColorRole role, const QColor &c);
    QColor systemWindowColour() const;
    void focusArrived();
    void focusLeft();
    static void queueFocusMove();
    // Steps of a typed character: queued focus move, EnterClick, KeyPress and
    // the digits-only test. False when the control went away meanwhile.
    bool typeCharacter(int &keyAscii);
    bool filterKeyPress(QKeyEvent *event);
    bool filterInputMethod(QInputMethodEvent *event);

    struct Private;
    Private *d;
};
