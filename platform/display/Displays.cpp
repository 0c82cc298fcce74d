#include "Displays.h"

#include "SystemLog.h"

#include <QGuiApplication>
#include <QScreen>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {

struct Display {
    TQRect bounds;
    TQRect visible;
};

std::mutex snapshotMutex;
std::vector<Display> snapshot;
std::atomic<unsigned> generation{0};
std::atomic<int> mainCaptured{0};
void (*changeHandler)(void *) = nullptr;
void *changeData = nullptr;

// "x,y,w,h;x,y,w,h": the displays to use instead of the host's.
bool parseOverride(const char *spec, std::vector<Display> &out)
{
    std::string s(spec);
    size_t pos = 0;
    while (pos <= s.size()) {
        size_t end = s.find(';', pos);
        std::string item = s.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        double v[4];
        if (sscanf(item.c_str(), "%lf,%lf,%lf,%lf", &v[0], &v[1], &v[2], &v[3]) != 4 || v[2] <= 0 || v[3] <= 0)
            return false;
        TQRect r{v[0], v[1], v[2], v[3]};
        out.push_back({r, r});
        if (end == std::string::npos)
            break;
        pos = end + 1;
    }
    return !out.empty();
}

TQRect toRect(const QRect &r)
{
    return TQRect{double(r.x()), double(r.y()), double(r.width()), double(r.height())};
}

void refresh()
{
    std::vector<Display> displays;
    const char *override = getenv("TQ_DISPLAYS");
    if (override && *override) {
        if (!parseOverride(override, displays)) {
            TQSystemLog("TQ_DISPLAYS is not a list of x,y,width,height: %s", override);
            displays.clear();
        }
    }
    if (displays.empty() && QGuiApplication::instance()) {
        QList<QScreen *> screens = QGuiApplication::screens();
        QScreen *primary = QGuiApplication::primaryScreen();
        if (primary)
            displays.push_back({toRect(primary->geometry()), toRect(primary->availableGeometry())});
        for (QScreen *s : screens)
            if (s != primary)
                displays.push_back({toRect(s->geometry()), toRect(s->availableGeometry())});
    }
    {
        std::lock_guard<std::mutex> lock(snapshotMutex);
        snapshot = std::move(displays);
        if (snapshot.size() > TQ_MAX_DISPLAYS)
            snapshot.resize(TQ_MAX_DISPLAYS);
    }
    generation.fetch_add(1);
}

void changed()
{
    refresh();
    if (changeHandler)
        changeHandler(changeData);
}

void watchScreen(QScreen *screen)
{
    QObject::connect(screen, &QScreen::geometryChanged, qApp, [] { changed(); });
    QObject::connect(screen, &QScreen::availableGeometryChanged, qApp, [] { changed(); });
}

} // namespace

extern "C" int TQDisplayCount(void)
{
    std::lock_guard<std::mutex> lock(snapshotMutex);
    return int(snapshot.size());
}

extern "C" int TQDisplayBounds(int index, TQRect *bounds)
{
    std::lock_guard<std::mutex> lock(snapshotMutex);
    if (index < 0 || size_t(index) >= snapshot.size())
        return -1;
    *bounds = snapshot[size_t(index)].bounds;
    return 0;
}

extern "C" int TQDisplayVisibleFrame(int index, TQRect *frame)
{
    std::lock_guard<std::mutex> lock(snapshotMutex);
    if (index < 0 || size_t(index) >= snapshot.size())
        return -1;
    *frame = snapshot[size_t(index)].visible;
    return 0;
}

extern "C" unsigned TQDisplayGeneration(void)
{
    return generation.load();
}

extern "C" int TQDisplayMainCaptured(void)
{
    return mainCaptured.load();
}

extern "C" void TQDisplaySetMainCaptured(int captured)
{
    mainCaptured = captured ? 1 : 0;
}

extern "C" void TQDisplayStartWatching(void (*handler)(void *data), void *data)
{
    changeHandler = handler;
    changeData = data;
    refresh();
    auto *app = qobject_cast<QGuiApplication *>(QGuiApplication::instance());
    if (!app)
        return;
    for (QScreen *s : QGuiApplication::screens())
        watchScreen(s);
    QObject::connect(app, &QGuiApplication::screenAdded, app, [](QScreen *s) {
        watchScreen(s);
        changed();
    });
    QObject::connect(app, &QGuiApplication::screenRemoved, app, [] { changed(); });
    QObject::connect(app, &QGuiApplication::primaryScreenChanged, app, [] { changed(); });
}
