#include "ui/ApplicationLook.h"

#include "ui/Fonts.h"
#include "ui/ToolkitTranslations.h"

#include <QApplication>
#include <QPalette>
#include <QStyleFactory>

void SetUpApplicationLook()
{
    InstallToolkitTranslations();
    if (QStyle *fusion = QStyleFactory::create(QStringLiteral("Fusion")))
        QApplication::setStyle(fusion);
    // The classic button face the skinned buttons were drawn for.
    QPalette palette = QApplication::palette();
    palette.setColor(QPalette::Button, QColor(236, 233, 216));
    palette.setColor(QPalette::Window, QColor(236, 233, 216));
    QApplication::setPalette(palette);
    QApplication::setFont(SongFont(9));
}
