#include "NSAttributedString+TamarackAdditions.h"

#include <QFontDatabase>

namespace TamarackAdditions {

QString fontFamilyForHTML(const QFont &font)
{
    const QString family = font.family();
    if (QFontDatabase::families().contains(family))
        return family;
    if (family.startsWith(QLatin1String(".Lucida Grande")))
        return QStringLiteral("Lucida Grande");
    if (family.startsWith(QLatin1String(".Helvetica Neue")))
        return QStringLiteral("Helvetica Neue");
    // The toolkit here is of the newer generation, whose interface font is Helvetica Neue.
    return QStringLiteral("Helvetica Neue");
}

std::unique_ptr<QTextDocument> initWithHTMLStringFont(const QString &html, const QFont *font)
{
    auto doc = std::make_unique<QTextDocument>();
    if (font) {
        const QString family = fontFamilyForHTML(*font);
        const int size = int(font->pointSizeF() > 0 ? font->pointSizeF() : font->pointSize());
        QFont base(family);
        if (size > 0)
            base.setPointSize(size);
        doc->setDefaultFont(base);
        if (size > 0)
            doc->setDefaultStyleSheet(QStringLiteral("pre, code, tt, kbd, samp { font-size: %1pt; }").arg(size));
    }
    // The text arrives as UTF-8 bytes; QString already holds it decoded.
    doc->setHtml(html);
    return doc;
}

std::unique_ptr<QTextDocument> initWithHTMLString(const QString &html)
{
    return initWithHTMLStringFont(html, nullptr);
}

} // namespace TamarackAdditions
