// The rows of the install wizard's bottle list, grouped by how the engine categorised each
// bottle and template for the chosen application: one "New … Bottle…" row per template, then
// the existing bottles by name, in groups ordered by the engine's category numbers.
#pragma once

#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include <stdexcept>

namespace BottleOutline {

struct Row
{
    QString displayName;
    QString templateId;  // a new bottle from this template, or
    QString bottleName;  // an existing bottle
    QVariant targetBottle;           // the engine's TargetBottle
    const void *targetIdentity = nullptr; // which engine object it is
    bool isBottle = true;
};

struct Group
{
    QString displayName;
    QVariant category;
    QList<Row> rows;
};

struct TemplateEntry
{
    QString id;
    QString displayName;
    QVariantList sortKey;
    QVariant targetBottle;
    const void *targetIdentity = nullptr;
    QVariant category;
};

struct BottleEntry
{
    QString name;
    QVariant targetBottle;
    const void *targetIdentity = nullptr;
    QVariant category;
};

// The engine's category constants ("NONE", "RECOMMENDED", "COMPATIBLE", "INCOMPATIBLE").
struct Categories
{
    QVariant none, recommended, compatible, incompatible;
};

struct Outline
{
    QList<Group> groups;
    int selectedGroup = -1; // the row of the current target bottle, if shown
    int selectedRow = -1;
};

// Throws std::invalid_argument ("Unrecognized bottle category %@") for a category that is none
// of the four.
Outline build(QList<TemplateEntry> templates, QList<BottleEntry> bottles, const Categories &categories,
              const void *currentTarget);

} // namespace BottleOutline
