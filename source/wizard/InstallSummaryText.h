// The sentences of the install wizard's summary and step indicators, computed from what the
// install model says at that moment (no widgets): the installer source, the bottle, the
// dependencies, the manually added and excluded items, and the summary rows they make.
#pragma once

#include "InstallDependency.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>

namespace InstallSummaryText {

struct SourceFacts
{
    bool isVirtual = false;
    bool analyzed = false;
    int installerCount = 0; // entries of the target bottle's "installers"
    bool installWithSteam = false;
    QString installerSource;
    QString installerSourceDisplayString; // empty when the path no longer exists
    QString installerDownloadSource;
};

// The installer-source sentence, possibly empty. `vanished` is set when the chosen path no
// longer exists (the caller drops that source).
QString installerSourceSummary(const SourceFacts &facts, bool *vanished = nullptr);

enum class BottleImage { Checkmark, Caution, Stop };

struct BottleFacts
{
    QString bottleName;
    bool collides = false; // a new bottle named like an existing one
    bool creatingNewBottle = false;
    QString templateDisplayName;
    bool compatible = true;
};

QString bottleSummaryText(const BottleFacts &facts);
BottleImage bottleSummaryImage(const BottleFacts &facts);

// nil (empty) for a virtual profile, when the install cannot run, or without dependencies.
QString dependenciesSummary(bool isVirtual, bool canInstall, bool hasDependencies);

// Names of the items the user added that will be installed, and of the dependencies the user
// excluded that the target bottle's reasons name; each sorted and joined with ", ".
QString manuallyAddedItems(const QVariantMap &reasons, const QVariantMap &installers,
                           const InstallDependency::Constants &constants,
                           const std::function<QString(const QString &)> &nameForAppID);
QString manuallyExcludedItems(const QVariantMap &overrides, const QVariantMap &reasons,
                              const InstallDependency::Constants &constants,
                              const std::function<QString(const QString &)> &nameForAppID);

struct Row
{
    BottleImage image = BottleImage::Checkmark;
    QString text;
    bool operator==(const Row &other) const = default;
};

struct RowFacts
{
    bool hasProfile = false;
    QString installerLocaleName; // the installer language as the user's locale names it; empty: none
    QString sourceSentence;
    QString bottleSentence;
    BottleImage bottleImage = BottleImage::Checkmark;
    QString dependenciesSentence;
    bool analyzed = false;
    QString addedItems;
    QString excludedItems;
};

QList<Row> summaryRows(const RowFacts &facts);

// The language of a locale identifier ("de", "pt_BR") as the user's current locale names it.
QString localeDisplayName(const QString &identifier);

} // namespace InstallSummaryText
