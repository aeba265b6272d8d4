#include "ui/Layout.h"

#include "ui/Twips.h"

#include <QWidget>

QString ControlPlace::key() const
{
    const QString base = QString::fromUtf8(name);
    // Index 0 counts as a group member: -1 gives "name", 0 gives "name(0)".
    return index < 0 ? base : base + QStringLiteral("(%1)").arg(index);
}

LayoutTable::LayoutTable(std::initializer_list<ControlPlace> places, std::initializer_list<const char *> tabOrder)
    : m_places(places)
{
    for (const char *key : tabOrder)
        m_tabOrder.append(QString::fromUtf8(key));
}

LayoutTable::LayoutTable(QList<ControlPlace> places) : m_places(std::move(places)) {}

LayoutTable::LayoutTable(const LayoutTable &first, std::initializer_list<ControlPlace> places)
    : m_places(first.m_places), m_tabOrder(first.m_tabOrder)
{
    m_places.append(QList<ControlPlace>(places));
}

const ControlPlace &LayoutTable::operator()(const char *name, int index) const
{
    // The first match wins, so a row added after a shared frame's rows can't override one with the
    // same name and index.
    for (const ControlPlace &place : m_places) {
        if (place.index == index && qstrcmp(place.name, name) == 0)
            return place;
    }
    qFatal("layout table has no row for %s (%d)", name, index);
}

const QList<ControlPlace> &LayoutTable::places() const
{
    return m_places;
}

const QStringList &LayoutTable::tabOrder() const
{
    return m_tabOrder;
}

void Place(QWidget *control, const ControlPlace &place)
{
    control->setObjectName(QString::fromUtf8(place.name));
    // A control outside a group gets no property, which FindPlacedControl reads as -1.
    if (place.index >= 0)
        control->setProperty("Index", place.index);
    if (place.sizing == ControlPlace::Sizing::OwnSize) {
        // Uses the control's present text and font; the row's width and height are ignored.
        control->adjustSize();
        MoveTwips(control, place.x, place.y);
    } else {
        PlaceTwips(control, place.x, place.y, place.width, place.height);
    }
}

QWidget *FindPlacedControl(QWidget *window, const ControlPlace &place)
{
    const QString name = QString::fromUtf8(place.name);
    if (window->objectName() == name && place.index < 0)
        return window;
    // Searches nested children too; members of a group share a name, so the index decides.
    const QList<QWidget *> found = window->findChildren<QWidget *>(name);
    for (QWidget *control : found) {
        const QVariant index = control->property("Index");
        const int own = index.isValid() ? index.toInt() : -1;
        if (own == place.index)
            return control;
    }
    return nullptr;
}

void ApplyTabOrder(QWidget *window, const LayoutTable &layout)
{
    QWidget *previous = nullptr;
    for (const QString &key : layout.tabOrder()) {
        QWidget *control = nullptr;
        for (const ControlPlace &place : layout.places()) {
            if (place.key() == key)
                control = FindPlacedControl(window, place);
        }
        if (!control)
            qFatal("no control %s for the Tab order", qPrintable(key));
        // Links neighbours in a chain: keys A, B, C give the pairs A-B and B-C.
        if (previous)
            QWidget::setTabOrder(previous, control);
        previous = control;
    }
}
