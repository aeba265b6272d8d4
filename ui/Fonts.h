#pragma once
// The Windows font names of the designs, mapped to families installed here
// (fonts-noto-cjk, fonts-arphic-ukai) in this one place.

#include <QFont>
#include <QString>

// "宋体" → a Song/Ming face, "楷体"/regular script → a Kai face, "Verdana" and
// "Tahoma" → a sans face; unknown names are passed through.
QString MapFontFamily(const QString &windowsName);
QFont MakeFont(const QString &windowsName, double pointSize, bool bold = false);
QFont SongFont(double pointSize = 9, bool bold = false);
QFont KaiFont(double pointSize, bool bold = false);
