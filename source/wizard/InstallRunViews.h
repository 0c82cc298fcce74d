// The pages step 4 of the install wizard shows once the install has begun: the progress page
// (what is being installed, the steps done of all, and one row per labelled subtask with its
// status text and download progress, failed rows first, then running ones, newest first
// otherwise) and the finished page (the completion message and notes, whose links open in the
// user's programs). Main thread only.
#pragma once

#include "TaskStatus.h"

#include <QList>
#include <QWidget>

class QLabel;
class QProgressBar;
class QTextBrowser;
class QVBoxLayout;

class InstallProgressView : public QWidget
{
    Q_OBJECT
public:
    explicit InstallProgressView(QWidget *parent = nullptr);

    QLabel *installingApplicationLabel() const { return m_label; }
    // The rows follow the statuses given (newest first) and each status's changes.
    void setDisplayedInstallTasks(const QList<TaskStatusRef> &tasks);
    void setStepCounts(int completed, int total);
    // The rows in the order shown, for tests: "description: status".
    QStringList rowTexts() const;

private:
    void arrangeRows();

    QLabel *m_label = nullptr;
    QProgressBar *m_overall = nullptr;
    QVBoxLayout *m_rowsLayout = nullptr;
    QList<TaskStatusRef> m_tasks;
    QList<QWidget *> m_rows; // one per task, same order as m_tasks
};

class InstallFinishedView : public QWidget
{
    Q_OBJECT
public:
    explicit InstallFinishedView(QWidget *parent = nullptr);
    void setCompletionMessage(const QString &message);
    // The notes as HTML (empty: none).
    void setCompletionNotes(const QString &html);
    QLabel *messageLabel() const { return m_message; }
    QTextBrowser *notesView() const { return m_notes; }

private:
    QLabel *m_message = nullptr;
    QTextBrowser *m_notes = nullptr;
};
