// The text view of an application's description. The description comes from the catalog (and
// from recipes of any origin): it loads nothing (no images, no style sheets, local or remote)
// and opens no link itself; the page decides what a click on a link does.
#pragma once

#include <QTextBrowser>

class DescriptionTextView : public QTextBrowser
{
    Q_OBJECT
public:
    explicit DescriptionTextView(QWidget *parent = nullptr) : QTextBrowser(parent)
    {
        setOpenLinks(false);
        setOpenExternalLinks(false);
    }

    QVariant loadResource(int, const QUrl &) override { return QVariant(); }
};
