#include "TQCollectionViewItem.h"

#include "LauncherTreeNode.h"
#include "TQCollectionView.h"

#include <QPainter>
#include <QVBoxLayout>

const QString DraggingImageComponentLabelKey = QStringLiteral("label");
const QString DraggingImageComponentIconKey = QStringLiteral("icon");

TQCollectionViewItem::TQCollectionViewItem(QObject *parent) : TQViewController(parent) {}

void TQCollectionViewItem::setCollectionView(TQCollectionView *view)
{
    m_collectionView = view;
}

void TQCollectionViewItem::setSelected(bool selected)
{
    if (m_selected == selected)
        return;
    m_selected = selected;
    emit selectedChanged(selected);
}

void TQCollectionViewItem::setRepresentedNode(const NodePtr &node)
{
    m_node = node;
    if (auto *launcher = node ? asLauncher(node.get()) : nullptr) {
        if (m_viewLoaded) {
            if (m_textField)
                m_textField->setText(launcher->name());
            if (m_imageView)
                m_imageView->setPixmap(launcher->icon().pixmap(32, 32));
        }
    }
}

QLabel *TQCollectionViewItem::imageView()
{
    view();
    return m_imageView;
}

QLabel *TQCollectionViewItem::textField()
{
    view();
    return m_textField;
}

QWidget *TQCollectionViewItem::loadView()
{
    auto *box = new QWidget;
    box->resize(80, 60);
    m_imageView = new QLabel(box);
    m_imageView->setGeometry(24, 2, 32, 32);
    m_textField = new QLabel(box);
    m_textField->setGeometry(0, 38, 80, 18);
    m_textField->setAlignment(Qt::AlignCenter);
    if (auto *launcher = m_node ? asLauncher(m_node.get()) : nullptr) {
        m_textField->setText(launcher->name());
        m_imageView->setPixmap(launcher->icon().pixmap(32, 32));
    }
    return box;
}

QString TQCollectionViewItem::typeSelectString()
{
    QLabel *field = textField();
    return field ? field->text() : QString();
}

bool TQCollectionViewItem::intersectsRect(const QRectF &)
{
    return true;
}

bool TQCollectionViewItem::hitTest(const QPointF &point)
{
    QWidget *v = view();
    return v && v->geometry().contains(point.toPoint());
}

QPixmap cacheImageOfView(QWidget *view, const QRect &rect)
{
    const QRect r = rect.isNull() ? view->rect() : rect;
    QPixmap pixmap(r.size().expandedTo(QSize(1, 1)));
    pixmap.fill(Qt::transparent);
    view->render(&pixmap, QPoint(), QRegion(r), QWidget::DrawChildren);
    return pixmap;
}

QList<DraggingImageComponent> TQCollectionViewItem::draggingImageComponents()
{
    QList<DraggingImageComponent> components;
    components.reserve(2);
    QWidget *box = view();
    if (!m_textField && !m_imageView)
        return components;
    const bool wasSelected = m_selected;
    if (wasSelected)
        setSelected(false); // the snapshots show the unselected look
    auto add = [&](const QString &key, QWidget *part) {
        QRectF frame(part->mapTo(box, QPoint(0, 0)), part->size());
        frame.translate(0, 0.5); // half a point down, as the label sits on the baseline
        components.append({key, frame, cacheImageOfView(part)});
    };
    if (m_textField)
        add(DraggingImageComponentLabelKey, m_textField);
    if (m_imageView)
        add(DraggingImageComponentIconKey, m_imageView);
    if (wasSelected)
        setSelected(true);
    return components;
}
