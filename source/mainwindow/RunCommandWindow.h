// The Run Command window, as the launcher tree's "Run Command…" launcher uses it: a small
// interface, so that the tree opens the window without depending on how it is made.
#pragma once

#include "EngineInterface.h"

#include <functional>
#include <memory>

class RunCommandWindow
{
public:
    virtual ~RunCommandWindow() = default;
    virtual void loadWindow() = 0;
    virtual void setSelectedBottle(const BottleRef &bottle) = 0;
    virtual void showWindow() = 0;
    // Keeps the window's controller alive until its window closes.
    virtual void setOwnsSelf(bool ownsSelf) = 0;
};
using RunCommandWindowFactory = std::function<std::shared_ptr<RunCommandWindow>()>;
