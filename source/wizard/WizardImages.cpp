#include "WizardImages.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QStyle>

namespace WizardImages {

namespace {

QPixmap canvas(int size)
{
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

QIcon checkmark(const QColor &disc, const QColor &tick)
{
    QIcon icon;
    for (int size : {16, 32, 64}) {
        QPixmap pixmap = canvas(size);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(size / 16.0, size / 16.0);
        if (disc.isValid()) {
            p.setPen(Qt::NoPen);
            p.setBrush(disc);
            p.drawEllipse(QRectF(0.5, 0.5, 15, 15));
        }
        QPainterPath path;
        path.moveTo(4, 8.5);
        path.lineTo(7, 11.5);
        path.lineTo(12, 4.5);
        p.setPen(QPen(tick, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.drawPath(path);
        p.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

QIcon download()
{
    QIcon icon;
    for (int size : {32, 64, 128}) {
        QPixmap pixmap = canvas(size);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(size / 32.0, size / 32.0);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x2d, 0x7d, 0xd2));
        p.drawEllipse(QRectF(1, 1, 30, 30));
        QPainterPath arrow;
        arrow.moveTo(13, 7);
        arrow.lineTo(19, 7);
        arrow.lineTo(19, 16);
        arrow.lineTo(24, 16);
        arrow.lineTo(16, 25);
        arrow.lineTo(8, 16);
        arrow.lineTo(13, 16);
        arrow.closeSubpath();
        p.setBrush(Qt::white);
        p.drawPath(arrow);
        p.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace

QIcon named(const QString &name)
{
    if (name == QLatin1String("InstallStepTabCheckmarkTemplate"))
        return checkmark(QColor(), QApplication::palette().color(QPalette::Text));
    if (name == QLatin1String("InstallSummaryItemCheckmark"))
        return checkmark(QColor(0x34, 0xa8, 0x53), Qt::white);
    if (name == QLatin1String("DownloadInstallerSource"))
        return download();
    if (name == QLatin1String("exeIcon")) {
        // The program is <bundle>/Contents/MacOS/Tamarack.
        const QString path = QCoreApplication::applicationDirPath() + QStringLiteral("/../Resources/exeIcon.icns");
        const QIcon icon = QFileInfo(path).isFile() ? QIcon(path) : QIcon();
        return icon.isNull() ? QApplication::style()->standardIcon(QStyle::SP_DesktopIcon) : icon;
    }
    return QIcon();
}

QIcon caution()
{
    return QApplication::style()->standardIcon(QStyle::SP_MessageBoxWarning);
}

QIcon stop()
{
    return QApplication::style()->standardIcon(QStyle::SP_MessageBoxCritical);
}

QIcon iconForPath(const QString &path)
{
    static QFileIconProvider provider;
    const QIcon icon = provider.icon(QFileInfo(path));
    return icon.isNull() ? folderIcon() : icon;
}

QIcon folderIcon()
{
    static QFileIconProvider provider;
    return provider.icon(QFileIconProvider::Folder);
}

} // namespace WizardImages
