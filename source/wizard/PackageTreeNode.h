// A node of the application catalog: the root, a category (a folder of the catalog) or a
// profile (a leaf, one installation profile of the engine).
//
// Every node but a profile keeps two child lists: the unfiltered children (the whole catalog,
// written only while the tree is built) and the children that passed the last filter (what the
// views show). Filtering moves only the nodes whose membership changed and reports each
// insertion and removal to the tree's observer, so views see single changes, not a new list.
//
// A node's texts (description, rating, home page sentence, rating date) and rating images are
// made on first use and kept. The description is HTML in which the catalog's plain texts are
// escaped; links in it are http or https only.
//
// The unfiltered children belong to their container: a node deletes the nodes it holds.
// Filtering and the observer calls run on the main thread; the tree is built (unfiltered
// mutators only) on the catalog queue before any view sees it.
#pragma once

#include "EngineBridge.h"
#include "Predicate.h"
#include "TQObject.h"

#include <QFont>
#include <QList>
#include <QPixmap>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>

class PackageTreeNode;

// Told of every change of a tree's filtered children (main thread). The tree's root holds it.
class PackageTreeObserver
{
public:
    virtual ~PackageTreeObserver() = default;
    virtual void packageNodeWillInsertChildren(PackageTreeNode *parent, int first, int last) = 0;
    virtual void packageNodeDidInsertChildren(PackageTreeNode *parent) = 0;
    virtual void packageNodeWillRemoveChildren(PackageTreeNode *parent, int first, int last) = 0;
    virtual void packageNodeDidRemoveChildren(PackageTreeNode *parent) = 0;
};

class PackageTreeNode : public TQObject, public tq::KeyValueSubject
{
    Q_OBJECT
    Q_PROPERTY(QString packageid READ packageid CONSTANT)
    Q_PROPERTY(tq::EngineRef packageobject READ packageobject CONSTANT)
    Q_PROPERTY(QString softwarePackage READ softwarePackage WRITE setSoftwarePackage NOTIFY softwarePackageChanged)
    Q_PROPERTY(QStringList localizedNames READ localizedNames CONSTANT)
    Q_PROPERTY(QString sortkey READ sortkey CONSTANT)
    Q_PROPERTY(bool isRanked READ isRanked CONSTANT)
    Q_PROPERTY(bool leaf READ leaf)
    Q_PROPERTY(bool unknown READ isUnknown)
    Q_PROPERTY(int totalChildren READ totalChildren)
    Q_PROPERTY(QString countString READ countString)
    Q_PROPERTY(QString description READ description)
    Q_PROPERTY(QString homePageDescription READ homePageDescription)
    Q_PROPERTY(QString medaldatemessage READ medaldatemessage)
    Q_PROPERTY(QString ratingDescription READ ratingDescription)
    Q_PROPERTY(QString ratingTooltip READ ratingTooltip)
public:
    static constexpr const char *UnknownPackageID = "com.pelbrook.unknown";

    // The root: "root", ranked; the given children (or none).
    static PackageTreeNode *initRootWithChildrenTreePath(const QList<PackageTreeNode *> &children,
                                                         const QVariantList &treePath);
    // A category: id, name, children (or none), path and sort key.
    static PackageTreeNode *initWithCategoryIDNameChildrenTreePathSortKey(
        const QString &categoryID, const QString &name, const QList<PackageTreeNode *> &children,
        const QVariantList &treePath, const QString &sortKey);
    // A profile (a leaf): reads the profile's "name" and "localized_names".
    static PackageTreeNode *initWithProfileIDPackageTreePathIsRanked(const QString &profileID,
                                                                     const tq::EngineRef &package,
                                                                     const QVariantList &treePath,
                                                                     bool isRanked);
    ~PackageTreeNode() override;

    // A new node with the same values; a copy of a category is an empty category.
    PackageTreeNode *copy() const;

    QString packageid() const { return m_packageid; }
    tq::EngineRef packageobject() const { return m_packageobject; }
    QString softwarePackage() const { return m_softwarePackage; }
    void setSoftwarePackage(const QString &name);
    QStringList localizedNames() const { return m_localizedNames; }
    QVariantList treepath() const { return m_treepath; }
    QString sortkey() const { return m_sortkey; }
    bool isRanked() const { return m_isRanked; }
    bool leaf() const { return !m_hasChildLists; }
    bool isUnknown() const { return m_packageid == QLatin1String(UnknownPackageID); }
    int totalChildren() const;
    QString countString() const;

    QFont descriptionFont() const;
    void setDescriptionFont(const QFont &font);

    PackageTreeNode *container() const { return m_container; }
    void setContainer(PackageTreeNode *container) { m_container = container; }

    // --- Child lists ---
    const QList<PackageTreeNode *> &children() const { return m_children; }
    const QList<PackageTreeNode *> &unfilteredChildren() const { return m_unfilteredChildren; }
    void insertChildrenAtIndexes(const QList<PackageTreeNode *> &nodes, int index); // main thread
    void removeChildrenAtIndexes(const QList<int> &indexes);                       // main thread
    void insertObjectInUnfilteredChildrenAtIndex(PackageTreeNode *node, int index);
    void insertUnfilteredChildrenAtIndexes(const QList<PackageTreeNode *> &nodes, int index);
    void removeObjectFromUnfilteredChildrenAtIndex(int index);
    void removeUnfilteredChildrenAtIndexes(const QList<int> &indexes);
    void removeAllLeaves();
    void replaceAllLeavesWithNewChildren(const QList<PackageTreeNode *> &nodes);
    void filterWithPredicateKeepEmptyCategories(const tq::PredicatePtr &predicate, bool keepEmpty);
    void filterWithPredicate(const tq::PredicatePtr &predicate) { filterWithPredicateKeepEmptyCategories(predicate, true); }

    // The tree's observer (kept by the root; every node finds it through its containers).
    void setObserver(PackageTreeObserver *observer) { m_observer = observer; }
    PackageTreeObserver *observer() const;

    // --- What a node shows (made on first use and kept) ---
    QString description() const; // HTML; empty for root and categories
    QString homePageDescription() const;
    QString medaldatemessage() const; // empty without a readable rating date
    QString ratingDescription() const;
    QString ratingTooltip() const;
    QPixmap ratingImageForIndex(int index) const; // 0..4; null without a profile
    QPixmap ratingImage1() const { return ratingImageForIndex(0); }
    QPixmap ratingImage2() const { return ratingImageForIndex(1); }
    QPixmap ratingImage3() const { return ratingImageForIndex(2); }
    QPixmap ratingImage4() const { return ratingImageForIndex(3); }
    QPixmap ratingImage5() const { return ratingImageForIndex(4); }
    // The rating as a number, kept to -1..5 (a catalog value outside shows as untrusted).
    int medalRating() const;

    // The shared images and texts of the ratings.
    static QPixmap untrustedRatingImage();
    static QPixmap ratingImageWithName(const QString &name);
    static QPixmap untestedRatingImage();
    static QPixmap starRatingImage();
    static QPixmap starOutlineRatingImage();
    static QString tooltipForRating(int rating);
    // "Last Rated: <date>" for a catalog date text, or empty when it does not read as one.
    static QString medalDateMessageForText(const QString &text);

    // Predicates read "softwarePackage", "isRanked", "unknown", "packageid" and "leaf".
    QVariant valueForKeyPath(const QString &keyPath) const override;

    // A value of the profile by key path (invalid when it has none or the engine fails).
    QVariant profileValue(const QString &keyPath) const;

signals:
    void softwarePackageChanged();

private:
    PackageTreeNode() = default;
    void takeOwnership(PackageTreeNode *node);

    QString m_packageid;
    tq::EngineRef m_packageobject;
    QString m_softwarePackage;
    QStringList m_localizedNames;
    QFont m_descriptionFont;
    bool m_descriptionFontSet = false;
    QVariantList m_treepath;
    QString m_sortkey;
    bool m_isRanked = true;
    bool m_hasChildLists = false;
    QList<PackageTreeNode *> m_children;
    QList<PackageTreeNode *> m_unfilteredChildren;
    PackageTreeNode *m_container = nullptr;
    PackageTreeObserver *m_observer = nullptr;

    mutable QString m_description;
    mutable bool m_descriptionMade = false;
    mutable QString m_homePageDescription;
    mutable bool m_homePageMade = false;
    mutable QString m_medaldatemessage;
    mutable QList<QPixmap> m_ratingImages;
    mutable QString m_ratingDescription;
    mutable QString m_ratingTooltip;
};
