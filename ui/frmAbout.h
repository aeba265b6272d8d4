#pragma once
// The back office's About box: the program's title and version, an author
// label, a description, a disclaimer, and a button that starts the desktop's
// system-information tool.

#include <QDialog>
#include <QString>
#include <QStringList>

class LayoutTable;
class QLabel;
class QPushButton;

class frmAbout final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(frmAbout)

public:
    explicit frmAbout(QWidget *parent = nullptr);
    ~frmAbout() override;

    static const LayoutTable &Layout();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QLabel *m_lblVersion = nullptr;
    QLabel *m_lblTitle = nullptr;
};

// "版本 " + major.minor.patch of this build.
QString AboutVersionText();

// The system-information tools looked for on the PATH, in order.
QStringList SysInfoCandidates();
// The program to start: the settings key "SysInfoPath" when it is set, else the
// first candidate found on the PATH; "" when there is none.
QString FindSysInfoProgram();
// Starts it; when there is none or it cannot be started, shows
// "此时系统信息不可用" (OK, no icon, titled "Corvan"). True when it started.
bool StartSysInfo();
