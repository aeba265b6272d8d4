#include "backoffice/CardPicker.h"

#include "backoffice/BackOffice.h"
#include "backoffice/CardListModel.h"
#include "data/session/SessionState.h"
#include "data/session/clsCurrentDb.h"
#include "data/modFunction.h"
#include "ui/Controls.h"
#include "ui/Messages.h"

#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>

namespace {
const QString kCardColumn = QStringLiteral("卡号");
}

SqlCondition CardPicker::FilterQuery(const QString &text)
{
    // Text made of blanks only counts as empty, but any other text goes on untrimmed: " 12" is
    // searched with its leading blank.
    return CurrentDb().engine().memberCardPage(text.trimmed().isEmpty() ? QString() : text);
}

CardPicker::CardPicker(QWidget *window, DoubleClick mode, const LayoutTable &layout)
    : QObject(window), m_mode(mode)
{
    // The label stands left of the box, on its line.
    m_label = NewLabel(window, layout("lblCardNumber"), QStringLiteral("输入银行卡号"));
    m_label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    m_text = new QLineEdit(window);
    MarkRequired(m_text);
    m_text->setFont(SongFont(9));
    Place(m_text, layout("Text1"));

    m_grid = new QTableView(window);
    Place(m_grid, layout("DG"));
    // Tab leaves the list for the next control instead of walking its rows.
    m_grid->setTabKeyNavigation(false);
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->verticalHeader()->setDefaultSectionSize(m_grid->fontMetrics().height() + 6);
    m_grid->horizontalHeader()->setStretchLastSection(true);
    m_list = new CardListModel(this);
    m_grid->setModel(m_list);

    connect(m_text, &QLineEdit::textChanged, this, &CardPicker::onTextChanged);
    connect(m_grid, &QAbstractItemView::doubleClicked, this, &CardPicker::onDoubleClick);
}

CardPicker::~CardPicker() = default;

QLineEdit *CardPicker::text() const
{
    return m_text;
}

QTableView *CardPicker::grid() const
{
    return m_grid;
}

CardListModel *CardPicker::list() const
{
    return m_list;
}

QString CardPicker::cardNumber() const
{
    return m_text->text();
}

void CardPicker::Load()
{
    // The box is not consulted, so the list starts unfiltered even when Text1 holds text. An error
    // here goes on to the caller, unlike one in onTextChanged().
    m_query = FilterQuery(QString());
    ListViewLoadData();
}

void CardPicker::ListViewLoadData()
{
    m_list->load(m_query.sql, m_query.values);
    m_grid->scrollToTop();
    if (m_list->rowCount() > 0)
        m_grid->setCurrentIndex(m_list->index(0, 0));
}

void CardPicker::Close()
{
    m_list->clear();
}

void CardPicker::onTextChanged(const QString &text)
{
    m_query = FilterQuery(text);
    // A failed load must not throw out of the slot. The list then keeps its earlier rows, though
    // m_query already holds the new query.
    RunGuarded([this] { ListViewLoadData(); });
}

void CardPicker::SelectMember(const QString &card)
{
    SelectedMemberID =
        ResultText(LookupField(QStringLiteral("tblMember"), QStringLiteral("ID"), {{kCardColumn, card}}));
}

void CardPicker::onDoubleClick(const QModelIndex &index)
{
    // The card is read before the box is touched: setText() fires textChanged, which reloads the
    // list, and the same row may then hold another card or be gone.
    const QString chosen = m_list->cardAt(index.row());
    if (m_mode == DoubleClick::FillTextThenOpenMember)
        m_text->setText(chosen);
    if (chosen.isEmpty())
        return;
    // The ID is stored before the window opens; if the lookup throws, the member window is not
    // opened.
    RunGuarded([&chosen] {
        SelectMember(chosen);
        OpenMemberWindow();
    });
}
