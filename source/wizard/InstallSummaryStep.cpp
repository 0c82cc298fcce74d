#include "InstallSummaryStep.h"

#include "WizardText.h"

#include "InstallStepHost.h"
#include "InstallerSourcesStep.h"
#include "NSAttributedString+TamarackAdditions.h"
#include "NSFileManager+TamarackAdditions.h"
#include "TQLog.h"
#include "TQRatioTextField.h"
#include "TQStackView.h"
#include "WizardImages.h"
#include "thread/MainThread.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QTabBar>
#include <QTextBrowser>
#include <QTextDocument>
#include <QVBoxLayout>

using WizardText::L;

// ---------------------------------------------------------------- a row

InstallSummaryDetailViewController::InstallSummaryDetailViewController(QObject *parent) : TQViewController(parent) {}

QWidget *InstallSummaryDetailViewController::loadView()
{
    auto *view = new QWidget;
    view->setObjectName(QStringLiteral("InstallSummaryDetailView"));
    auto *layout = new QHBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    m_imageView = new QLabel(view);
    m_imageView->setFixedSize(16, 16);
    m_textField = new TQRatioTextField(view);
    m_textField->setMaxAspectRatio(12);
    m_textField->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    layout->addWidget(m_imageView, 0, Qt::AlignTop);
    layout->addWidget(m_textField, 1);
    setImage(m_image);
    setText(m_text);
    return view;
}

void InstallSummaryDetailViewController::setImage(const QIcon &image)
{
    m_image = image;
    if (m_imageView)
        m_imageView->setPixmap(image.isNull() ? QPixmap() : image.pixmap(16, 16));
}

void InstallSummaryDetailViewController::setText(const QString &text)
{
    m_text = text;
    if (m_textField)
        m_textField->setText(text);
}

// ---------------------------------------------------------------- the page

InstallSummaryStep::InstallSummaryStep(InstallStepHost *host, InstallerSourcesStep *sources, QObject *parent)
    : QObject(parent), m_host(host), m_sources(sources)
{
}

InstallSummaryStep::~InstallSummaryStep() = default;

QWidget *InstallSummaryStep::page()
{
    if (m_page)
        return m_page;
    m_page = new QWidget;
    m_page->setObjectName(QStringLiteral("summaryView"));
    auto *layout = new QVBoxLayout(m_page);
    m_caption = new QLabel(m_page);
    m_caption->setObjectName(QStringLiteral("readyToInstallAppNameCaption"));
    m_caption->setTextFormat(Qt::RichText);
    m_caption->setAlignment(Qt::AlignHCenter);
    m_caption->setWordWrap(true);
    layout->addWidget(m_caption);
    m_container = new TQStackView(m_page);
    m_container->setObjectName(QStringLiteral("summaryDetailContainer"));
    m_container->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum); // the notes take the room left
    layout->addWidget(m_container);
    m_notesView = new QTextBrowser(m_page);
    m_notesView->setObjectName(QStringLiteral("installationNotesTextView"));
    m_notesView->setOpenLinks(false);
    m_notesView->setFrameShape(QFrame::NoFrame);
    layout->addWidget(m_notesView, 1);
    updateCaption();
    for (InstallSummaryDetailViewController *row : std::as_const(m_rows))
        m_container->addArrangedSubview(row->view());
    return m_page;
}

QString InstallSummaryStep::readyToInstallAppNameCaption() const
{
    const QString token = QStringLiteral("$APPNAME$");
    const QString templ = L("Tamarack is ready to install $APPNAME$").trimmed();
    const QString base = QStringLiteral("<p align=\"center\" style=\"font-size: 24pt; margin-bottom: 20px;\">%1</p>");
    const int at = int(templ.indexOf(token));
    if (at < 0) {
        TQLog("Ready-to-install caption template string is missing the substitution token $APPNAME$: %s\n",
              qPrintable(templ));
        return base.arg(templ.toHtmlEscaped());
    }
    const QString before = templ.left(at), after = templ.mid(at + token.size());
    QString name = m_host->softwarePackage().toHtmlEscaped();
    if (at > 0)
        name.prepend(QStringLiteral("<br>"));
    if (!after.isEmpty())
        name.append(QStringLiteral("<br>"));
    return base.arg(before.toHtmlEscaped() + QStringLiteral("<span style=\"font-size: 28pt; font-weight: bold;\">") +
                    name + QStringLiteral("</span>") + after.toHtmlEscaped());
}

void InstallSummaryStep::updateCaption()
{
    if (m_caption)
        m_caption->setText(readyToInstallAppNameCaption());
}

// ---------------------------------------------------------------- sentences

QString InstallSummaryStep::installerSourceSummary()
{
    InstallSummaryText::SourceFacts facts;
    facts.isVirtual = m_host->packageIsVirtual();
    facts.analyzed = m_host->targetBottleAnalyzed();
    facts.installerCount = facts.analyzed ? int(m_host->targetBottleInstallers().size()) : 0;
    facts.installWithSteam = m_host->installWithSteam();
    facts.installerSource = m_host->installerSource();
    // A path that no longer exists has no display string.
    if (!facts.installerSource.isEmpty() && QFileInfo::exists(facts.installerSource))
        facts.installerSourceDisplayString = TamarackAdditions::tq_fileManager().getDisplayStringForPath(facts.installerSource);
    facts.installerDownloadSource = m_host->installerDownloadSource();
    bool vanished = false;
    const QString sentence = InstallSummaryText::installerSourceSummary(facts, &vanished);
    if (vanished && m_sources)
        m_sources->delRemovableVolume(facts.installerSource);
    return sentence;
}

InstallSummaryText::BottleFacts InstallSummaryStep::bottleFacts() const
{
    InstallSummaryText::BottleFacts facts;
    facts.bottleName = m_host->bottleName();
    facts.collides = m_host->newBottleCollidesWithExistingBottle() || m_host->newBottleNameRefused();
    if (facts.collides)
        facts.bottleName = m_host->newBottleNameShown();
    facts.creatingNewBottle = m_host->creatingNewBottle();
    if (facts.creatingNewBottle && !facts.collides)
        facts.templateDisplayName = m_host->displayNameForTemplate(m_host->templateForNewBottle());
    facts.compatible = m_host->bottleIsCompatibleWithPackage();
    return facts;
}

void InstallSummaryStep::getBottleSummaryTextImage(QString *text, QIcon *image) const
{
    const InstallSummaryText::BottleFacts facts = bottleFacts();
    if (text)
        *text = InstallSummaryText::bottleSummaryText(facts);
    if (image)
        *image = imageFor(InstallSummaryText::bottleSummaryImage(facts));
}

QString InstallSummaryStep::dependenciesSummary() const
{
    return InstallSummaryText::dependenciesSummary(m_host->packageIsVirtual(), m_host->canInstall(),
                                                   m_host->hasDependencies());
}

QIcon InstallSummaryStep::imageFor(InstallSummaryText::BottleImage image)
{
    switch (image) {
    case InstallSummaryText::BottleImage::Caution:
        return WizardImages::caution();
    case InstallSummaryText::BottleImage::Stop:
        return WizardImages::stop();
    default:
        return WizardImages::named(QStringLiteral("InstallSummaryItemCheckmark"));
    }
}

// ---------------------------------------------------------------- rows

void InstallSummaryStep::updateSummaryDetails()
{
    TQ_ASSERT_MAIN_THREAD();
    InstallSummaryText::RowFacts facts;
    facts.hasProfile = m_host->hasPackage();
    if (const QString locale = m_host->installerLocale(); !locale.isEmpty())
        facts.installerLocaleName = InstallSummaryText::localeDisplayName(locale);
    facts.sourceSentence = installerSourceSummary();
    const InstallSummaryText::BottleFacts bottle = bottleFacts();
    facts.bottleSentence = InstallSummaryText::bottleSummaryText(bottle);
    facts.bottleImage = InstallSummaryText::bottleSummaryImage(bottle);
    facts.dependenciesSentence = dependenciesSummary();
    facts.analyzed = m_host->targetBottleAnalyzed();
    const auto constants = m_host->dependencyConstants();
    const auto name = [this](const QString &id) { return m_host->nameForProfileWithAppID(id); };
    const QVariantMap reasons = m_host->targetBottleReasons();
    if (facts.analyzed)
        facts.addedItems = InstallSummaryText::manuallyAddedItems(reasons, m_host->targetBottleInstallers(), constants, name);
    facts.excludedItems = InstallSummaryText::manuallyExcludedItems(m_host->dependencyOverrides(), reasons, constants, name);
    const QList<InstallSummaryText::Row> rows = InstallSummaryText::summaryRows(facts);
    QStringList shown;
    for (const InstallSummaryText::Row &row : rows)
        shown << row.text;
    WizardText::logShown(m_lastLogged, "summary", shown.join(QStringLiteral(" | ")));

    // The rows leave the column (their views stay children of it, and keep being shown).
    if (m_container)
        while (!m_container->arrangedSubviews().isEmpty())
            m_container->removeObjectFromArrangedSubviewsAtIndex(0);
    while (m_rows.size() > rows.size()) {
        InstallSummaryDetailViewController *surplus = m_rows.takeLast();
        if (surplus->isViewLoaded())
            delete surplus->view();
        delete surplus;
    }
    for (int i = 0; i < rows.size(); i++) {
        if (i == m_rows.size())
            m_rows << new InstallSummaryDetailViewController(this);
        m_rows[i]->setText(rows[i].text);
        m_rows[i]->setImage(imageFor(rows[i].image));
        if (m_container)
            m_container->addArrangedSubview(m_rows[i]->view());
    }
    updateCaption();
}

// ---------------------------------------------------------------- indicators

void InstallSummaryStep::updateSelectInstallerLabel()
{
    TQ_ASSERT_MAIN_THREAD();
    QTabBar *control = m_host->installStepSegmentedControl();
    if (!control)
        return;
    const int step = m_host->selectInstallerInstallStep();
    control->setTabEnabled(step, !m_host->packageIsVirtual());
    control->setTabToolTip(step, installerSourceSummary());
}

void InstallSummaryStep::updateSelectInstallerDoneIndicator()
{
    if (QTabBar *control = m_host->installStepSegmentedControl())
        control->setTabIcon(m_host->selectInstallerInstallStep(),
                            m_host->hasInstallerSource() ? InstallerSourcesStep::doneIndicatorImage() : QIcon());
}

void InstallSummaryStep::updateSelectBottleDoneIndicator()
{
    QTabBar *control = m_host->installStepSegmentedControl();
    if (!control)
        return;
    QIcon image;
    if (m_host->hasBottle())
        image = m_host->bottleIsCompatibleWithPackage() ? InstallerSourcesStep::doneIndicatorImage()
                                                        : QIcon(WizardImages::caution().pixmap(16, 16));
    const int step = m_host->selectBottleInstallStep();
    control->setTabIcon(step, image);
    QString text;
    getBottleSummaryTextImage(&text, nullptr);
    control->setTabToolTip(step, text);
}

void InstallSummaryStep::updateInstallationNotes()
{
    TQ_ASSERT_MAIN_THREAD();
    const QString html = m_host->computeInstallationNotes();
    const auto document = TamarackAdditions::initWithHTMLString(html);
    const QString plain = document ? document->toPlainText() : html;
    if (plain == m_installationNotes && m_notesView)
        return;
    m_installationNotes = plain;
    page();
    m_notesView->setHtml(document ? document->toHtml() : html.toHtmlEscaped());
    QTextCursor cursor = m_notesView->textCursor();
    cursor.movePosition(QTextCursor::Start);
    m_notesView->setTextCursor(cursor);
    m_notesView->ensureCursorVisible();
}
