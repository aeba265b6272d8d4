#pragma once
// Hostile input for the window tests: the texts (quotes, SQL, wildcards, a very
// long text, control characters, invalid UTF-8, odd numbers, full-width
// digits), the two ways of getting them into a box (set, pasted) and the
// data-table rows that pair them.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QTest>

class QLineEdit;
class SkinButton;
class UsrText;

namespace TestSupport {

using HostileTextList = QList<QPair<const char *, QString>>;

// The hostile texts, by name. `quotedName` is the word with an apostrophe
// inside it (a test whose fixture has a member "O'Brien" passes another one,
// so that the text is not a stored name).
HostileTextList HostileTexts(const QString &quotedName = QStringLiteral("O'Brien"));

enum class Entry { Set, Paste };

// Puts `text` into the box: set directly, or pasted through the clipboard
// (the paste must deliver the text; line breaks may come out changed).
void Enter(QLineEdit *box, const QString &text, Entry how);
void Enter(UsrText *box, const QString &text, Entry how);

// The data columns "text" (QString) and "how" (int, an Entry).
void AddEntryColumns();

// One row per hostile text and way of entering it, named "<name> (set)" or
// "<name> (pasted)"; `fill(row, name)` adds the remaining columns.
template <typename Fill>
void AddHostileRows(const HostileTextList &texts, Fill fill)
{
    for (const auto &[name, text] : texts) {
        for (Entry how : {Entry::Set, Entry::Paste}) {
            const QByteArray row = QByteArray(name) + (how == Entry::Set ? " (set)" : " (pasted)");
            fill(QTest::newRow(row.constData()) << text << int(how), QByteArray(name));
        }
    }
}

// A left click in the middle of a button that must be there and shown.
void ClickVisible(SkinButton *button);

} // namespace TestSupport
