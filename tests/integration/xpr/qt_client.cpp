// A small Qt program for the drawing tests: one window titled by its first argument (at the position of the next two), with a coloured
// background and a line of text, drawn by Qt's own raster engine on the embedded server.
#include <QApplication>
#include <QLabel>
#include <QPalette>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QLabel label(QStringLiteral("Drawn by Qt"));
    label.setWindowTitle(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("qt client"));
    label.setAlignment(Qt::AlignCenter);
    label.setAutoFillBackground(true);
    QPalette palette = label.palette();
    palette.setColor(QPalette::Window, QColor(40, 120, 200));
    palette.setColor(QPalette::WindowText, Qt::white);
    label.setPalette(palette);
    label.resize(240, 160);
    if (argc > 3)
        label.move(QString::fromLocal8Bit(argv[2]).toInt(), QString::fromLocal8Bit(argv[3]).toInt());
    label.show();
    return app.exec();
}
