// The small window shown while a recipe file is read: "Analyzing “<name>”…" over a busy bar.
#pragma once

#include "TQWindowController.h"

class QProgressBar;
class QLabel;

class AnalyzingTrellisController : public TQWindowController
{
    Q_OBJECT
    Q_PROPERTY(QString displayName READ displayName)
public:
    explicit AnalyzingTrellisController(const QString &displayName);
    QString displayName() const { return m_displayName; }
    QProgressBar *progressBar() const { return m_progressBar; }

protected:
    QWidget *loadWindow() override;
    void windowDidLoad() override;

private:
    QString m_displayName;
    QProgressBar *m_progressBar = nullptr;
    QLabel *m_label = nullptr;
};
