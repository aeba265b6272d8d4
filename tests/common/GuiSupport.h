#pragma once
// Test fixtures of the window tests: the recorder behind ShowMessage and a few
// helpers that drive or clear windows. Links the widget libraries; the tests
// of data/ and ledger/ never include it.

#include "common/TestSupport.h"

#include <QList>
#include <QString>
#include <QStringList>

class QWidget;

namespace TestSupport {

struct RecordedMessage {
    QString text;
    int style = 0;
    QString title;
};

// Installs itself as the message presenter for its lifetime. Answers the boxes
// with the scripted buttons in order, then with `fallbackAnswer`.
class MessageRecorder
{
public:
    explicit MessageRecorder(int fallbackAnswer = 1);
    ~MessageRecorder();
    void script(std::initializer_list<int> answers);
    void clear();
    const QList<RecordedMessage> &messages() const;
    QStringList texts() const;
    QString lastText() const;
    int count() const;

private:
    QList<RecordedMessage> m_messages;
    QList<int> m_answers;
    int m_fallback;
};

// A left click in the middle of `widget` (fails the test when it is null).
void ClickCentre(QWidget *widget);
// Deletes every top-level window (deleting one window may delete others, its
// dialogs: they are held weakly).
void DeleteTopLevelWindows();

} // namespace TestSupport
