// The start-up operations of the application delegate's graph that wait for the X server:
// the bottle update (whose operation is also the gate of all deferred work), the CD helper's
// set-up and the usage question. Each runs on the main queue.
//
// The bottle update brings outdated bottles and the product up to date (the update window);
// the CD helper follows the "AutoLaunch" preference; the usage question is asked once, from
// the third day after the first run on. The preferences window runs the CD helper's set-up
// again when the preference changes.
#pragma once

#include "operations/Operation.h"

class AskUpdateBottlesOp : public tq::Operation
{
public:
    AskUpdateBottlesOp() { setName(QStringLiteral("AskUpdateBottlesOp")); }

protected:
    // Nothing when the bottle folder exists, no managed bottle is outdated and no product
    // upgrade is pending; else the update window, modal (without a bottle folder and without
    // bottles to upgrade: the product upgrade alone, without a window).
    void main() override;
};

class SetupCDHelperByPrefsOp : public tq::Operation
{
public:
    SetupCDHelperByPrefsOp() { setName(QStringLiteral("SetupCDHelperByPrefsOp")); }

protected:
    // "AutoLaunch" 0 or 1 installs the helper as a login item and starts it, any other value
    // removes it; the value is then written into every helped application's settings.
    void main() override;
};

class AskCollectUsageOp : public tq::Operation
{
public:
    AskCollectUsageOp() { setName(QStringLiteral("AskCollectUsageOp")); }

    // Whole days since "FirstRunDate" from which on the question is asked.
    static constexpr int MinimumDays = 2;

protected:
    // Nothing when the user has answered, "FirstRunDate" is missing or less than two days
    // old; else the question, whose answer ("1", "0", or none for "Ask Me Later") goes to the
    // engine.
    void main() override;
};
