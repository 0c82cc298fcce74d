// Scrolls a "Programs" section of N launchers (5,000 by default) from top to bottom in steps of
// 40 points, drawing every step, and prints the frames per second, the slowest frame and how
// many item views were made against how many cells were shown.
#include "SectionedIconViewController.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <cstdio>
#include <vector>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const int count = argc > 1 ? std::max(1, atoi(argv[1])) : 5000;
    QPixmap picture(48, 48);
    picture.fill(Qt::transparent);
    {
        QPainter p(&picture);
        p.setBrush(QColor(70, 110, 180));
        p.drawRoundedRect(4, 4, 40, 40, 8, 8);
    }
    const QIcon icon(picture);
    NodeList launchers;
    for (int i = 0; i < count; ++i) {
        auto node = LauncherTreeNode::create();
        node->setName(QStringLiteral("Launcher %1").arg(i, 5, 10, QLatin1Char('0')));
        node->setIcon(icon);
        launchers.append(node);
    }
    IconSection programs(QStringLiteral("Programs"), launchers);
    SectionedIconViewController controller({&programs});
    controller.setExtraSpaceSection(&programs);
    QMainWindow window;
    window.setCentralWidget(controller.view());
    window.resize(800, 600);
    window.show();
    QCoreApplication::processEvents();

    TQCollectionView *grid = controller.controllerForSection(&programs)->collectionView();
    QScrollBar *bar = controller.outlineView()->verticalScrollBar();
    QElapsedTimer total, frame;
    std::vector<qint64> frameNs;
    total.start();
    for (int value = 0;; value = std::min(value + 40, bar->maximum())) {
        frame.start();
        bar->setValue(value);
        QCoreApplication::processEvents();
        window.repaint();
        frameNs.push_back(frame.nsecsElapsed());
        if (value == bar->maximum())
            break;
    }
    const double seconds = total.nsecsElapsed() / 1e9;
    const int frames = int(frameNs.size());
    const qint64 slowestNs = *std::max_element(frameNs.begin(), frameNs.end());
    const long over16 = std::count_if(frameNs.begin(), frameNs.end(), [](qint64 ns) { return ns > 16000000; });
    std::vector<qint64> sorted = frameNs;
    std::sort(sorted.begin(), sorted.end());
    int made = 0;
    for (int i = 0; i < grid->itemCount(); ++i)
        made += grid->itemAtIndex(i)->viewLoaded();
    const int columns = grid->columnCountForWidth(grid->width());
    const int shownRows = (bar->maximum() + controller.outlineView()->viewport()->height())
                              / IconViewBox::CellSize.height() + 1;
    std::printf("launchers %d, frames %d, %.1f frames/s, median %.2f ms, slowest frame %.2f ms (frame %d), "
                "%ld frames over 16 ms\n",
                count, frames, frames / seconds, sorted[sorted.size() / 2] / 1e6, slowestNs / 1e6,
                int(std::max_element(frameNs.begin(), frameNs.end()) - frameNs.begin()), over16);
    std::printf("item views made %d, cells that came into view at most %d\n", made,
                std::min(count, shownRows * columns));
    return 0;
}
