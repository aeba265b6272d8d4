#pragma once
// Statement panel: four statements of the logged-in card (this session, this
// month, a named month, all). Each runs the sequence; its end exports the
// rows to a spreadsheet or says that there are none. The panel stays open.

#include "ledger/Statements.h"
#include "terminal/TransactionPanel.h"

class SkinButton;
class UsrText;

class StatementsPanel final : public TransactionPanel
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(StatementsPanel)

public:
    explicit StatementsPanel(QWidget *parent = nullptr);
    ~StatementsPanel() override;

    static const LayoutTable &Layout();

    // Starts the progress sequence for the statement chosen last.
    void printS();

protected:
    void performOperation() override;

private:
    void request(StatementKind kind);
    void onNamedMonth();

    SkinButton *m_skinButton2 = nullptr;
    SkinButton *m_skinButton1 = nullptr;
    SkinButton *m_skinButton3 = nullptr;
    UsrText *m_UsrM = nullptr;
    SkinButton *m_skinButton4 = nullptr;
    StatementQuery m_query;    // the statement of the sequence that runs (or ran last)
    StatementQuery m_pending;  // chosen by the button just pressed
};
