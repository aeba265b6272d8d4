#include "common/GuiSupport.h"

#include "ui/Messages.h"

#include <QApplication>
#include <QPointer>
#include <QTest>
#include <QWidget>

namespace TestSupport {

// ---------------------------------------------------------------- messages

MessageRecorder::MessageRecorder(int fallbackAnswer) : m_fallback(fallbackAnswer)
{
    SetMessagePresenter([this](const QString &text, int style, const QString &title) {
        m_messages.append(RecordedMessage{text, style, title});
        return m_answers.isEmpty() ? m_fallback : m_answers.takeFirst();
    });
}

MessageRecorder::~MessageRecorder()
{
    SetMessagePresenter({});
}

void MessageRecorder::script(std::initializer_list<int> answers)
{
    for (int answer : answers)
        m_answers.append(answer);
}

void MessageRecorder::clear()
{
    m_messages.clear();
    m_answers.clear();
}

const QList<RecordedMessage> &MessageRecorder::messages() const
{
    return m_messages;
}

QStringList MessageRecorder::texts() const
{
    QStringList result;
    for (const RecordedMessage &m : m_messages)
        result.append(m.text);
    return result;
}

QString MessageRecorder::lastText() const
{
    return m_messages.isEmpty() ? QString() : m_messages.constLast().text;
}

int MessageRecorder::count() const
{
    return int(m_messages.size());
}

// ---------------------------------------------------------------- windows

void ClickCentre(QWidget *widget)
{
    QVERIFY(widget);
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
}

void DeleteTopLevelWindows()
{
    QList<QPointer<QWidget>> windows;
    for (QWidget *w : QApplication::topLevelWidgets())
        windows.append(w);
    for (const QPointer<QWidget> &w : std::as_const(windows))
        delete w.data();
}

} // namespace TestSupport
