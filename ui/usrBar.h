#pragma once
// The record toolbar: six style-9 buttons (新增 编辑 删除 保存 取消 关闭) that
// keep a window's editing state and ask it to do the data work. Every event is
// raised before the toolbar changes its state.

#include <QWidget>

class LayoutTable;
class SkinButton;

class usrBar : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(int EditState READ CurrentSate)
    Q_PROPERTY(bool SaveConfirmed READ SaveConfirmed)
    Q_PROPERTY(bool AddNewLocked READ AddNewLocked)

public:
    explicit usrBar(QWidget *parent = nullptr);
    ~usrBar() override;

    static const LayoutTable &Layout();

    // Asks "您确定要删除 " + name + " 的信息?" (Yes/No); "" returns true at once.
    bool DelInfo(const QString &name);
    void SaveStatic(bool saved);
    int CurrentSate() const;     // 0 browsing, 1 adding, 2 editing
    void AddNewEnable();
    bool SaveConfirmed() const;
    bool AddNewLocked() const;

    SkinButton *button(const QString &objectName) const;

Q_SIGNALS:
    void AddNew();
    void Cancel();
    void DelData();
    void Edit();
    void Save();
    void CloseForm();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void onAddNew();
    void onEdit();
    void onCancel();
    void onSave();
    void onDelData();
    void onClose();
    void setBrowsing();
    void setEditing(int state);

    struct Private;
    Private *d;
};
