/*
 * Draws a push button by itself instead of leaving it to the widget style: each paint renders
 * background, caption and icon into a QImage and copies that to the widget. The setters that
 * affect the look store their value in Private and then either lay out again (caption rectangle,
 * text flags, mask) or just ask for a repaint. Mouse, Space and programmatic clicks come in by
 * separate handlers and meet in clickRule, which flips a toggle button before it emits Click and
 * then ClickIndex. The handlers finish their own bookkeeping before that call, because a connected
 * slot may delete the button.
 */
#include "ui/SkinButton.h"

#include "ui/SkinButtonLooks.h"
#include "ui/Twips.h"

#include <QApplication>
#include <QDesktopServices>
#include <QEnterEvent>
#include <QFocusEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QStyle>
#include <QStyleOptionButton>
#include <QToolTip>
#include <QUrl>
#include <QVBoxLayout>

namespace {

constexpr int kMinimumPixels = 20;   // 300 twips

// The states start at 1 so that 0 is free to mean "none" in forcedState.
constexpr int kStateNormal = 1;
constexpr int kStateHover = 2;
constexpr int kStatePressed = 3;
constexpr int kStateDisabled = 4;

constexpr int kLeftButton = 1;
constexpr int kRightButton = 2;
constexpr int kMiddleButton = 4;

// Buttons without a code give 0, which equals none of the codes, so clickRule can never take such
// a release for a left click.
int buttonCode(Qt::MouseButton button)
{
    switch (button) {
    case Qt::LeftButton:
        return kLeftButton;
    case Qt::RightButton:
        return kRightButton;
    case Qt::MiddleButton:
        return kMiddleButton;
    default:
        return 0;
    }
}

// Colour 0 (black) means "leave the system's" for the tooltip colours.
bool isZeroColour(const QColor &c)
{
    // The mask drops the alpha byte, so black counts as unset whatever its opacity, while a
    // near-black such as #000001 is a real colour.
    return !c.isValid() || (c.rgb() & 0x00ffffff) == 0;
}

// The design-time About panel: a small topmost window; a click anywhere hides it.
class AboutPanel final : public QWidget
{
public:
    // The owner makes the panel a child that is destroyed with the button; Qt::Window still gives
    // it a window of its own.
    explicit AboutPanel(QWidget *owner) : QWidget(owner, Qt::Window | Qt::WindowStaysOnTopHint)
    {
        setObjectName(QStringLiteral("SkinButtonAbout"));
        setWindowTitle(QStringLiteral("About SkinButton ") + SkinButton::Version());
        // Closing the panel only hides it, so About() can show the same object again.
        setAttribute(Qt::WA_DeleteOnClose, false);

        auto *text = new QWidget(this);
        auto *name = new QLabel(QStringLiteral("SkinButton"), text);
        QFont big = name->font();
        big.setPointSizeF(18);
        name->setFont(big);
        auto *version = new QLabel(QStringLiteral("Version ") + SkinButton::Version(), text);
        QFont small = version->font();
        small.setPointSizeF(10);
        version->setFont(small);
        auto *author = new QLabel(QStringLiteral("Corvan user-interface kit"), text);
        QFont bold = author->font();
        bold.setBold(true);
        author->setFont(bold);
        auto *link = new QLabel(QStringLiteral("<span style=\"color:#0000ff\">corvan.example/skinbutton</span>"), text);
        auto *column = new QVBoxLayout(text);
        column->addWidget(name);
        column->addWidget(version);
        column->addWidget(author);
        column->addWidget(link);

        auto *closeFrame = new QFrame(this);
        closeFrame->setFrameShape(QFrame::Box);
        auto *close = new QLabel(QStringLiteral("<span style=\"color:#0000ff;text-decoration:underline\">Close</span>"),
                                 closeFrame);
        auto *closeLayout = new QVBoxLayout(closeFrame);
        closeLayout->addWidget(close, 0, Qt::AlignCenter);

        auto *row = new QHBoxLayout(this);
        row->addWidget(text, 1);
        row->addWidget(closeFrame);
        // Makes each press fall through the labels and frames to the panel itself, whose
        // mousePressEvent hides it. This has to stay after the creation of the children, as
        // findChildren sees only those that exist by now.
        for (QWidget *w : findChildren<QWidget *>())
            w->setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        event->accept();
        hide();
    }
};

// Step 6 of the rendering: the icon, S × S pixels, at its placement (IconAlign 0 centred, 1
// left, 2 right, 3 top, 4 bottom, the style's margin from the edge), one pixel
// down and right when pressed; style 4 under the mouse draws a grey shadow of
// it first and the icon two pixels up and to the left of it. `painter` paints
// on `image` and does so again afterwards.
void drawIcon(QImage &image, QPainter &painter, const QPixmap &picture, int S, int style, int align, int state)
{
    // Only the edge placements use the margin. With W = 80, S = 16 and align 0, x is (80 - 16) / 2
    // = 32; with align 2 and a margin of 4 it would be 80 - 16 - 4 = 60.
    const int m = SkinLooks::IconMargin(style);
    const int W = image.width(), H = image.height();
    int x = 0, y = 0;
    switch (align) {
    case 0:
        x = RoundHalfEven((W - S) / 2.0), y = RoundHalfEven((H - S) / 2.0);
        break;
    case 1:
        x = m, y = RoundHalfEven((H - S) / 2.0);
        break;
    case 2:
        x = W - S - m, y = RoundHalfEven((H - S) / 2.0);
        break;
    case 3:
        x = RoundHalfEven((W - S) / 2.0), y = m;
        break;
    case 4:
        x = RoundHalfEven((W - S) / 2.0), y = H - S - m;
        break;
    // An unknown placement leaves the icon in the top left corner, at (0, 0).
    default:
        break;
    }
    if (state == kStatePressed)
        ++x, ++y;
    if (state == kStateHover && style == 4) {
        // This first drawing serves only as a stencil: the loop below turns its pixels grey, and
        // the real icon is drawn over it at the end.
        painter.drawPixmap(QRect(x, y, S, S), picture);
        // The pixels are now changed directly, so the painter lets go of the image first and is
        // started again once the shadow is done.
        painter.end();
        SkinLooks::Surface s(image);
        // Pixel (1, 1) stands for the background: what equals it inside the icon's square is left
        // alone, and what differs becomes shadow.
        const QRgb reference = s.pixel(1, 1);
        for (int py = y; py <= y + S; ++py) {
            for (int px = x; px <= x + S; ++px) {
                // The range tests come before the pixel is read, because an icon larger than the
                // button, or one near an edge, reaches outside the image.
                if (px >= 0 && py >= 0 && px < W && py < H && s.pixel(px, py) != reference)
                    s.setPixel(px, py, qRgb(128, 128, 128));
            }
        }
        painter.begin(&image);
        // An icon placed at x = 32 leaves its shadow there and is itself drawn at x = 30.
        x -= 2, y -= 2;
    }
    painter.drawPixmap(QRect(x, y, S, S), picture);
}

} // namespace

// The settings come first, then the state that input, layout and painting keep between events. The
// button owns this object and deletes it in its destructor.
struct SkinButton::Private {
    int style = 9;
    bool captionSet = false;     // until then the caption is the objectName
    QIcon icon;
    int iconAlign = 0;
    int iconSize = 16;
    int captionAlign = 0;
    int nonThemeStyle = 0;
    bool showFocus = false;
    bool useCustomColors = false;
    QColor backColor;            // invalid: the system's button face
    QColor highlightColor;       // invalid: the system's highlight
    QColor fontColor;            // invalid: the system's button text
    QColor fontHighlightColor;   // invalid: the system's button text
    QString toolTip;
    QString toolTipTitle;
    int toolTipIcon = 0;
    int toolTipType = 0;
    QColor toolTipBackColor = QColor(0, 0, 0);
    QColor toolTipForeColor = QColor(0, 0, 0);
    int buttonType = 0;
    bool value = false;
    int index = -1;

    // The last state set by an input handler, or by renderImage, which overwrites it for forced,
    // checked and disabled buttons.
    int buttonState = kStateNormal;
    bool hasFocus = false;
    // True from MouseEnter until MouseLeave; it keeps the two signals in pairs.
    bool mouseInside = false;
    // Code of the button released last, 0 before the first release. Space and programmatic clicks
    // record the left button here.
    int lastMouseButton = 0;
    bool leftPressed = false;
    // Marks a press as the second of a double click, so that its release does not click.
    bool pressWasDouble = false;
    // Set only when Space went down on this button, so a release whose press happened elsewhere is
    // ignored.
    bool spaceDown = false;
    QRect captionRect;
    // A starting value; layoutAndPaint replaces it as soon as it runs with a captionAlign from 0
    // to 4.
    int textFormat = Qt::AlignCenter | Qt::TextWordWrap;
    // The shape used both as the widget's mask and for hit testing; empty means the full
    // rectangle.
    QRegion region;
    QSize laidOutSize;           // a hidden widget is resized without resize events
    int forcedState = 0;
    // A QPointer, so it turns null if the panel is destroyed and About() then makes a new one.
    QPointer<QWidget> about;
};

SkinButton::SkinButton(QWidget *parent) : QAbstractButton(parent), d(new Private)
{
    setFocusPolicy(Qt::StrongFocus);
    // Moves must arrive without a button held, because mouseMoveEvent catches an entry that
    // enterEvent passed over while the button was disabled.
    setMouseTracking(true);
    setMinimumSize(kMinimumPixels, kMinimumPixels);
    // paintEvent covers the whole widget with its image, so Qt need not erase the background
    // first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Programmatic clicks (click(), animateClick(), a mnemonic, the accessible
    // press action) arrive here; the mouse and Space take their own path.
    connect(this, &QAbstractButton::clicked, this, [this] { clickRule(ClickSource::Programmatic); });
    // The caption follows the object name until setCaption is called for the first time.
    connect(this, &QObject::objectNameChanged, this, [this](const QString &name) {
        if (!d->captionSet) {
            QAbstractButton::setText(name);
            layoutAndPaint();
        }
    });
}

SkinButton::SkinButton(const QString &caption, QWidget *parent) : SkinButton(parent)
{
    setCaption(caption);
}

SkinButton::~SkinButton()
{
    // The About panel is not deleted here; as a child widget it goes with the QWidget base.
    delete d;
}

// ---- properties ------------------------------------------------------------

int SkinButton::Style() const { return d->style; }
// The style decides the window region as well as the drawing, so a repaint alone would keep the
// old mask. Style() can later return another number than was set here, because drawThemed replaces
// style 6 when the theme draws nothing.
void SkinButton::setStyle(int style)
{
    d->style = style;
    layoutAndPaint();
}

QString SkinButton::Caption() const { return QAbstractButton::text(); }
void SkinButton::setCaption(const QString &caption)
{
    // Even an empty caption counts as set, and later changes of the object name no longer show.
    d->captionSet = true;
    // The button's text names it for assistive tools and gives it its mnemonic.
    QAbstractButton::setText(caption);
    layoutAndPaint();
}

QIcon SkinButton::Icon() const { return d->icon; }
void SkinButton::setIcon(const QIcon &icon)
{
    d->icon = icon;
    layoutAndPaint();
}

int SkinButton::IconAlign() const { return d->iconAlign; }
void SkinButton::setIconAlign(int align)
{
    d->iconAlign = align;
    layoutAndPaint();
}

int SkinButton::IconSize() const { return d->iconSize; }
// A size of zero or less draws no icon at all; renderImage tests for it.
void SkinButton::setIconSize(int size)
{
    d->iconSize = size;
    layoutAndPaint();
}

int SkinButton::CaptionAlign() const { return d->captionAlign; }
void SkinButton::setCaptionAlign(int align)
{
    d->captionAlign = align;
    layoutAndPaint();
}

int SkinButton::NonThemeStyle() const { return d->nonThemeStyle; }
// Read at the moment style 6 fails to draw. After that fallback the value has been copied into the
// style, and changing it here no longer alters the look.
void SkinButton::setNonThemeStyle(int style)
{
    d->nonThemeStyle = style;
    layoutAndPaint();
}

bool SkinButton::ShowFocus() const { return d->showFocus; }
void SkinButton::setShowFocus(bool on)
{
    d->showFocus = on;
    update();
}

bool SkinButton::UseCustomColors() const { return d->useCustomColors; }
void SkinButton::setUseCustomColors(bool on)
{
    d->useCustomColors = on;
    update();
}

// An unset colour is looked up in the palette at each call, so it follows palette changes. The
// Active group is named explicitly to keep the colour the same in an inactive window. Setting an
// invalid QColor returns to this behaviour; the other three colours work alike.
QColor SkinButton::BackColor() const
{
    return d->backColor.isValid() ? d->backColor : palette().color(QPalette::Active, QPalette::Button);
}
void SkinButton::setBackColor(const QColor &c)
{
    d->backColor = c;
    update();
}

QColor SkinButton::HighlightColor() const
{
    return d->highlightColor.isValid() ? d->highlightColor : palette().color(QPalette::Active, QPalette::Highlight);
}
void SkinButton::setHighlightColor(const QColor &c)
{
    d->highlightColor = c;
    update();
}

QColor SkinButton::FontColor() const
{
    return d->fontColor.isValid() ? d->fontColor : palette().color(QPalette::Active, QPalette::ButtonText);
}
void SkinButton::setFontColor(const QColor &c)
{
    d->fontColor = c;
    update();
}

QColor SkinButton::FontHighlightColor() const
{
    return d->fontHighlightColor.isValid() ? d->fontHighlightColor
                                           : palette().color(QPalette::Active, QPalette::ButtonText);
}
void SkinButton::setFontHighlightColor(const QColor &c)
{
    d->fontHighlightColor = c;
    update();
}

QString SkinButton::ToolTip() const { return d->toolTip; }
void SkinButton::setToolTipText(const QString &text)
{
    d->toolTip = text;
    update();
}

QString SkinButton::ToolTipTitle() const { return d->toolTipTitle; }
void SkinButton::setToolTipTitle(const QString &title)
{
    d->toolTipTitle = title;
    update();
}

int SkinButton::ToolTipIcon() const { return d->toolTipIcon; }
void SkinButton::setToolTipIcon(int icon)
{
    d->toolTipIcon = icon;
    update();
}

int SkinButton::ToolTipType() const { return d->toolTipType; }
void SkinButton::setToolTipType(int type)
{
    d->toolTipType = type;
    update();
}

QColor SkinButton::ToolTipBackColor() const { return d->toolTipBackColor; }
// Black, the default, leaves the tooltip's background to the system, so pure black cannot be
// chosen.
void SkinButton::setToolTipBackColor(const QColor &c)
{
    d->toolTipBackColor = c;
    update();
}

QColor SkinButton::ToolTipForeColor() const { return d->toolTipForeColor; }
void SkinButton::setToolTipForeColor(const QColor &c)
{
    d->toolTipForeColor = c;
    update();
}

int SkinButton::ButtonType() const { return d->buttonType; }
// Only type 1 is a toggle button. The stored value is left as it is when the type changes.
void SkinButton::setButtonType(int type)
{
    d->buttonType = type;
    update();
}

bool SkinButton::Value() const { return d->value; }
// Changes the value without emitting Click or ClickIndex; only clickRule emits those.
void SkinButton::setValue(bool value)
{
    d->value = value;
    update();
}

int SkinButton::ButtonState() const { return d->buttonState; }

int SkinButton::Index() const { return d->index; }
void SkinButton::setIndex(int index) { d->index = index; }

QRect SkinButton::CaptionRect() const
{
    // (4, 4, W − 4, H − 4) as left, top, right, bottom.
    return QRect(QPoint(4, 4), QPoint(width() - 5, height() - 5));
}

void SkinButton::Refresh()
{
    // Paints at once, whereas the update() used by the setters waits for the event loop.
    repaint();
}

QString SkinButton::Version()
{
    return QStringLiteral("3.0");
}

// The panel is built on the first call and reused afterwards.
void SkinButton::About()
{
    if (!d->about)
        d->about = new AboutPanel(this);
    d->about->adjustSize();
    d->about->show();
    d->about->raise();
}

bool SkinButton::OpenLink(const QString &address)
{
    // fromUserInput also accepts an address typed without its scheme.
    return QDesktopServices::openUrl(QUrl::fromUserInput(address));
}

void SkinButton::setForcedButtonState(int state)
{
    // Any value outside 1 to 4 switches forcing off: 5 is stored as 0.
    d->forcedState = (state >= kStateNormal && state <= kStateDisabled) ? state : 0;
    update();
}

int SkinButton::forcedButtonState() const { return d->forcedState; }

bool SkinButton::isToggle() const { return d->buttonType == 1; }

QSize SkinButton::sizeHint() const
{
    // A caption 100 pixels wide with a 16 pixel icon asks for 100 + 16 + 16 + 4 = 136 pixels.
    // Short captions get at least 75 by 23.
    const QFontMetrics metrics(font());
    int width = metrics.horizontalAdvance(QAbstractButton::text()) + 16;
    if (!d->icon.isNull())
        width += d->iconSize + 4;
    return QSize(std::max(width, 75), std::max(metrics.height() + 10, 23));
}

QSize SkinButton::minimumSizeHint() const
{
    return QSize(kMinimumPixels, kMinimumPixels);
}

// ---- layout and painting ----------------------------------------------------

void SkinButton::layoutAndPaint()
{
    // Renews what is derived from size, style and caption alignment. Remembering the size lets
    // renderImage notice when these values are out of date.
    d->laidOutSize = size();
    d->captionRect = CaptionRect();
    switch (d->captionAlign) {
    case 0:
        d->textFormat = Qt::AlignCenter | Qt::TextSingleLine;
        break;
    case 1:
        d->textFormat = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine;
        break;
    case 2:
        d->textFormat = Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine;
        break;
    case 3:
        d->textFormat = Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine;
        break;
    case 4:
        d->textFormat = Qt::AlignHCenter | Qt::AlignBottom | Qt::TextSingleLine;
        break;
    default:
        break;   // an unknown value keeps the previous placement
    }
    d->region = SkinLooks::WindowRegion(d->style, size());
    // The mask cuts off painting and mouse input outside the shape. An empty region means no mask
    // to Qt, which is why hitButton falls back to the whole rectangle then.
    setMask(d->region);
    update();
}

int SkinButton::captionFormat() const { return d->textFormat; }

QImage SkinButton::renderImage()
{
    // Catches a size change that came without a resize event, before any of the stored geometry is
    // used.
    if (d->laidOutSize != size())
        layoutAndPaint();
    const QPalette pal = palette();
    const SkinLooks::SystemColours system = SkinLooks::SystemColoursFrom(pal);
    // An image without width or height is null and cannot be painted on, so the surface is at
    // least 1 by 1.
    const QSize surface = size().expandedTo(QSize(1, 1));

    // 1. Clear the surface.
    QImage image(surface, QImage::Format_RGB32);
    image.fill(system.face);
    // Gives the image the widget's resolution so that fonts sized in points come out as large as
    // on the screen: 96 dpi becomes 96 / 0.0254, rounded to 3780 dots per metre.
    image.setDotsPerMeterX(qRound(logicalDpiX() / 0.0254));
    image.setDotsPerMeterY(qRound(logicalDpiY() / 0.0254));

    // 2., 3. A checked toggle button is drawn pressed, a disabled one greyed;
    // the state is kept.
    if (d->forcedState) {
        // Written into the state itself, so ButtonState() reports the forced state too. Value and
        // the enabled flag are not consulted here.
        d->buttonState = d->forcedState;
    } else {
        // The order matters: the disabled test comes second and wins, so a checked toggle button
        // that is disabled is drawn greyed.
        if (isToggle() && d->value)
            d->buttonState = kStatePressed;
        if (!isEnabled())
            d->buttonState = kStateDisabled;
    }

    // 4. Background.
    SkinLooks::LookInput look;
    // The look is a copy of the state, so the temporary pressed look set below does not reach
    // ButtonState().
    look.style = d->style;
    look.state = d->buttonState;
    // animateClick() (a mnemonic, the accessible press action) holds the
    // button down for a moment: show it pressed meanwhile.
    if (!d->forcedState && isDown() && d->buttonState != kStateDisabled)
        look.state = kStatePressed;
    look.useCustomColors = d->useCustomColors;
    look.backColor = BackColor().rgb();
    look.highlightColor = HighlightColor().rgb();
    look.hasFocus = d->hasFocus;
    look.showFocus = d->showFocus;
    look.system = system;
    // Style 6 is painted by the widget's QStyle, the others by SkinLooks.
    if (d->style == 6)
        drawThemed(image, look);
    else
        SkinLooks::DrawBackground(image, look);

    // Opened only after the background is done, because drawThemed uses a painter of its own on
    // this image and a device takes one painter at a time.
    QPainter painter(&image);
    // 5. Caption.
    QColor textColour;
    // Grey text wins over custom colours. With custom colours, hover and pressed share the
    // highlight colour.
    if (look.state == kStateDisabled)
        textColour = QColor::fromRgb(system.greyText);
    else if (d->useCustomColors)
        textColour = look.state == kStateNormal ? FontColor() : FontHighlightColor();
    else
        textColour = QColor::fromRgb(system.buttonText);
    const QString caption = QAbstractButton::text();
    // The rectangle is invalid when the button is narrower or lower than 9 pixels: at 8 it would
    // run from 4 to 3.
    if (!caption.isEmpty() && d->captionRect.isValid()) {
        painter.save();
        painter.setFont(font());
        painter.setPen(textColour);
        // A caption that is too long is cut at the rectangle; restore() lifts the clip again so
        // that the icon is not cut with it.
        painter.setClipRect(d->captionRect);
        painter.drawText(d->captionRect, d->textFormat | Qt::TextShowMnemonic, caption);
        painter.restore();
    }

    // 6. Icon.
    if (!d->icon.isNull()) {
        const int S = d->iconSize;
        // QIcon may return a picture smaller than asked for; drawIcon stretches it to S by S.
        const QPixmap picture = S > 0 ? d->icon.pixmap(QSize(S, S)) : QPixmap();
        if (!picture.isNull())
            drawIcon(image, painter, picture, S, d->style, d->iconAlign, look.state);
    }
    painter.end();
    return image;
}

// Lets the QStyle draw the bevel on a separate canvas and copies it only if something was drawn.
// Otherwise the image keeps the plain face colour it was filled with, and the style is switched
// for later paints.
void SkinButton::drawThemed(QImage &image, const SkinLooks::LookInput &look)
{
    QStyle *theme = style();
    bool drawn = false;
    if (theme) {
        QStyleOptionButton option;
        option.initFrom(this);
        option.rect = QRect(QPoint(0, 0), image.size());
        // initFrom copies the widget's live state. Those flags are cleared and set again from
        // look.state, so that a forced or kept state is drawn even when the real mouse, focus or
        // enabled state differs.
        option.state &= ~(QStyle::State_MouseOver | QStyle::State_Sunken | QStyle::State_Raised | QStyle::State_On
                          | QStyle::State_HasFocus | QStyle::State_Enabled);
        option.features = QStyleOptionButton::None;
        switch (look.state) {
        case kStateHover:
            option.state |= QStyle::State_Enabled | QStyle::State_Raised | QStyle::State_MouseOver;
            break;
        case kStatePressed:
            option.state |= QStyle::State_Enabled | QStyle::State_Sunken;
            break;
        // Nothing to add: the missing State_Enabled is what makes the style draw it disabled.
        case kStateDisabled:
            break;
        default:
            option.state |= QStyle::State_Enabled | QStyle::State_Raised;
            if (look.hasFocus) {
                // A normal button with the focus is drawn as the default button.
                option.state |= QStyle::State_HasFocus;
                option.features |= QStyleOptionButton::DefaultButton;
            }
            break;
        }
        // Drawn on a transparent canvas so that a style that draws nothing
        // can be told from one that draws.
        QImage canvas(image.size(), QImage::Format_ARGB32_Premultiplied);
        canvas.fill(Qt::transparent);
        {
            QPainter p(&canvas);
            theme->drawControl(QStyle::CE_PushButtonBevel, &option, &p, this);
        }
        // One pixel that is not fully transparent settles the question; the inner break and the
        // loop condition end the scan there.
        for (int y = 0; y < canvas.height() && !drawn; ++y) {
            const QRgb *line = reinterpret_cast<const QRgb *>(canvas.constScanLine(y));
            for (int x = 0; x < canvas.width(); ++x) {
                if (qAlpha(line[x]) != 0) {
                    drawn = true;
                    break;
                }
            }
        }
        if (drawn) {
            QPainter p(&image);
            p.drawImage(0, 0, canvas);
        }
    }
    if (!drawn) {
        // No usable theme: this paint shows the face and the caption, every
        // later one the fallback style.
        d->style = d->nonThemeStyle;
        // Laying out changes the mask and asks for another paint, which should not happen in the
        // middle of this one, so it is queued. With the button as context, the call is dropped if
        // the button is destroyed first.
        QMetaObject::invokeMethod(this, [this] { layoutAndPaint(); }, Qt::QueuedConnection);
    }
}

void SkinButton::paintEvent(QPaintEvent *)
{
    const QImage image = renderImage();
    QPainter painter(this);
    painter.drawImage(0, 0, image);
}

void SkinButton::resizeEvent(QResizeEvent *event)
{
    QAbstractButton::resizeEvent(event);
    // After setFixedSize(10, 10) both limits are 10 and would hold a larger resize back. They are
    // raised to 20 first, and only then is the size itself changed.
    if (width() < kMinimumPixels || height() < kMinimumPixels) {
        // Even a window's fixed size cannot go below the minimum.
        setMaximumSize(std::max(maximumWidth(), kMinimumPixels), std::max(maximumHeight(), kMinimumPixels));
        setMinimumSize(std::max(minimumWidth(), kMinimumPixels), std::max(minimumHeight(), kMinimumPixels));
        resize(std::max(width(), kMinimumPixels), std::max(height(), kMinimumPixels));
        return;   // the resize above lays out again
    }
    layoutAndPaint();
}

// Tests the visible shape, so a release over a corner cut off by the mask does not click.
bool SkinButton::hitButton(const QPoint &pos) const
{
    return d->region.isEmpty() ? rect().contains(pos) : d->region.contains(pos);
}

// ---- input -----------------------------------------------------------------

void SkinButton::setButtonState(int state)
{
    // Sets the wish only: renderImage still draws a checked toggle pressed, a disabled button
    // greyed and a forced state as forced.
    d->buttonState = state;
    update();
}

// Reached from enterEvent or from the first move inside; both test mouseInside before calling, so
// one stay of the pointer emits MouseEnter once.
void SkinButton::pointerEntered()
{
    d->mouseInside = true;
    setButtonState(kStateHover);
    // A new tip for every entry.
    if (QToolTip::isVisible())
        QToolTip::hideText();
    Q_EMIT MouseEnter();
}

void SkinButton::enterEvent(QEnterEvent *event)
{
    QAbstractButton::enterEvent(event);
    if (isEnabled() && !d->mouseInside)
        pointerEntered();
}

// A button enabled while the pointer already rests on it gets no new enter event; its next mouse
// move counts as the entry.
void SkinButton::mouseMoveEvent(QMouseEvent *event)
{
    if (isEnabled() && !d->mouseInside && rect().contains(event->position().toPoint()))
        pointerEntered();
    event->accept();
}

void SkinButton::leaveEvent(QEvent *event)
{
    QAbstractButton::leaveEvent(event);
    // No MouseLeave without an earlier MouseEnter. The enabled flag is not tested, so a button
    // disabled under the pointer still reports the leaving.
    if (!d->mouseInside)
        return;
    d->mouseInside = false;
    setButtonState(kStateNormal);
    Q_EMIT MouseLeave();
}

// The base class is not called by the mouse handlers. It would emit clicked(), which the
// constructor connects to clickRule, and one press would click twice.
void SkinButton::mousePressEvent(QMouseEvent *event)
{
    event->accept();
    if (!isEnabled())
        return;
    if (event->button() == Qt::LeftButton) {
        d->leftPressed = true;
        d->pressWasDouble = false;
        setButtonState(kStatePressed);
    }
}

void SkinButton::mouseDoubleClickEvent(QMouseEvent *event)
{
    event->accept();
    if (!isEnabled())
        return;
    // The second press of a double click looks pressed but clicks nothing:
    // a double click is one click.
    if (event->button() == Qt::LeftButton && d->lastMouseButton == kLeftButton) {
        d->leftPressed = true;
        d->pressWasDouble = true;
        setButtonState(kStatePressed);
    }
}

void SkinButton::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
    if (!isEnabled())
        return;
    const bool left = event->button() == Qt::LeftButton;
    // Shows the state the click is about to bring: an unchecked toggle button stays pressed, a
    // checked one goes back to hover.
    if (left)
        setButtonState(isToggle() && !d->value ? kStatePressed : kStateHover);
    // Must be stored before clickRule, which refuses a mouse click whose last button is not the
    // left one.
    d->lastMouseButton = buttonCode(event->button());
    // Worked out before the press flags are cleared below. A press that is dragged off the shape
    // and released there does not click.
    const bool clicks = left && d->leftPressed && !d->pressWasDouble && hitButton(event->position().toPoint());
    if (left) {
        d->leftPressed = false;
        d->pressWasDouble = false;
    }
    // Stays last: a slot may delete the button, and no member is touched after this call.
    if (clicks)
        clickRule(ClickSource::Mouse);
}

void SkinButton::keyPressEvent(QKeyEvent *event)
{
    // The call goes to QWidget, past QAbstractButton, whose own key handling is not wanted here.
    if (event->key() != Qt::Key_Space || (event->modifiers() & (Qt::AltModifier | Qt::MetaModifier))) {
        // Enter, Escape and the rest go on to the window.
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
    // Repeats of a held Space are accepted but do nothing, so holding the key gives one click.
    if (!isEnabled() || event->isAutoRepeat())
        return;
    d->spaceDown = true;
    setButtonState(kStatePressed);
}

void SkinButton::keyReleaseEvent(QKeyEvent *event)
{
    if (event->key() != Qt::Key_Space) {
        QWidget::keyReleaseEvent(event);
        return;
    }
    event->accept();
    if (!isEnabled() || event->isAutoRepeat() || !d->spaceDown)
        return;
    d->spaceDown = false;
    // Space is treated as the left button from here on.
    d->lastMouseButton = kLeftButton;
    setButtonState(isToggle() && !d->value ? kStatePressed : kStateHover);
    // The Space typed on the button is one click. It is taken when the key
    // comes up, after the look of the release, as a mouse click is; so a
    // toggle button unchecked by Space is not left looking pressed.
    clickRule(ClickSource::Keyboard);
}

// Every click ends here. Only a mouse click is checked for its button; the keyboard and
// programmatic paths record the left button instead.
void SkinButton::clickRule(ClickSource source)
{
    if (!isEnabled())
        return;
    if (source == ClickSource::Mouse && d->lastMouseButton != kLeftButton)
        return;
    if (source == ClickSource::Programmatic)
        d->lastMouseButton = kLeftButton;
    if (isToggle()) {
        // Flipped before the signals, so a slot connected to Click already reads the new Value().
        d->value = !d->value;
        // Away from the pointer a programmatic click leaves the normal look.
        setButtonState(source == ClickSource::Programmatic && !d->mouseInside ? kStateNormal : kStateHover);
    }
    // A slot of Click may delete the button, so the guard is asked before the second signal. The
    // index was copied beforehand, so ClickIndex carries the number valid when the click began.
    QPointer<SkinButton> guard(this);
    const int index = d->index;
    Q_EMIT Click();
    if (guard)
        Q_EMIT ClickIndex(index);
}

void SkinButton::focusInEvent(QFocusEvent *event)
{
    QAbstractButton::focusInEvent(event);
    d->hasFocus = true;
    update();
}

void SkinButton::focusOutEvent(QFocusEvent *event)
{
    QAbstractButton::focusOutEvent(event);
    d->hasFocus = false;
    // If Space is let go after the focus has moved on, the button must not count it as a click
    // when it gets the focus back.
    d->spaceDown = false;
    update();
}

void SkinButton::changeEvent(QEvent *event)
{
    QAbstractButton::changeEvent(event);
    switch (event->type()) {
    case QEvent::EnabledChange:
        // A press begun before the change cannot become a click after the button is enabled again.
        d->leftPressed = false;
        d->pressWasDouble = false;
        d->spaceDown = false;
        d->buttonState = kStateNormal;
        update();
        break;
    case QEvent::PaletteChange:
    case QEvent::StyleChange:
    case QEvent::FontChange:
    case QEvent::ApplicationPaletteChange:
        // Colours, font and theme are read anew at each paint, so a repaint is enough and the
        // layout can stay.
        update();
        break;
    default:
        break;
    }
}

void SkinButton::showToolTip(QHelpEvent *help)
{
    // An icon alone is enough to get a title line, even without a title text.
    const bool titled = !d->toolTipTitle.isEmpty() || d->toolTipIcon != 0;
    if (d->toolTip.isEmpty() && !titled) {
        QToolTip::hideText();
        return;
    }
    QString html;
    if (titled) {
        static const char16_t *const marks[] = {u"", u"\u2139 ", u"\u26A0 ", u"\u26D4 "};
        // An icon number outside 0 to 3 is shown without a mark and also keeps the array index in
        // range.
        const int icon = (d->toolTipIcon >= 0 && d->toolTipIcon <= 3) ? d->toolTipIcon : 0;
        html += QStringLiteral("<b>") + QString::fromUtf16(marks[icon]) + d->toolTipTitle.toHtmlEscaped()
              + QStringLiteral("</b>");
        if (!d->toolTip.isEmpty())
            html += QStringLiteral("<br/>");
    }
    // Escaping comes before the line breaks are put in; the other way round the tags would be
    // escaped and shown as text.
    html += d->toolTip.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br/>"));
    // Both arguments are filled in by one arg call, so a "%1" inside the tip's own text is not
    // replaced.
    if (!isZeroColour(d->toolTipForeColor))
        html = QStringLiteral("<span style=\"color:%1\">%2</span>").arg(d->toolTipForeColor.name(), html);
    // The qt tag makes Qt read the tip as rich text even when it holds no other tag; the escaped
    // characters would otherwise show as written.
    html = QStringLiteral("<qt>") + html + QStringLiteral("</qt>");

    // The tooltip palette is shared by the whole application, so it is saved here and put back
    // after the tip is shown.
    const QPalette saved = QToolTip::palette();
    if (!isZeroColour(d->toolTipBackColor)) {
        QPalette tinted = saved;
        tinted.setColor(QPalette::ToolTipBase, d->toolTipBackColor);
        tinted.setColor(QPalette::Window, d->toolTipBackColor);
        QToolTip::setPalette(tinted);
    }
    // The rectangle makes the tip disappear once the pointer leaves the button.
    QToolTip::showText(help->globalPos(), html, this, rect());
    QToolTip::setPalette(saved);
}

bool SkinButton::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::ToolTip:
        // Only the button's own tip, never the parent's, and none while disabled.
        if (isEnabled())
            showToolTip(static_cast<QHelpEvent *>(event));
        else
            QToolTip::hideText();
        // Reports the event as handled, which keeps Qt from offering it to the parent.
        return true;
    case QEvent::Show:
        // The tooltip text the window gave the control becomes the button's.
        if (!QWidget::toolTip().isEmpty()) {
            // The text is moved, not copied: while the button is shown, the QWidget property is
            // empty.
            d->toolTip = QWidget::toolTip();
            QWidget::setToolTip(QString());
        }
        break;
    // Hands the text back to the QWidget property, from where the next Show takes it again.
    case QEvent::Hide:
        if (!d->toolTip.isEmpty())
            QWidget::setToolTip(d->toolTip);
        break;
    default:
        break;
    }
    return QAbstractButton::event(event);
}
