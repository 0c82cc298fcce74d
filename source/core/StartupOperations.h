// The start-up operations of the application delegate's graph that wait for the X server:
// the bottle update (whose operation is also the gate of all deferred work), the CD helper's
// set-up and the usage question. Each runs on the main queue.
//
// The bottle update brings outdated bottles and the product up to date (the update window);
// the CD helper is not installed (there is no CD helper program yet) and the usage question is
// not asked; the start-up graph and its order are final.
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
    void main() override {}
};

class AskCollectUsageOp : public tq::Operation
{
public:
    AskCollectUsageOp() { setName(QStringLiteral("AskCollectUsageOp")); }

protected:
    void main() override {}
};
