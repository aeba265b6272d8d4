#pragma once
// A window's layout as one table: every control's name and its place in twips
// within its parent, in the order the window makes its controls. That order is
// the child order, which the required-field check walks, and the Tab order
// unless the table names another one. The window places each control from its
// table (the control factories of Controls.h take a row); tests read the same
// table to check the places and the Tab order.

#include <QList>
#include <QRect>
#include <QString>
#include <initializer_list>

class QWidget;

struct ControlPlace {
    enum class Sizing {
        Fixed,      // the place and size given
        OwnSize,    // sized by the control itself (a label to its text): only the place is given
        ByWindow,   // sized by the window's resizing rule: the design place is given
    };

    const char *name;          // the control's objectName
    int index;                 // its place in an indexed group (property "Index"), -1 alone
    int x, y, width, height;   // twips within the parent control
    Sizing sizing = Sizing::Fixed;

    QRect twips() const { return QRect(x, y, width, height); }
    // "name" or "name(index)".
    QString key() const;
};

class LayoutTable final
{
public:
    LayoutTable(std::initializer_list<ControlPlace> places, std::initializer_list<const char *> tabOrder = {});
    // Rows made from another table (a window whose controls follow a list).
    explicit LayoutTable(QList<ControlPlace> places);
    // The rows of `first` (a frame that several windows share), then `places`.
    LayoutTable(const LayoutTable &first, std::initializer_list<ControlPlace> places);

    // The row of control `name` (`index` in an indexed group); a name that the
    // table lacks is a fault of the window's code and ends the program.
    const ControlPlace &operator()(const char *name, int index = -1) const;
    const QList<ControlPlace> &places() const;
    // Keys (ControlPlace::key) in the Tab order the window sets itself; empty
    // when Tab follows the rows.
    const QStringList &tabOrder() const;

private:
    QList<ControlPlace> m_places;
    QStringList m_tabOrder;
};

// Names `control` as its row says and puts it in its place.
void Place(QWidget *control, const ControlPlace &place);
// Sets the Tab order that `layout` names among the controls of `window`
// (nothing when Tab follows the rows, which is the order they were made in).
void ApplyTabOrder(QWidget *window, const LayoutTable &layout);
// The control of `window` that `place` names (nullptr when there is none).
QWidget *FindPlacedControl(QWidget *window, const ControlPlace &place);
