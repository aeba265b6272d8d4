#pragma once
// The operator login: name and password against tblUser, ten attempts per
// opening (the tenth failure ends the program); success records the operator
// session, remembers the name and opens the back office; 取消 returns to the
// start screen.

#include <QDialog>
#include <QPoint>
#include <QSize>

class LayoutTable;
class QLabel;
class QLineEdit;
class SkinButton;
class UsrText;

class frmLogin final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(frmLogin)

public:
    explicit frmLogin(QWidget *parent = nullptr);
    ~frmLogin() override;

    static const LayoutTable &Layout();

    // The opening steps: remembered name, topmost, caption suffix, placement,
    // database location (the prompt comes now when there is no database), the
    // name into its box with an empty password.
    void Open();

    int failedAttempts() const;

public Q_SLOTS:
    void reject() override;   // Escape does nothing; there is 取消

protected:
    void changeEvent(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void onLogin();
    void onCancel();
    void focusStart();
    void focusPassword();

    QLabel *m_imgKey = nullptr;
    UsrText *m_txtUser = nullptr;
    QLineEdit *m_txtPws = nullptr;
    SkinButton *m_skbOK = nullptr;
    SkinButton *m_skbCancel = nullptr;
    int m_failed = 0;
    bool m_succeeded = false;
    bool m_closed = false;
    // The failure message of a login is up; the dialog lost the activation to
    // it, and getting it back leaves the focus where the failure step put it.
    bool m_showingFailure = false;
    bool m_lostToFailure = false;
    QString m_loggedName;
};

// Where the dialog stands, in twips: centred across, a quarter of the free
// height down, each rounded to a whole twip (halves to even).
QPoint LoginPlacementTwips(const QSize &screenTwips, const QSize &dialogTwips);

// Opens a new login dialog and returns it (it deletes itself when closed).
frmLogin *OpenOperatorLogin();
// The form app/main.cpp registers with RegisterOperatorLogin.
void ShowNewOperatorLogin();
