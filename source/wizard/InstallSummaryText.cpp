#include "InstallSummaryText.h"

#include "WizardText.h"

#include "NSString+TamarackAdditions.h"

#include <QCoreApplication>
#include <QLocale>

#include <algorithm>

const auto tr = WizardText::L;
using WizardText::sameNumber;

namespace InstallSummaryText {

namespace {

QString sortedJoined(QStringList names)
{
    names.removeAll(QString());
    std::sort(names.begin(), names.end(), [](const QString &a, const QString &b) {
        return TamarackAdditions::localizedStandardCompare(a, b) < 0;
    });
    return names.join(QStringLiteral(", "));
}

} // namespace

QString installerSourceSummary(const SourceFacts &facts, bool *vanished)
{
    if (vanished)
        *vanished = false;
    if (facts.isVirtual)
        return facts.analyzed && facts.installerCount >= 2 ? tr("Tamarack will install dependencies only")
                                                           : tr("Tamarack will make configuration changes only");
    if (facts.installWithSteam)
        return tr("Tamarack will install via Steam");
    if (!facts.installerSource.isEmpty()) {
        if (facts.installerSourceDisplayString.isEmpty()) {
            if (vanished)
                *vanished = true;
            return QString();
        }
        return tr("Tamarack will install from %1").arg(facts.installerSourceDisplayString);
    }
    if (!facts.installerDownloadSource.isEmpty())
        return tr("Tamarack will download the installer from %1").arg(facts.installerDownloadSource);
    return QString();
}

QString bottleSummaryText(const BottleFacts &facts)
{
    if (facts.bottleName.isEmpty())
        return QString();
    if (facts.collides)
        return tr("Tamarack can’t create a new bottle named “%1”").arg(facts.bottleName);
    if (facts.creatingNewBottle)
        return tr("Tamarack will install into a new %1 bottle named “%2”").arg(facts.templateDisplayName, facts.bottleName);
    return tr("Tamarack will install into the bottle “%1”").arg(facts.bottleName);
}

BottleImage bottleSummaryImage(const BottleFacts &facts)
{
    if (facts.collides)
        return BottleImage::Stop;
    return facts.compatible ? BottleImage::Checkmark : BottleImage::Caution;
}

QString dependenciesSummary(bool isVirtual, bool canInstall, bool hasDependencies)
{
    if (isVirtual || !canInstall || !hasDependencies)
        return QString();
    return tr("Tamarack will also install additional dependencies");
}

QString manuallyAddedItems(const QVariantMap &reasons, const QVariantMap &installers,
                           const InstallDependency::Constants &constants,
                           const std::function<QString(const QString &)> &nameForAppID)
{
    QStringList names;
    for (auto it = reasons.cbegin(); it != reasons.cend(); ++it) {
        const QVariantList entry = it.value().toList();
        if (!entry.isEmpty() && sameNumber(entry[0], constants.reasonOverride) && installers.contains(it.key()))
            names << nameForAppID(it.key());
    }
    return sortedJoined(names);
}

QString manuallyExcludedItems(const QVariantMap &overrides, const QVariantMap &reasons,
                              const InstallDependency::Constants &constants,
                              const std::function<QString(const QString &)> &nameForAppID)
{
    QStringList names;
    for (auto it = overrides.cbegin(); it != overrides.cend(); ++it)
        if (sameNumber(it.value(), constants.overrideExclude) && reasons.contains(it.key()))
            names << nameForAppID(it.key());
    return sortedJoined(names);
}

QList<Row> summaryRows(const RowFacts &facts)
{
    QList<Row> rows;
    if (facts.hasProfile && !facts.installerLocaleName.isEmpty())
        rows << Row{BottleImage::Checkmark, tr("Tamarack will install the %1 version").arg(facts.installerLocaleName)};
    if (!facts.sourceSentence.isEmpty())
        rows << Row{BottleImage::Checkmark, facts.sourceSentence};
    if (!facts.bottleSentence.isEmpty())
        rows << Row{facts.bottleImage, facts.bottleSentence};
    if (!facts.dependenciesSentence.isEmpty())
        rows << Row{BottleImage::Checkmark, facts.dependenciesSentence};
    if (facts.analyzed && !facts.addedItems.isEmpty())
        rows << Row{BottleImage::Checkmark,
                    tr("Tamarack will also install the following manually added items: %1").arg(facts.addedItems)};
    if (!facts.excludedItems.isEmpty())
        rows << Row{BottleImage::Caution,
                    tr("The following dependencies were manually excluded from the install: %1").arg(facts.excludedItems)};
    return rows;
}

QString localeDisplayName(const QString &identifier)
{
    const QLocale locale(identifier);
    if (locale.language() == QLocale::C)
        return identifier;
    QString name = QLocale().languageToString(locale.language());
    if (identifier.contains(QLatin1Char('_')) || identifier.contains(QLatin1Char('-')))
        name += QStringLiteral(" (%1)").arg(QLocale::territoryToString(locale.territory()));
    return name;
}

} // namespace InstallSummaryText
