#include "backoffice/CardPicker.h"

#include "backoffice/BackOffice.h"
#include "data/SessionState.h"
#include "data/SqlDialect.h"
#include "data/clsCurrentDb.h"
#include "data/modFunction.h"
#include "ui/DataGrid.h"
#include "ui/Fonts.h"
#include "ui/Twips.h"
#include "ui/modFunction.h"

#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>

namespace {
const QString kCardColumn = QStringLiteral("卡号");
}

CardPicker::Query CardPicker::FilterQuery(const QString &text)
{
    if (text.trimmed().isEmpty())
        return {QStringLiteral(R"(SELECT "卡号" FROM "tblMember")"), {}};
    return {QStringLiteral(R"(SELECT "卡号" FROM "tblMember" WHERE )") + Sql::ContainsCondition(kCardColumn),
            {Sql::ContainsPattern(text)}};
}

CardPicker::CardPicker(QWidget *window, DoubleClick mode, const QRect &textTwips, const QRect &gridTwips)
    : QObject(window), m_mode(mode)
{
    m_label = new QLabel(QStringLiteral("输入银行卡号"), window);
    m_label->setObjectName(QStringLiteral("lblCardNumber"));
    // Left of the box, on its line.
    PlaceTwips(m_label, qMax(0, textTwips.x() - 1320), textTwips.y(), 1200, textTwips.height());
    m_label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    m_text = new QLineEdit(window);
    m_text->setObjectName(QStringLiteral("Text1"));
    m_text->setProperty("Tag", QStringLiteral("1"));
    m_text->setFont(SongFont(9));
    PlaceTwips(m_text, textTwips.x(), textTwips.y(), textTwips.width(), textTwips.height());

    m_grid = new DataGrid(window);
    m_grid->setObjectName(QStringLiteral("DG"));
    PlaceTwips(m_grid, gridTwips.x(), gridTwips.y(), gridTwips.width(), gridTwips.height());
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->horizontalHeader()->setStretchLastSection(true);

    connect(m_text, &QLineEdit::textChanged, this, &CardPicker::onTextChanged);
    connect(m_grid, &DataGrid::DblClick, this, &CardPicker::onDoubleClick);
    connect(m_grid, &DataGrid::BeforeColEdit, this, &CardPicker::onBeforeColEdit);
}

CardPicker::~CardPicker() = default;

QLineEdit *CardPicker::text() const
{
    return m_text;
}

DataGrid *CardPicker::grid() const
{
    return m_grid;
}

QString CardPicker::cardNumber() const
{
    return m_text->text();
}

const CardPicker::Query &CardPicker::pickerQuery() const
{
    return m_query;
}

void CardPicker::Load()
{
    m_query = FilterQuery(QString());
    ListViewLoadData();
}

void CardPicker::ListViewLoadData()
{
    RecordsetPtr records = CurrentDb().OpenRecordset(m_query.sql, m_query.values);
    RecordsetPtr previous = std::exchange(m_records, records);
    m_grid->setRecordset(m_records);
    if (previous && previous != m_records)
        previous->Close();
}

void CardPicker::Close()
{
    if (!m_records)
        return;
    m_grid->setRecordset(nullptr);
    if (m_records->isOpen())
        m_records->Close();
    m_records.reset();
}

void CardPicker::onTextChanged(const QString &text)
{
    m_query = FilterQuery(text);
    RunGuarded([this] { ListViewLoadData(); });
}

void CardPicker::SelectMember(const QString &card)
{
    SelectedMemberID =
        ResultText(LookupField(QStringLiteral("tblMember"), QStringLiteral("ID"), {{kCardColumn, card}}));
}

void CardPicker::onDoubleClick()
{
    const QString chosen = m_grid->currentText(0);
    if (m_mode == DoubleClick::FillTextThenOpenMember)
        m_text->setText(chosen);
    if (chosen.isEmpty())
        return;
    RunGuarded([&chosen] {
        SelectMember(chosen);
        OpenMemberWindow();
    });
}

void CardPicker::onBeforeColEdit(int)
{
    const QString chosen = m_grid->currentText(0);
    if (chosen.isEmpty())
        return;
    RunGuarded([&chosen] { SelectMember(chosen); });
}
