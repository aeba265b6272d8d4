#pragma once
// Message boxes, the required-input check and the caption suffix.

#include "data/keys/OperatorGate.h"

#include <QString>
#include <functional>

class QWidget;
class DbError;

// Message styles (button set + icon) and answers.
inline constexpr int kMsgOkOnly = 0;        // OK, no icon
inline constexpr int kMsgInfo = 64;         // OK, information icon
inline constexpr int kMsgOkCancelQuestion = 33;
inline constexpr int kMsgYesNoQuestion = 36;
inline constexpr int kAnswerOk = 1;
inline constexpr int kAnswerCancel = 2;
inline constexpr int kAnswerYes = 6;
inline constexpr int kAnswerNo = 7;

// The application's title ("Corvan"), used by the input box's refusal and the
// About box.
inline constexpr const char *kApplicationTitle = "Corvan";

// "VemoraATM演示程序-" followed by GetAppTitle().
QString MessageTitle();

// A modal message box with the message title; returns the button number.
int ShowMessage(const QString &text, int style = kMsgInfo);
// The same with another title (confirmations titled GetAppTitle() alone, the
// input box's and the About box's boxes titled kApplicationTitle).
int ShowMessageBox(const QString &text, int style, const QString &title);

// Every box goes through one presenter. Production shows a QMessageBox; tests
// install a recorder. An empty function restores the QMessageBox presenter.
using MessagePresenter = std::function<int(const QString &text, int style, const QString &title)>;
void SetMessagePresenter(MessagePresenter presenter);

// Walks every UsrText and plain QLineEdit/QPlainTextEdit/QTextEdit of `window`
// (inside frames and picture boxes too) in child order; the first whose dynamic
// property "Tag" is exactly "1" and whose text is exactly empty gets
// "必填项,不允许为空!" and the focus, and the result is false.
bool CheckRequiredFields(QWidget *window);

// Appends "-" + GetAppTitle() once to the caption of every open top-level window
// and back-office child window that does not contain the suffix yet.
void AppendTitleToCaptions();

// True when the logged-in operator passes `gate`; otherwise shows the gate's
// refusal (information icon) and returns false.
bool PassGate(BackOfficeGate gate);

// What a failed database operation is reported with, once, before the reason.
inline constexpr const char16_t *kDatabaseFailurePrefix = u"数据库操作失败,本次操作未完成:";
// The text of the one box for a database error: the prefix, a line break and
// the error's message (its cause explained, the engine's text in brackets);
// a ledger sum beyond the money range is its own message, without the prefix.
QString DatabaseErrorText(const DbError &error);
// Reports a database error that reached a handler: one clear message box.
void ReportDatabaseError(const DbError &error);
// Runs `work`; a DbError thrown inside is reported with ReportDatabaseError, a
// PasswordError in one box of its own, any other MessageError with its message
// alone, and swallowed. Returns false when an error was reported.
bool RunGuarded(const std::function<void()> &work);

// While a write waits for another session's lock (data/session/DatabaseWait.h), the wait
// cursor shows and the windows keep painting; installed once at start.
void InstallDatabaseWaitFeedback();
