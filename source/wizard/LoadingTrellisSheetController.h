// The sheet shown on the install wizard while a recipe file is being prepared: "Loading
// “<name>”…" over a busy indicator.
#pragma once

#include "TQWindowController.h"

#include <QDialog>
#include <QPointer>

class QLabel;
class QProgressBar;

class LoadingTrellisSheetController : public TQWindowController
{
    Q_OBJECT
public:
    LoadingTrellisSheetController();

    QString trellisDisplayName() const { return m_trellisDisplayName; }
    // Copies the name and refreshes the label.
    void setTrellisDisplayName(const QString &name);
    // The label's text with its first "%1" replaced by the display name (when there is one).
    void updateLoadingLabel();

    QDialog *dialog() { return qobject_cast<QDialog *>(window()); }

protected:
    QWidget *loadWindow() override;
    void windowDidLoad() override;

private:
    QPointer<QLabel> m_loadingLabel;
    QPointer<QProgressBar> m_progressIndicator;
    QString m_trellisDisplayName;
    QString m_labelTemplate;
};
