// Rich text made from HTML (installation notes and similar texts). Main thread.
#pragma once

#include <QFont>
#include <QString>
#include <QTextDocument>

#include <memory>

namespace TamarackAdditions {

// The document of the HTML (read as UTF-8 text). With a font, the document's standard font
// family is fontFamilyForHTML(font) and both its default size and its fixed-pitch size are the
// font's point size truncated to a whole number.
std::unique_ptr<QTextDocument> initWithHTMLStringFont(const QString &html, const QFont *font);
std::unique_ptr<QTextDocument> initWithHTMLString(const QString &html);

// The family the HTML text uses for a font: its own family when installed; otherwise a
// private system family ".Lucida Grande…" or ".Helvetica Neue…" becomes its public name, and
// any other missing family becomes "Helvetica Neue".
QString fontFamilyForHTML(const QFont &font);

} // namespace TamarackAdditions
