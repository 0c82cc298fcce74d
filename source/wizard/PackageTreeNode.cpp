#include "PackageTreeNode.h"

#include "thread/MainThread.h"

#include <QApplication>
#include <QDateTime>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QSet>
#include <QStyle>
#include <QTextDocument>
#include <QTimeZone>
#include <QRegularExpression>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace {

QString escaped(const QString &text)
{
    return text.toHtmlEscaped();
}

// Plain catalog text as HTML: escaped, line breaks kept.
QString plainTextAsHtml(const QString &text)
{
    QString html = escaped(text);
    html.replace(QLatin1Char('\n'), QLatin1String("<br>"));
    return html;
}

// Only web pages become links.
bool isWebAddress(const QString &text)
{
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() &&
           (scheme == QLatin1String("https") || scheme == QLatin1String("http"));
}

bool isTrue(const QVariant &value)
{
    return value.isValid() && value.toBool();
}

QStringList acceptedLanguages()
{
    QStringList accepted;
    for (const QString &language : QLocale::system().uiLanguages())
        accepted.append(QLocale(language).bcp47Name());
    accepted.append(QStringLiteral("en"));
    return accepted;
}

const int ratingImageHeight = 21;

QPixmap drawnRatingImage(const QString &name)
{
    const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
    QPixmap pixmap(QSize(ratingImageHeight, ratingImageHeight) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box(2, 2, ratingImageHeight - 4, ratingImageHeight - 4);
    if (name == QLatin1String("rating_question")) {
        p.setPen(QPen(QColor(150, 150, 150), 1.2));
        p.setBrush(QColor(238, 238, 238));
        p.drawEllipse(box);
        QFont font = p.font();
        font.setBold(true);
        font.setPixelSize(12);
        p.setFont(font);
        p.setPen(QColor(110, 110, 110));
        p.drawText(box, Qt::AlignCenter, QStringLiteral("?"));
        return pixmap;
    }
    QPainterPath star;
    const QPointF centre = box.center();
    for (int i = 0; i < 10; ++i) {
        const double radius = (i % 2 ? 0.42 : 1.0) * box.width() / 2;
        const double angle = -M_PI / 2 + i * M_PI / 5;
        const QPointF point(centre.x() + radius * std::cos(angle), centre.y() + radius * std::sin(angle));
        i ? star.lineTo(point) : star.moveTo(point);
    }
    star.closeSubpath();
    if (name == QLatin1String("rating_star")) {
        p.setPen(QPen(QColor(196, 140, 0), 1));
        p.setBrush(QColor(250, 190, 20));
    } else {
        p.setPen(QPen(QColor(160, 160, 160), 1.2));
        p.setBrush(Qt::NoBrush);
    }
    p.drawPath(star);
    return pixmap;
}

} // namespace

// ----------------------------------------------------------------------------- creation

PackageTreeNode *PackageTreeNode::initRootWithChildrenTreePath(const QList<PackageTreeNode *> &children,
                                                               const QVariantList &treePath)
{
    auto *node = new PackageTreeNode;
    node->m_packageid = node->m_softwarePackage = QStringLiteral("root");
    node->m_hasChildLists = true;
    node->m_treepath = treePath;
    for (PackageTreeNode *child : children)
        node->takeOwnership(child);
    node->m_children = children;
    node->m_unfilteredChildren = children;
    return node;
}

PackageTreeNode *PackageTreeNode::initWithCategoryIDNameChildrenTreePathSortKey(
    const QString &categoryID, const QString &name, const QList<PackageTreeNode *> &children,
    const QVariantList &treePath, const QString &sortKey)
{
    PackageTreeNode *node = initRootWithChildrenTreePath(children, treePath);
    node->m_packageid = categoryID;
    node->m_softwarePackage = name;
    node->m_sortkey = sortKey;
    return node;
}

PackageTreeNode *PackageTreeNode::initWithProfileIDPackageTreePathIsRanked(const QString &profileID,
                                                                           const tq::EngineRef &package,
                                                                           const QVariantList &treePath,
                                                                           bool isRanked)
{
    auto *node = new PackageTreeNode;
    node->m_packageid = profileID;
    node->m_packageobject = package;
    node->m_isRanked = isRanked;
    node->m_softwarePackage = node->profileValue(QStringLiteral("name")).toString();
    const QVariant names = node->profileValue(QStringLiteral("localized_names"));
    if (names.typeId() == QMetaType::QVariantMap) {
        const QStringList accepted = acceptedLanguages();
        const QVariantMap map = names.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            if (accepted.contains(QLocale(it.key()).bcp47Name()))
                node->m_localizedNames.append(it.value().toString());
    }
    node->m_treepath = treePath;
    node->m_sortkey = node->m_softwarePackage;
    return node;
}

PackageTreeNode::~PackageTreeNode()
{
    for (PackageTreeNode *child : std::as_const(m_unfilteredChildren)) {
        child->m_container = nullptr;
        delete child;
    }
}

void PackageTreeNode::takeOwnership(PackageTreeNode *node)
{
    node->m_container = this;
}

PackageTreeNode *PackageTreeNode::copy() const
{
    auto *node = new PackageTreeNode;
    node->m_packageid = m_packageid;
    node->m_packageobject = m_packageobject;
    node->m_softwarePackage = m_softwarePackage;
    node->m_localizedNames = m_localizedNames;
    node->m_description = m_description;
    node->m_descriptionMade = m_descriptionMade;
    node->m_descriptionFont = m_descriptionFont;
    node->m_descriptionFontSet = m_descriptionFontSet;
    node->m_homePageDescription = m_homePageDescription;
    node->m_homePageMade = m_homePageMade;
    node->m_medaldatemessage = m_medaldatemessage;
    node->m_ratingDescription = m_ratingDescription;
    node->m_treepath = m_treepath;
    node->m_sortkey = m_sortkey;
    node->m_isRanked = m_isRanked;
    node->m_hasChildLists = m_hasChildLists;
    return node;
}

void PackageTreeNode::setSoftwarePackage(const QString &name)
{
    if (name == m_softwarePackage)
        return;
    m_softwarePackage = name;
    emit softwarePackageChanged();
}

QFont PackageTreeNode::descriptionFont() const
{
    if (m_descriptionFontSet)
        return m_descriptionFont;
    return QApplication::font("QLabel");
}

void PackageTreeNode::setDescriptionFont(const QFont &font)
{
    m_descriptionFont = font;
    m_descriptionFontSet = true;
}

int PackageTreeNode::totalChildren() const
{
    int total = m_children.size();
    for (const PackageTreeNode *child : m_children)
        if (child->m_hasChildLists)
            total += child->totalChildren() - 1;
    return total;
}

QString PackageTreeNode::countString() const
{
    if (!m_hasChildLists)
        return QString();
    const int count = totalChildren();
    if (count == 0)
        return tr("0 items");
    if (count == 1)
        return tr("1 item");
    return tr("%1 items").arg(count);
}

// ----------------------------------------------------------------------------- child lists

PackageTreeObserver *PackageTreeNode::observer() const
{
    const PackageTreeNode *node = this;
    while (node->m_container)
        node = node->m_container;
    return node->m_observer;
}

void PackageTreeNode::insertChildrenAtIndexes(const QList<PackageTreeNode *> &nodes, int index)
{
    TQ_ASSERT_MAIN_THREAD();
    if (nodes.isEmpty())
        return;
    PackageTreeObserver *o = observer();
    if (o)
        o->packageNodeWillInsertChildren(this, index, index + nodes.size() - 1);
    for (int i = 0; i < nodes.size(); ++i)
        m_children.insert(index + i, nodes.at(i));
    if (o)
        o->packageNodeDidInsertChildren(this);
}

void PackageTreeNode::removeChildrenAtIndexes(const QList<int> &indexes)
{
    TQ_ASSERT_MAIN_THREAD();
    QList<int> sorted = indexes;
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    PackageTreeObserver *o = observer();
    // Contiguous runs, from the last, so that the earlier indexes stay right.
    int i = sorted.size() - 1;
    while (i >= 0) {
        int j = i;
        while (j > 0 && sorted.at(j - 1) == sorted.at(j) - 1)
            --j;
        const int first = sorted.at(j), last = sorted.at(i);
        if (o)
            o->packageNodeWillRemoveChildren(this, first, last);
        m_children.remove(first, last - first + 1);
        if (o)
            o->packageNodeDidRemoveChildren(this);
        i = j - 1;
    }
}

void PackageTreeNode::insertObjectInUnfilteredChildrenAtIndex(PackageTreeNode *node, int index)
{
    m_unfilteredChildren.insert(index, node);
    takeOwnership(node);
}

void PackageTreeNode::insertUnfilteredChildrenAtIndexes(const QList<PackageTreeNode *> &nodes, int index)
{
    for (int i = 0; i < nodes.size(); ++i)
        insertObjectInUnfilteredChildrenAtIndex(nodes.at(i), index + i);
}

void PackageTreeNode::removeObjectFromUnfilteredChildrenAtIndex(int index)
{
    PackageTreeNode *node = m_unfilteredChildren.takeAt(index);
    node->m_container = nullptr;
    delete node;
}

void PackageTreeNode::removeUnfilteredChildrenAtIndexes(const QList<int> &indexes)
{
    QList<int> sorted = indexes;
    std::sort(sorted.begin(), sorted.end(), std::greater<int>());
    for (int index : sorted)
        removeObjectFromUnfilteredChildrenAtIndex(index);
}

void PackageTreeNode::removeAllLeaves()
{
    QList<int> leaves;
    for (int i = 0; i < m_unfilteredChildren.size(); ++i)
        if (m_unfilteredChildren.at(i)->leaf())
            leaves.append(i);
    removeUnfilteredChildrenAtIndexes(leaves);
}

void PackageTreeNode::replaceAllLeavesWithNewChildren(const QList<PackageTreeNode *> &nodes)
{
    removeAllLeaves();
    insertUnfilteredChildrenAtIndexes(nodes, m_unfilteredChildren.size());
}

void PackageTreeNode::filterWithPredicateKeepEmptyCategories(const tq::PredicatePtr &predicate, bool keepEmpty)
{
    for (PackageTreeNode *child : std::as_const(m_unfilteredChildren))
        if (child->m_hasChildLists)
            child->filterWithPredicateKeepEmptyCategories(predicate, keepEmpty);
    if (!m_hasChildLists)
        return;

    QList<PackageTreeNode *> wanted; // in the unfiltered order
    if (predicate) {
        for (PackageTreeNode *child : std::as_const(m_unfilteredChildren)) {
            const bool accepted = predicate->evaluate(*child);
            const bool category = child->m_hasChildLists;
            if (accepted || (category && (keepEmpty || !child->m_children.isEmpty())))
                wanted.append(child);
        }
        const QSet<PackageTreeNode *> wantedSet(wanted.cbegin(), wanted.cend());
        QList<int> gone;
        for (int i = 0; i < m_children.size(); ++i)
            if (!wantedSet.contains(m_children.at(i)))
                gone.append(i);
        removeChildrenAtIndexes(gone);
    } else {
        wanted = m_unfilteredChildren;
    }
    const QSet<PackageTreeNode *> shown(m_children.cbegin(), m_children.cend());
    QList<PackageTreeNode *> added;
    for (PackageTreeNode *node : std::as_const(wanted))
        if (!shown.contains(node))
            added.append(node);
    insertChildrenAtIndexes(added, m_children.size());
}

// ----------------------------------------------------------------------------- values

QVariant PackageTreeNode::profileValue(const QString &keyPath) const
{
    if (m_packageobject.isNull())
        return QVariant();
    try {
        return m_packageobject.valueForKey(keyPath);
    } catch (const std::exception &) {
        return QVariant();
    }
}

QVariant PackageTreeNode::valueForKeyPath(const QString &keyPath) const
{
    if (keyPath == QLatin1String("softwarePackage"))
        return m_softwarePackage;
    if (keyPath == QLatin1String("isRanked"))
        return m_isRanked;
    if (keyPath == QLatin1String("unknown"))
        return isUnknown();
    if (keyPath == QLatin1String("packageid"))
        return m_packageid;
    if (keyPath == QLatin1String("leaf"))
        return leaf();
    return QVariant();
}

int PackageTreeNode::medalRating() const
{
    const QVariant value = profileValue(QStringLiteral("app_profile.medal_rating"));
    const int rating = value.toInt();
    return rating < -1 || rating > 5 ? -1 : rating;
}

QString PackageTreeNode::description() const
{
    if (m_packageobject.isNull())
        return QString();
    if (m_descriptionMade)
        return m_description;
    // The catalog's description is HTML; a plain one is escaped.
    const QString text = profileValue(QStringLiteral("app_profile.description")).toString();
    QString html = Qt::mightBeRichText(text) ? text : plainTextAsHtml(text);
    const QString details = profileValue(QStringLiteral("details_url")).toString();
    if (isWebAddress(details))
        html += QStringLiteral(" <a href=\"%1\">%2</a>").arg(escaped(details), escaped(tr("More info")));
    const QString contributors = profileValue(QStringLiteral("contributors_html")).toString();
    if (!contributors.isEmpty())
        html += QStringLiteral("<br><br>") + tr("Trl contributors: %1").arg(contributors);
    QString sentence;
    if (!isTrue(profileValue(QStringLiteral("app_profile.is_virtual")))) {
        const QVariant urls = profileValue(QStringLiteral("app_profile.download_urls"));
        const bool downloads = urls.typeId() == QMetaType::QVariantMap ? !urls.toMap().isEmpty()
                                                                       : !urls.toList().isEmpty();
        sentence = downloads ? tr("%1 can download this software from the Internet.").arg(QStringLiteral("Tamarack"))
                             : tr("You will need the installer file or disc for this software.");
    }
    const QString homePage = homePageDescription();
    if (!homePage.isEmpty())
        sentence += (sentence.isEmpty() ? QString() : QStringLiteral(" ")) + homePage;
    if (!sentence.isEmpty())
        html += QStringLiteral("<br><br>") + sentence;
    m_description = html;
    m_descriptionMade = true;
    return m_description;
}

QString PackageTreeNode::homePageDescription() const
{
    if (m_homePageMade)
        return m_homePageDescription;
    m_homePageMade = true;
    const QVariant pages = profileValue(QStringLiteral("app_profile.download_page_urls"));
    if (!pages.isValid())
        return m_homePageDescription;
    QVariantList answer;
    try {
        const tq::EngineRef utils = tq::lookUpEngineClass(QStringLiteral("TQUtils"));
        if (!utils.isNull())
            answer = utils.call(QStringLiteral("getLanguageValue:forLanguage:"), {pages, QVariant()}).toList();
    } catch (const std::exception &) {
    }
    const QString url = answer.size() >= 2 ? answer.at(1).toString() : QString();
    if (isWebAddress(url))
        m_homePageDescription =
            tr("This software can be downloaded from its <a href=\"%1\">home page</a>.").arg(escaped(url));
    return m_homePageDescription;
}

QString PackageTreeNode::medalDateMessageForText(const QString &text)
{
    const QString base = QStringLiteral("yyyy-MM-dd'T'HH:mm:ss");
    QDateTime date;
    QString t = text.trimmed();
    if (t.size() == 19 || (t.size() == 20 && t.endsWith(QLatin1Char('Z')))) {
        date = QDateTime::fromString(t.left(19), base);
        date.setTimeZone(QTimeZone::utc());
    } else if (t.size() > 19) {
        // A numeric offset, with or without a colon: +hhmm or +hh:mm.
        QString offset = t.mid(19);
        if (offset.size() == 6 && offset.at(3) == QLatin1Char(':'))
            offset.remove(3, 1);
        static const QRegularExpression form(QStringLiteral("^[+-]\\d{4}$"));
        if (form.match(offset).hasMatch()) {
            date = QDateTime::fromString(t.left(19), base);
            const int sign = offset.startsWith(QLatin1Char('-')) ? -1 : 1;
            const int seconds = sign * (offset.mid(1, 2).toInt() * 3600 + offset.mid(3, 2).toInt() * 60);
            date.setTimeZone(QTimeZone(seconds));
        }
    }
    if (!date.isValid())
        return QString();
    return tr("Last Rated: %1").arg(QLocale().toString(date.toLocalTime().date(), QLocale::ShortFormat));
}

QString PackageTreeNode::medaldatemessage() const
{
    if (m_medaldatemessage.isEmpty())
        m_medaldatemessage = medalDateMessageForText(profileValue(QStringLiteral("app_profile.medal_date")).toString());
    return m_medaldatemessage;
}

QString PackageTreeNode::ratingDescription() const
{
    if (m_packageobject.isNull())
        return QString();
    if (m_ratingDescription.isEmpty()) {
        switch (medalRating()) {
        case 0: m_ratingDescription = tr("Untested"); break;
        case 1: m_ratingDescription = tr("Will Not Install"); break;
        case 2: m_ratingDescription = tr("Installs, Will Not Run"); break;
        case 3: m_ratingDescription = tr("Limited Functionality"); break;
        case 4: m_ratingDescription = tr("Runs Well"); break;
        case 5: m_ratingDescription = tr("Runs Great"); break;
        default: m_ratingDescription = tr("Untrusted"); break;
        }
    }
    return m_ratingDescription;
}

QString PackageTreeNode::ratingTooltip() const
{
    if (m_packageobject.isNull())
        return QString();
    if (m_ratingTooltip.isEmpty())
        m_ratingTooltip = tooltipForRating(medalRating());
    return m_ratingTooltip;
}

QPixmap PackageTreeNode::ratingImageForIndex(int index) const
{
    if (m_packageobject.isNull() || index < 0 || index > 4)
        return QPixmap();
    if (m_ratingImages.isEmpty()) {
        const int r = medalRating();
        for (int i = 0; i < 5; ++i) {
            if (r < 0)
                m_ratingImages.append(untrustedRatingImage());
            else if (r == 0)
                m_ratingImages.append(untestedRatingImage());
            else
                m_ratingImages.append(i < r ? starRatingImage() : starOutlineRatingImage());
        }
    }
    return m_ratingImages.at(index);
}

// ----------------------------------------------------------------------------- shared images and texts

QPixmap PackageTreeNode::untrustedRatingImage()
{
    static const QPixmap image = QApplication::style()
                                     ->standardIcon(QStyle::SP_MessageBoxWarning)
                                     .pixmap(QSize(ratingImageHeight, ratingImageHeight));
    return image;
}

QPixmap PackageTreeNode::ratingImageWithName(const QString &name)
{
    const QString path = QCoreApplication::applicationDirPath() + QStringLiteral("/../Resources/") + name + QStringLiteral(".png");
    QPixmap image(path);
    if (image.isNull())
        return drawnRatingImage(name);
    return image.scaledToHeight(ratingImageHeight, Qt::SmoothTransformation);
}

QPixmap PackageTreeNode::untestedRatingImage()
{
    static const QPixmap image = ratingImageWithName(QStringLiteral("rating_question"));
    return image;
}

QPixmap PackageTreeNode::starRatingImage()
{
    static const QPixmap image = ratingImageWithName(QStringLiteral("rating_star"));
    return image;
}

QPixmap PackageTreeNode::starOutlineRatingImage()
{
    static const QPixmap image = ratingImageWithName(QStringLiteral("rating_star_outline"));
    return image;
}

QString PackageTreeNode::tooltipForRating(int rating)
{
    static const QStringList table = [] {
        auto entry = [](const QString &headline, const QString &text) {
            return headline + QStringLiteral("\n\n") + text;
        };
        return QStringList{
            tr("This installation recipe is from an unknown source. Installing may pose a security risk to your system."),
            entry(tr("No ratings have been reported."),
                  tr("All application entries start at this rating. Over time staff and users can visit the Fieldcheck page of the Pelbrook website and rate how far they got in running this Windows application in Tamarack. If you try this application please submit a rating for how this application worked, or didn\u2019t, in Tamarack.")),
            entry(tr("This application won\u2019t get through installation."),
                  tr("Most installers are standardized and Tamarack will be able to run them without a problem. However some companies customize the installer, or write their own, and the custom programming fails in Tamarack. The Windows application itself might be functional, but there\u2019s no way to get it out of the installer.")),
            entry(tr("This application installs, but fails to run."),
                  tr("The Windows application immediately closes or freezes when you try to run it. You may be able to add various dependencies or try different workarounds to get this application to start, so please check the Support section of the Pelbrook website for more information and tutorials. If the program still won\u2019t launch then whatever programming this Windows application needs to work doesn\u2019t exist yet in Tamarack.")),
            entry(tr("This application installs and runs, but has problems."),
                  tr("This application runs, but there are significant functional gaps. Tamarack translates Windows commands to their corresponding Mac commands and back. When a Windows program uses commands that Tamarack doesn\u2019t know how to translate the Windows program may not respond when you click things, have garbled output, or crash. You might be able to add different dependencies or try workarounds to get this application to run better, so please check this application\u2019s page at the Pelbrook website. It\u2019s also possible that programming added in a future release of Tamarack might help this Windows application run better, so check back later.")),
            entry(tr("This application installs and runs quite well, with only minor glitches found."),
                  tr("The core functionality of this Windows application works fine under Tamarack. There still may be some extra functions that don\u2019t work right, but overall this application should be mostly usable. We don\u2019t maintain a list of what specific functions work/don\u2019t work per-application in our compatibility database, but you may want to check this application\u2019s Forums at the Pelbrook website and see if other users have reported any particular details about running this Windows application in Tamarack.")),
            entry(tr("This application installs and runs great, the same as it would in Windows."),
                  tr("Practically all of the application is functional. Using this application in Tamarack should be the same as running the application on native Windows OS.")),
        };
    }();
    // Ratings outside the catalog's range count as untrusted (entry 0).
    if (rating < 0 || rating > 5)
        return table.at(0);
    return table.at(rating + 1);
}
