// When an X client of the product (the window manager, the pasteboard proxy) that ended
// abnormally is started again: after a run of at least kCalmSeconds always, after shorter runs
// at most kMaxInARow times in a row, so that a client that dies right after each start is given
// up instead of being started for ever.
#pragma once

#include <QElapsedTimer>

class ClientRestarts
{
public:
    static constexpr int kMaxInARow = 5;
    static constexpr int kCalmSeconds = 10;

    // The client was started.
    void started() { m_run.start(); }
    // The client ended abnormally: true when it may be started again.
    bool mayRestart()
    {
        if (m_run.isValid() && m_run.elapsed() >= kCalmSeconds * 1000)
            m_inARow = 0;
        m_run.invalidate();
        return ++m_inARow <= kMaxInARow;
    }
    // Abnormal ends in a row, the last one included.
    int inARow() const { return m_inARow; }

private:
    QElapsedTimer m_run;
    int m_inARow = 0;
};
