#include "backoffice/frmAccountDetail.h"

#include "backoffice/ChildFrame.h"
#include "data/engines/SqlDialect.h"
#include "data/session/clsCurrentDb.h"
#include "data/modFunction.h"
#include "ui/Controls.h"
#include "ui/DataGrid.h"
#include "ui/Fonts.h"
#include "ui/Messages.h"
#include "ui/PlatformGui.h"
#include "ui/SkinButton.h"
#include "ui/Twips.h"
#include "ui/WindowPlacement.h"

const LayoutTable &frmAccountDetail::Layout()
{
    static const LayoutTable table{
        {"skinButton1", -1, 0, 0, 1695, 345},
        // Placed by the resizing rule: at 10, 420, the window's size less 20 × 500.
        {"dg", -1, 10, 420, 8305, 4975, ControlPlace::Sizing::ByWindow},
    };
    return table;
}

frmAccountDetail::frmAccountDetail(const QString &card, QWidget *parent) : QWidget(parent), m_card(card)
{
    setObjectName(QStringLiteral("frmAccountDetail"));
    setWindowTitle(QStringLiteral("账目记录"));
    resize(TwipsSize(8325, 5475));

    m_print = NewSkinButton(this, Layout()("skinButton1"), QStringLiteral("打印明细"));
    m_grid = new DataGrid(this);
    // The ledger is only ever added to.
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Place(m_grid, Layout()("dg"));
    applyResizeRules();

    connect(m_print, &SkinButton::Click, this, &frmAccountDetail::onPrint);

    RunGuarded([this] {
        // In posting order, as the statements list them.
        m_records = CurrentDb().OpenRecordset(QStringLiteral(R"(SELECT %1 FROM "tblAccount" WHERE "CardID" = ? ORDER BY )")
                                                      .arg(Sql::LedgerColumns())
                                                  + Sql::LedgerOrder(CurrentDb().engine()),
                                              {m_card});
        m_grid->setRecordset(m_records);
    });
}

frmAccountDetail::~frmAccountDetail() = default;

QString frmAccountDetail::cardNumber() const
{
    return m_card;
}

RecordsetPtr frmAccountDetail::recordset() const
{
    return m_records;
}

void frmAccountDetail::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_fitted)
        return;
    m_fitted = true;
    // The fit adds the title suffix to "账目记录"; the card follows it.
    FitChildToFrame(this);
    // The title is read back from the outer frame, so this has to follow the fit. Running it twice
    // would append the card twice; m_fitted prevents that.
    setWindowTitle(HostFrame(this)->windowTitle() + QStringLiteral("显示卡号为:") + m_card + QStringLiteral("的账目明细"));
    // The constructor measured the window before it was hosted; now its outer size includes the
    // sub-window's frame, so the grid is sized again.
    applyResizeRules();
    FitColumnsToContents(m_grid);
}

void frmAccountDetail::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    applyResizeRules();
}

void frmAccountDetail::applyResizeRules()
{
    // Measured on the window's own area, inside its frame and caption: the
    // frame's size would put the grid's last rows and its scroll bar under
    // the frame's edge.
    const QSize inner(int(PixelsToTwips(width())), int(PixelsToTwips(height())));
    const int gridWidth = inner.width() - 20;
    const int gridHeight = inner.height() - 500;
    // A size that cannot be (a minimised window) is skipped.
    if (gridWidth < 0 || gridHeight < 0)
        return;
    m_grid->setGeometry(TwipsRect(10, 420, gridWidth, gridHeight));
}

void frmAccountDetail::onPrint()
{
    RunGuarded([this] {
        // This hands over the recordset opened by the constructor; no new query is started here.
        if (m_records)
            ExportAndReport(*m_records, ExportOptions{{}, this});
    });
}
