#include "AnalyzingTrellisController.h"

#include <QDialog>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

AnalyzingTrellisController::AnalyzingTrellisController(const QString &displayName) : m_displayName(displayName)
{
    setObjectName(QStringLiteral("AnalyzingTrellis"));
}

QWidget *AnalyzingTrellisController::loadWindow()
{
    auto *dialog = new QDialog;
    dialog->setObjectName(QStringLiteral("AnalyzingTrellis"));
    dialog->setWindowTitle(tr("Tamarack Trellis Launcher"));
    auto *layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(24, 20, 24, 20);
    m_label = new QLabel(tr("Analyzing “%1”…"), dialog);
    m_label->setTextFormat(Qt::PlainText);
    m_progressBar = new QProgressBar(dialog);
    m_progressBar->setTextVisible(false);
    m_progressBar->setMinimumWidth(280);
    layout->addWidget(m_label);
    layout->addWidget(m_progressBar);
    return dialog;
}

void AnalyzingTrellisController::windowDidLoad()
{
    TQWindowController::windowDidLoad();
    m_label->setText(m_label->text().arg(m_displayName));
    m_progressBar->setRange(0, 0);
    QPalette palette = window()->palette();
    palette.setColor(QPalette::Window, Qt::white);
    window()->setPalette(palette);
    window()->setAutoFillBackground(true);
}
