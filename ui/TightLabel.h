#pragma once
// A label for multi-line plain text laid out with the line pitch of the
// classic 9-point Song face (the font's pixel size: that face's ascent and
// descent make up its em, with no leading) instead of the larger leading of the
// CJK faces installed here, so that texts written for a label of a given
// height fit into it (the About disclaimer's seven lines into its 87 pixels). Word wrap (at word boundaries, else anywhere)
// follows QLabel::wordWrap(); "\r\n" and "\n" both end a line; text() stays the
// text as set.

#include <QLabel>

class TightLabel final : public QLabel
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TightLabel)

public:
    explicit TightLabel(QWidget *parent = nullptr);
    explicit TightLabel(const QString &text, QWidget *parent = nullptr);
    ~TightLabel() override;

    int linePitch() const;
    // Lines the text takes at the label's width.
    int lineCount() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int layOut(QPainter *painter) const;
};
