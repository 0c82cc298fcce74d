#include "InstallRunViews.h"

#include <QDesktopServices>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QScrollArea>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// One row: the subtask's label, its status text and, while it downloads, a progress bar.
class TaskRow : public QFrame
{
public:
    TaskRow(const TaskStatusRef &status, QWidget *parent) : QFrame(parent), m_status(status)
    {
        setObjectName(QStringLiteral("installTaskRow"));
        setStyleSheet(QStringLiteral("#installTaskRow { border-bottom: 1px solid #e4e4e4; }"));
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(4, 6, 4, 6);
        layout->setSpacing(3);
        m_title = new QLabel(this);
        m_title->setTextFormat(Qt::PlainText);
        QFont bold = m_title->font();
        bold.setBold(true);
        m_title->setFont(bold);
        m_statusText = new QLabel(this);
        m_statusText->setTextFormat(Qt::PlainText);
        m_bar = new QProgressBar(this);
        m_bar->setTextVisible(false);
        m_bar->setMaximumHeight(8);
        layout->addWidget(m_title);
        layout->addWidget(m_bar);
        layout->addWidget(m_statusText);
        TaskStatus *s = status.get();
        for (auto signal : {&TaskStatus::taskDescriptionChanged, &TaskStatus::statusChanged, &TaskStatus::runningChanged,
                            &TaskStatus::finishedChanged, &TaskStatus::failedChanged, &TaskStatus::progressChanged,
                            &TaskStatus::progressMaxChanged})
            connect(s, signal, this, [this] { refresh(); });
        refresh();
    }

    QString text() const { return m_title->text() + QStringLiteral(": ") + m_statusText->text(); }

    void refresh()
    {
        m_title->setText(m_status->taskDescription());
        m_statusText->setText(m_status->status());
        m_statusText->setStyleSheet(m_status->failed() ? QStringLiteral("color: #b00020;") : QString());
        const bool sized = m_status->running() && m_status->progressMax() > 0;
        m_bar->setVisible(m_status->running());
        if (sized) {
            m_bar->setRange(0, 1000);
            m_bar->setValue(int(1000 * std::min(1.0, m_status->progress() / m_status->progressMax())));
        } else {
            m_bar->setRange(0, 0); // busy
        }
    }

private:
    TaskStatusRef m_status;
    QLabel *m_title;
    QLabel *m_statusText;
    QProgressBar *m_bar;
};

} // namespace

InstallProgressView::InstallProgressView(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("installProgressView"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 18, 24, 12);
    layout->setSpacing(10);
    m_label = new QLabel(this);
    m_label->setObjectName(QStringLiteral("installingApplicationLabel"));
    m_label->setTextFormat(Qt::PlainText);
    m_label->setAlignment(Qt::AlignHCenter);
    QFont big = m_label->font();
    big.setPointSizeF(big.pointSizeF() * 1.6);
    m_label->setFont(big);
    m_overall = new QProgressBar(this);
    m_overall->setTextVisible(false);
    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *rows = new QWidget;
    m_rowsLayout = new QVBoxLayout(rows);
    m_rowsLayout->setContentsMargins(0, 0, 0, 0);
    m_rowsLayout->setSpacing(0);
    m_rowsLayout->addStretch(1);
    scroll->setWidget(rows);
    layout->addWidget(m_label);
    layout->addWidget(m_overall);
    layout->addWidget(scroll, 1);
}

void InstallProgressView::setDisplayedInstallTasks(const QList<TaskStatusRef> &tasks)
{
    QList<QWidget *> rows;
    for (const TaskStatusRef &task : tasks) {
        const int at = m_tasks.indexOf(task);
        if (at >= 0) {
            rows.append(m_rows.takeAt(at));
            m_tasks.removeAt(at);
        } else {
            auto *row = new TaskRow(task, this);
            for (auto signal : {&TaskStatus::runningChanged, &TaskStatus::failedChanged})
                connect(task.get(), signal, this, [this] { arrangeRows(); });
            rows.append(row);
        }
    }
    qDeleteAll(m_rows); // rows of statuses no longer shown
    m_rows = rows;
    m_tasks = tasks;
    arrangeRows();
}

void InstallProgressView::arrangeRows()
{
    // Failed rows first, then running rows; newest first within each.
    QList<int> order;
    for (int i = 0; i < m_tasks.size(); ++i)
        order.append(i);
    std::stable_sort(order.begin(), order.end(), [this](int a, int b) {
        const TaskStatus &x = *m_tasks[a], &y = *m_tasks[b];
        if (x.failed() != y.failed())
            return x.failed();
        return x.running() && !y.running();
    });
    for (int i = 0; i < order.size(); ++i) {
        m_rowsLayout->removeWidget(m_rows[order[i]]);
        m_rowsLayout->insertWidget(i, m_rows[order[i]]);
    }
}

QStringList InstallProgressView::rowTexts() const
{
    QStringList out;
    for (int i = 0; i < m_rowsLayout->count(); ++i)
        if (auto *row = dynamic_cast<TaskRow *>(m_rowsLayout->itemAt(i)->widget()))
            out.append(row->text());
    return out;
}

void InstallProgressView::setStepCounts(int completed, int total)
{
    m_overall->setRange(0, std::max(total, 1));
    m_overall->setValue(std::clamp(completed, 0, std::max(total, 1)));
}

InstallFinishedView::InstallFinishedView(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("installFinishedView"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 30, 24, 12);
    layout->setSpacing(16);
    m_message = new QLabel(this);
    m_message->setObjectName(QStringLiteral("completionMessage"));
    m_message->setTextFormat(Qt::PlainText);
    m_message->setWordWrap(true);
    m_message->setAlignment(Qt::AlignHCenter);
    QFont big = m_message->font();
    big.setPointSizeF(big.pointSizeF() * 1.6);
    m_message->setFont(big);
    m_notes = new QTextBrowser(this);
    m_notes->setObjectName(QStringLiteral("completionNotes"));
    m_notes->setFrameShape(QFrame::NoFrame);
    m_notes->setOpenLinks(false);
    connect(m_notes, &QTextBrowser::anchorClicked, this, [](const QUrl &url) {
        // The debug log (a file) and the notes' web pages; nothing else is opened.
        const QString scheme = url.scheme().toLower();
        if (scheme == QLatin1String("file") || scheme == QLatin1String("http") || scheme == QLatin1String("https"))
            QDesktopServices::openUrl(url);
    });
    layout->addWidget(m_message);
    layout->addWidget(m_notes, 1);
}

void InstallFinishedView::setCompletionMessage(const QString &message) { m_message->setText(message); }

void InstallFinishedView::setCompletionNotes(const QString &html)
{
    if (html.isEmpty())
        m_notes->clear();
    else
        m_notes->setHtml(html);
}
