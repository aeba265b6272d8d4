#pragma once
// The card picker of the counter deposit and the card-password change windows:
// a card-number box Text1 (required) whose every change filters the list DG of
// all card numbers, and a double-click on the list that opens the member record
// of the chosen card. The helper creates its label, Text1 and DG as children of
// the window, in that order, at the places of the window's layout table
// ("lblCardNumber", "Text1", "DG").
//
// The list is read-only and fetched page by page (CardListModel): every
// keystroke runs a new query, but only the first page of its rows is read until
// the operator scrolls.

#include "data/engines/DatabaseEngine.h"

#include <QModelIndex>
#include <QObject>
#include <QString>
#include <QVariantList>

class CardListModel;
class LayoutTable;
class QLabel;
class QLineEdit;
class QTableView;
class QWidget;

class CardPicker final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CardPicker)

public:
    enum class DoubleClick {
        OpenMember,            // the deposit window: the box is left alone
        FillTextThenOpenMember // the password window: the card goes into the box first
    };

    // The picker query for a text of the box: every card number when the text is
    // blank, else the card numbers that contain the text, as typed, literally
    // (the engine's page query of the text, DatabaseEngine::memberCardPage).
    static SqlCondition FilterQuery(const QString &text);

    CardPicker(QWidget *window, DoubleClick mode, const LayoutTable &layout);
    ~CardPicker() override;

    QLineEdit *text() const;
    QTableView *grid() const;
    CardListModel *list() const;
    QString cardNumber() const;       // the text of Text1

    // The window's loading: every card number, listed from the first one.
    void Load();
    // Runs the picker query and shows its rows from the first one.
    void ListViewLoadData();
    // The window closes: the list's rows are released.
    void Close();

private:
    void onTextChanged(const QString &text);
    void onDoubleClick(const QModelIndex &index);
    // SelectedMemberID := ID of `card` ("" when no member has it).
    static void SelectMember(const QString &card);

    DoubleClick m_mode;
    QLabel *m_label = nullptr;
    QLineEdit *m_text = nullptr;
    QTableView *m_grid = nullptr;
    CardListModel *m_list = nullptr;
    SqlCondition m_query;
};
