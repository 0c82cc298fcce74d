#include "LoadingTrellisSheetController.h"

#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

LoadingTrellisSheetController::LoadingTrellisSheetController()
{
    setObjectName(QStringLiteral("LoadingTrellisSheet"));
}

QWidget *LoadingTrellisSheetController::loadWindow()
{
    auto *dialog = new QDialog;
    dialog->setObjectName(QStringLiteral("LoadingTrellisSheet"));
    dialog->setWindowTitle(tr("Loading"));
    auto *layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(24, 20, 24, 20);
    m_labelTemplate = tr("Loading “%1”…");
    m_loadingLabel = new QLabel(m_labelTemplate, dialog);
    m_loadingLabel->setTextFormat(Qt::PlainText);
    m_progressIndicator = new QProgressBar(dialog);
    m_progressIndicator->setTextVisible(false);
    m_progressIndicator->setMinimumWidth(260);
    layout->addWidget(m_loadingLabel);
    layout->addWidget(m_progressIndicator);
    return dialog;
}

void LoadingTrellisSheetController::windowDidLoad()
{
    TQWindowController::windowDidLoad();
    updateLoadingLabel();
    m_progressIndicator->setRange(0, 0); // animating
}

void LoadingTrellisSheetController::setTrellisDisplayName(const QString &name)
{
    m_trellisDisplayName = name;
    updateLoadingLabel();
}

void LoadingTrellisSheetController::updateLoadingLabel()
{
    if (!m_loadingLabel || m_trellisDisplayName.isEmpty() || !m_labelTemplate.contains(QLatin1String("%1")))
        return;
    m_loadingLabel->setText(m_labelTemplate.arg(m_trellisDisplayName));
}
