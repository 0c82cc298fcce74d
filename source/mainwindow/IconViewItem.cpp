#include "IconViewItem.h"

#include "LauncherTreeNode.h"
#include "TQCollectionView.h"

#include <QMetaMethod>
#include <QMetaProperty>
#include <QEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QTextLayout>

namespace {

const QRect kImageFrame(26, 4, 48, 48);
const int kLabelTop = 56;
const int kLabelHeight = 17;
const int kAuxHeight = 13;
const int kLabelMaxWidth = IconViewBox::CellSize.width() - 4;
const int kLabelPadding = 12; // the name's patch reaches this far beyond its text

QPainterPath roundedRect(const QRectF &rect, qreal radius)
{
    QPainterPath path;
    if (!rect.isEmpty())
        path.addRoundedRect(rect, radius, radius);
    return path;
}

// The picture of the icon highlight, drawn once and shared by every selected icon.
QPixmap &sharedHighlightLayer()
{
    static QPixmap layer;
    return layer;
}

bool showsBottleName(const LauncherTreeNode &node)
{
    const QVariant controller = node.controller();
    if (controller.canConvert<QVariantMap>() && controller.toMap().contains(QStringLiteral("showBottleName")))
        return controller.toMap().value(QStringLiteral("showBottleName")).toBool();
    if (QObject *object = controller.value<QObject *>())
        return object->property("showBottleName").toBool();
    return false;
}

} // namespace

IconViewBox::IconViewBox(IconViewItem *item, QWidget *parent) : QWidget(parent), m_item(item)
{
    resize(CellSize);
    m_imageView = new QLabel(this);
    m_imageView->setGeometry(kImageFrame);
    m_imageView->setAlignment(Qt::AlignCenter);
    m_textField = new QLabel(this);
    m_textField->setAlignment(Qt::AlignCenter);
    m_auxField = new QLabel(this);
    m_auxField->setAlignment(Qt::AlignCenter);
    QFont small = m_auxField->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    m_auxField->setFont(small);
    m_auxField->hide();
    for (QWidget *w : {static_cast<QWidget *>(m_imageView), static_cast<QWidget *>(m_textField),
                       static_cast<QWidget *>(m_auxField)})
        w->setAttribute(Qt::WA_TransparentForMouseEvents);
    updateLabels({}, {});
}

// The name on at most two lines, as a file manager shows it: broken between words where it
// can be, the rest of a name too long for two lines elided in the middle of the second line.
QStringList IconViewBox::labelLines(const QString &name, const QFont &font, int width)
{
    if (name.isEmpty())
        return {};
    const QFontMetrics fm(font);
    if (fm.horizontalAdvance(name) <= width)
        return {name};
    QTextLayout layout(name, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine first = layout.createLine();
    first.setLineWidth(width);
    layout.endLayout();
    const int split = std::max(1, first.textLength());
    const QString rest = name.mid(split).trimmed();
    const QString head = name.left(split).trimmed();
    if (rest.isEmpty())
        return {fm.elidedText(head, Qt::ElideMiddle, width)};
    return {head, fm.elidedText(rest, Qt::ElideMiddle, width)};
}

void IconViewBox::updateLabels(const QString &name, const QString &aux)
{
    const QFontMetrics fm(m_textField->font());
    const QStringList lines = labelLines(name, m_textField->font(), kLabelMaxWidth - kLabelPadding);
    int widest = 0;
    for (const QString &line : lines)
        widest = std::max(widest, fm.horizontalAdvance(line));
    const QString shown = lines.join(QLatin1Char('\n'));
    const int width = name.isEmpty() ? 0 : std::min(kLabelMaxWidth, widest + kLabelPadding);
    const int height = kLabelHeight + std::max<qsizetype>(0, lines.size() - 1) * fm.lineSpacing();
    m_textField->setText(shown);
    m_textField->setToolTip(lines.join(QLatin1Char(' ')) == name ? QString() : name);
    m_textField->setGeometry((CellSize.width() - width) / 2, kLabelTop, width, height);
    const QFontMetrics afm(m_auxField->font());
    m_auxField->setText(afm.elidedText(aux, Qt::ElideMiddle, kLabelMaxWidth));
    m_auxField->setGeometry(2, kLabelTop + height + 1, kLabelMaxWidth, kAuxHeight);
    m_auxField->setVisible(!aux.isEmpty());
    updateLabelTextColor();
}

QPainterPath IconViewBox::pathForIconHighlight() const
{
    return roundedRect(QRectF(m_imageView->geometry()).adjusted(-2, -2, 2, 2), 2);
}

QPainterPath IconViewBox::pathForLabelHighlight() const
{
    return roundedRect(QRectF(m_textField->geometry()), 8);
}

QWidget *IconViewBox::hitTest(const QPointF &pointInSuperview) const
{
    if (!geometry().contains(pointInSuperview.toPoint()))
        return nullptr;
    const QPointF p = pointInSuperview - QPointF(pos());
    if (!m_auxField->isHidden() && m_auxField->geometry().contains(p.toPoint()))
        return const_cast<IconViewBox *>(this);
    if (pathForIconHighlight().contains(p) || pathForLabelHighlight().contains(p))
        return const_cast<IconViewBox *>(this);
    return nullptr;
}

bool IconViewBox::intersectsRect(const QRectF &rect) const
{
    return pathForIconHighlight().boundingRect().intersects(rect)
           || pathForLabelHighlight().boundingRect().intersects(rect);
}

bool IconViewBox::windowIsKey() const
{
    return isActiveWindow();
}

bool IconViewBox::gridIsFocused() const
{
    TQCollectionView *grid = m_item->collectionView();
    return grid && grid->isFirstResponder();
}

void IconViewBox::updateLabelTextColor()
{
    QPalette palette = m_textField->palette();
    const bool highlighted = windowIsKey() && m_item->isSelected() && gridIsFocused();
    palette.setColor(QPalette::WindowText, highlighted ? this->palette().color(QPalette::Active, QPalette::HighlightedText)
                                                       : this->palette().color(QPalette::Active, QPalette::WindowText));
    m_textField->setPalette(palette);
}

void IconViewBox::keyStatusDidChange()
{
    updateLabelTextColor();
    update();
}

void IconViewBox::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::ActivationChange)
        keyStatusDidChange();
    QWidget::changeEvent(event);
}

void IconViewBox::paintEvent(QPaintEvent *event)
{
    if (!m_item->isSelected())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area = pathForIconHighlight().boundingRect().adjusted(-4, -4, 4, 4);
    if (area.intersects(event->rect())) {
        painter.save();
        QPixmap &layer = sharedHighlightLayer();
        if (layer.isNull()) {
            layer = QPixmap(area.size().toSize());
            layer.fill(Qt::transparent);
            QPainter lp(&layer);
            lp.setRenderHint(QPainter::Antialiasing);
            lp.translate(-area.topLeft());
            const QPainterPath path = pathForIconHighlight();
            lp.fillPath(path, QColor::fromRgbF(0, 0, 0, 0.4));
            lp.setPen(QPen(Qt::gray, 2));
            lp.drawPath(path);
        }
        painter.setOpacity(0.5);
        painter.drawPixmap(area, layer, QRectF(layer.rect()));
        painter.restore();
    }
    const QPainterPath label = pathForLabelHighlight();
    if (label.boundingRect().intersects(event->rect())) {
        const QColor patch = windowIsKey() && gridIsFocused()
                                 ? palette().color(QPalette::Active, QPalette::Highlight)
                                 : QColor::fromRgbF(0.83, 0.83, 0.83); // the secondary selection
        painter.fillPath(label, patch);
    }
}

// --- IconViewItem ------------------------------------------------------------------------

IconViewItem::IconViewItem(QObject *parent) : TQCollectionViewItem(parent)
{
    connect(this, &TQCollectionViewItem::selectedChanged, this, [this] {
        if (viewLoaded())
            box()->keyStatusDidChange();
    });
}

QWidget *IconViewItem::loadView()
{
    auto *box = new IconViewBox(this);
    setImageView(box->imageView());
    setTextField(box->textField());
    refresh(box);
    return box;
}

IconViewItem::~IconViewItem()
{
    stopObserving();
}

void IconViewItem::setRepresentedNode(const NodePtr &node)
{
    TQCollectionViewItem::setRepresentedNode(node);
    observe(node);
    refreshIfLoaded();
}

namespace {
const QStringList &observedKeys()
{
    static const QStringList keys{QStringLiteral("name"), QStringLiteral("icon"),
                                  QStringLiteral("bottle"), QStringLiteral("controller")};
    return keys;
}
} // namespace

void IconViewItem::observe(const NodePtr &node)
{
    if (m_observed.lock() == node) {
        followController();
        return;
    }
    stopObserving();
    if (!node)
        return;
    for (const QString &key : observedKeys())
        node->addObserver(this, key);
    m_observed = node;
    followController();
}

void IconViewItem::stopObserving()
{
    if (NodePtr node = m_observed.lock())
        node->removeObserver(this);
    m_observed.reset();
    QObject::disconnect(m_controllerConnection);
}

// A controller object (the main window's controller) tells of its "showBottleName" changes;
// a dictionary controller is replaced whole, which the "controller" key tells.
void IconViewItem::followController()
{
    QObject::disconnect(m_controllerConnection);
    NodePtr node = m_observed.lock();
    auto *launcher = node ? asLauncher(node.get()) : nullptr;
    QObject *controller = launcher ? launcher->controller().value<QObject *>() : nullptr;
    if (!controller)
        return;
    const QMetaObject *meta = controller->metaObject();
    const int index = meta->indexOfProperty("showBottleName");
    if (index < 0 || !meta->property(index).hasNotifySignal())
        return;
    const int slot = metaObject()->indexOfMethod("refreshFromController()");
    if (slot >= 0)
        m_controllerConnection = QObject::connect(controller, meta->property(index).notifySignal(), this,
                                                  metaObject()->method(slot));
}

void IconViewItem::refreshFromController()
{
    refreshIfLoaded();
}

void IconViewItem::nodeChanged(FilteredTreeNode *, const NodeChange &change)
{
    if (change.prior)
        return;
    if (change.key == QLatin1String("controller"))
        followController();
    refreshIfLoaded();
}

void IconViewItem::refreshIfLoaded()
{
    if (viewLoaded())
        refresh(box());
}

void IconViewItem::refresh(IconViewBox *b)
{
    auto *launcher = representedNode() ? asLauncher(representedNode().get()) : nullptr;
    if (!launcher) {
        b->imageView()->clear();
        b->updateLabels({}, {});
        return;
    }
    b->imageView()->setPixmap(launcher->icon().pixmap(QSize(48, 48)));
    b->updateLabels(launcher->name(), showsBottleName(*launcher) ? launcher->bottleName() : QString());
}

QString IconViewItem::typeSelectString()
{
    auto *launcher = representedNode() ? asLauncher(representedNode().get()) : nullptr;
    return launcher ? launcher->name() : QString();
}

bool IconViewItem::intersectsRect(const QRectF &rect)
{
    IconViewBox *b = box();
    return b->intersectsRect(rect.translated(-QPointF(b->pos())));
}

bool IconViewItem::hitTest(const QPointF &point)
{
    return box()->hitTest(point) != nullptr;
}

QList<DraggingImageComponent> IconViewItem::draggingImageComponents()
{
    QList<DraggingImageComponent> components = TQCollectionViewItem::draggingImageComponents();
    IconViewBox *b = box();
    if (!b->textField()->text().isEmpty()) {
        const QRect rect = b->textField()->geometry().adjusted(-1, -1, 1, 1);
        DraggingImageComponent label{DraggingImageComponentLabelKey, QRectF(rect).translated(0, 0.5),
                                     cacheImageOfView(b, rect)};
        auto it = std::find_if(components.begin(), components.end(), [](const DraggingImageComponent &c) {
            return c.key == DraggingImageComponentLabelKey;
        });
        if (it != components.end())
            *it = label;
        else
            components.append(label);
    }
    QLabel *aux = b->auxField();
    if (aux && !aux->isHidden() && !aux->text().isEmpty()) {
        components.append({QStringLiteral("Aux Label"), QRectF(aux->geometry()).translated(0, 0.5),
                           cacheImageOfView(aux)});
    }
    return components;
}
