// The summary page of the install wizard's last step (a caption naming the application, one row
// per sentence about the install, the installation notes) and the step indicators of the
// installer and bottle steps.
//
// The wizard makes one for its window, puts page() in its summary step and calls the update
// operations where the install model reports changes. Main thread only.
#pragma once

#include "InstallSummaryText.h"
#include "TQViewController.h"

#include <QIcon>
#include <QObject>
#include <QPointer>

class InstallStepHost;
class InstallerSourcesStep;
class QLabel;
class QTextBrowser;
class TQRatioTextField;
class TQStackView;

// One summary row: a small image beside a sentence.
class InstallSummaryDetailViewController : public TQViewController
{
    Q_OBJECT
public:
    explicit InstallSummaryDetailViewController(QObject *parent = nullptr);
    QIcon image() const { return m_image; }
    void setImage(const QIcon &image);
    QString text() const { return m_text; }
    void setText(const QString &text);

protected:
    QWidget *loadView() override;

private:
    QIcon m_image;
    QString m_text;
    QPointer<QLabel> m_imageView;
    QPointer<TQRatioTextField> m_textField;
};

class InstallSummaryStep : public QObject
{
    Q_OBJECT
public:
    // `sources` drops an installer path that no longer exists.
    InstallSummaryStep(InstallStepHost *host, InstallerSourcesStep *sources, QObject *parent = nullptr);
    ~InstallSummaryStep() override;

    QWidget *page();
    TQStackView *summaryDetailContainer() const { return m_container; }
    QList<InstallSummaryDetailViewController *> summaryDetailViewControllers() const { return m_rows; }
    QLabel *captionField() const { return m_caption; }
    QTextBrowser *installationNotesTextView() const { return m_notesView; }

    void updateSummaryDetails();
    QString installerSourceSummary();
    void getBottleSummaryTextImage(QString *text, QIcon *image) const;
    QString dependenciesSummary() const;
    // The caption as HTML: "Tamarack is ready to install" and the application's name in bold.
    QString readyToInstallAppNameCaption() const;
    void updateCaption();
    void updateSelectInstallerLabel();
    void updateSelectInstallerDoneIndicator();
    void updateSelectBottleDoneIndicator();
    void updateInstallationNotes();
    QString installationNotes() const { return m_installationNotes; }

    static QIcon imageFor(InstallSummaryText::BottleImage image);

private:
    InstallSummaryText::BottleFacts bottleFacts() const;

    InstallStepHost *m_host;
    QPointer<InstallerSourcesStep> m_sources;
    QPointer<QWidget> m_page;
    QLabel *m_caption = nullptr;
    TQStackView *m_container = nullptr;
    QTextBrowser *m_notesView = nullptr;
    QList<InstallSummaryDetailViewController *> m_rows;
    QString m_lastLogged;
    QString m_installationNotes; // plain text of the notes shown
};
