#pragma once
// The program's push button: paints itself completely in one of eleven looks
// (Style 0..10), follows the mouse (normal, hover, pressed), reacts to Space,
// can be a toggle button, and reports a click through Click(). Derived from
// QAbstractButton so that assistive tools see a push button named by its
// caption whose press action clicks it.

#include <QAbstractButton>
#include <QColor>
#include <QIcon>
#include <QImage>
#include <QRect>

class QHelpEvent;
namespace SkinLooks {
struct LookInput;
}

class SkinButton : public QAbstractButton
{
    Q_OBJECT
    Q_PROPERTY(int Style READ Style WRITE setStyle)
    Q_PROPERTY(QString Caption READ Caption WRITE setCaption)
    Q_PROPERTY(QIcon Icon READ Icon WRITE setIcon)
    Q_PROPERTY(int IconAlign READ IconAlign WRITE setIconAlign)
    Q_PROPERTY(int IconSize READ IconSize WRITE setIconSize)
    Q_PROPERTY(int CaptionAlign READ CaptionAlign WRITE setCaptionAlign)
    Q_PROPERTY(int NonThemeStyle READ NonThemeStyle WRITE setNonThemeStyle)
    Q_PROPERTY(bool Enabled READ isEnabled WRITE setEnabled)
    Q_PROPERTY(bool ShowFocus READ ShowFocus WRITE setShowFocus)
    Q_PROPERTY(bool UseCustomColors READ UseCustomColors WRITE setUseCustomColors)
    Q_PROPERTY(QColor BackColor READ BackColor WRITE setBackColor)
    Q_PROPERTY(QColor HighlightColor READ HighlightColor WRITE setHighlightColor)
    Q_PROPERTY(QColor FontColor READ FontColor WRITE setFontColor)
    Q_PROPERTY(QColor FontHighlightColor READ FontHighlightColor WRITE setFontHighlightColor)
    Q_PROPERTY(QString ToolTip READ ToolTip WRITE setToolTipText)
    Q_PROPERTY(QString ToolTipTitle READ ToolTipTitle WRITE setToolTipTitle)
    Q_PROPERTY(int ToolTipIcon READ ToolTipIcon WRITE setToolTipIcon)
    Q_PROPERTY(int ToolTipType READ ToolTipType WRITE setToolTipType)
    Q_PROPERTY(QColor ToolTipBackColor READ ToolTipBackColor WRITE setToolTipBackColor)
    Q_PROPERTY(QColor ToolTipForeColor READ ToolTipForeColor WRITE setToolTipForeColor)
    Q_PROPERTY(QFont Font READ font WRITE setFont)
    Q_PROPERTY(int ButtonType READ ButtonType WRITE setButtonType)
    Q_PROPERTY(bool Value READ Value WRITE setValue)
    Q_PROPERTY(int ButtonState READ ButtonState)
    Q_PROPERTY(int Index READ Index WRITE setIndex)

public:
    explicit SkinButton(QWidget *parent = nullptr);
    SkinButton(const QString &caption, QWidget *parent = nullptr);
    ~SkinButton() override;

    int Style() const;
    void setStyle(int style);
    QString Caption() const;
    void setCaption(const QString &caption);
    QIcon Icon() const;
    void setIcon(const QIcon &icon);
    int IconAlign() const;
    void setIconAlign(int align);
    int IconSize() const;
    void setIconSize(int size);
    int CaptionAlign() const;
    void setCaptionAlign(int align);
    int NonThemeStyle() const;
    void setNonThemeStyle(int style);
    bool ShowFocus() const;
    void setShowFocus(bool on);
    bool UseCustomColors() const;
    void setUseCustomColors(bool on);
    QColor BackColor() const;
    void setBackColor(const QColor &c);
    QColor HighlightColor() const;
    void setHighlightColor(const QColor &c);
    QColor FontColor() const;
    void setFontColor(const QColor &c);
    QColor FontHighlightColor() const;
    void setFontHighlightColor(const QColor &c);
    QString ToolTip() const;
    void setToolTipText(const QString &text);
    QString ToolTipTitle() const;
    void setToolTipTitle(const QString &title);
    int ToolTipIcon() const;
    void setToolTipIcon(int icon);
    int ToolTipType() const;
    void setToolTipType(int type);
    QColor ToolTipBackColor() const;
    void setToolTipBackColor(const QColor &c);
    QColor ToolTipForeColor() const;
    void setToolTipForeColor(const QColor &c);
    int ButtonType() const;
    void setButtonType(int type);
    bool Value() const;
    void setValue(bool value);
    int ButtonState() const;
    // Position in an indexed group (cmdAction(0..3), skbIsLb(0..7)); -1 alone.
    int Index() const;
    void setIndex(int index);

    QRect CaptionRect() const;
    void Refresh();
    static QString Version();     // "3.0"
    void About();
    static bool OpenLink(const QString &address);

    // Runs the painting steps and returns the surface as painted (the widget
    // shows exactly this image within its window region).
    QImage renderImage();
    // Test and gallery hook: paints every state as `state` (1..4) whatever
    // the input does; 0 returns to the input-driven state.
    void setForcedButtonState(int state);
    int forcedButtonState() const;
    // The caption placement currently in force (Qt alignment and text flags).
    int captionFormat() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    void Click();
    void ClickIndex(int index);   // with Click(), carrying Index()
    void MouseEnter();
    void MouseLeave();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool event(QEvent *event) override;
    bool hitButton(const QPoint &pos) const override;

private:
    enum class ClickSource { Mouse, Keyboard, Programmatic };
    void layoutAndPaint();
    void drawThemed(QImage &image, const SkinLooks::LookInput &look);
    void clickRule(ClickSource source);
    void setButtonState(int state);
    void pointerEntered();
    void showToolTip(QHelpEvent *help);
    bool isToggle() const;

    struct Private;
    Private *d;
};
