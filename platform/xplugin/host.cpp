// The host mirror: one frameless top-level QWindow per frame, kept on the GUI thread in line
// with the plugin's state. It runs only from queued calls and Qt events on the GUI thread, and
// takes the state mutex just long enough to copy what it needs.
#include "internal.h"

#include <QBackingStore>
#include <QCursor>
#include <QEvent>
#include <QExposeEvent>
#include <QIcon>
#include <QGuiApplication>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <unordered_map>

namespace xplugin {

namespace {

class FrameWindow : public QWindow {
public:
    FrameWindow(xp_window_id id, xp_native_window_id native) : id_(id), native_(native)
    {
        setFlags(Qt::Window | Qt::FramelessWindowHint);
        setSurfaceType(QSurface::RasterSurface);
        setProperty(XP_NATIVE_WINDOW_PROPERTY, uint(native));
        store_ = new QBackingStore(this);
        connect(this, &QWindow::visibleChanged, this, [this] { reportState(); });
        connect(this, &QWindow::activeChanged, this, [this] { reportState(); });
        connect(this, &QWindow::windowStateChanged, this, [this] { reportState(); });
    }
    ~FrameWindow() override { delete store_; }

    xp_window_id id() const { return id_; }
    bool wantShown = false;
    bool masked = false;

    // Gives the window the frame's geometry, remembered so that its echo is not taken for a
    // change made on the host.
    void placeAt(const QRect &r)
    {
        if (placed_.size() > 64)
            placed_.erase(placed_.begin(), placed_.begin() + 32);
        placed_.push_back(r);
        setGeometry(r);
    }

    // Puts the given part of the frame's shown pixels on the host.
    void paint(const QRegion &region)
    {
        if (!isExposed())
            return;  // the expose event paints everything
        State &s = state();
        QSize size;
        {
            std::lock_guard lock(s.mutex);
            Frame *f = findFrame(s, id_);
            if (!f)
                return;
            size = f->shown.size();
        }
        if (store_->size() != size)
            store_->resize(size);
        const QRegion r = region & QRect(QPoint(0, 0), size);
        if (r.isEmpty())
            return;
        store_->beginPaint(r);
        {
            std::lock_guard lock(s.mutex);
            Frame *f = findFrame(s, id_);
            if (f && f->shown.size() == size) {
                QPainter p(store_->paintDevice());
                p.setCompositionMode(QPainter::CompositionMode_Source);
                for (const QRect &rc : r)
                    p.drawImage(rc.topLeft(), f->shown, rc);
            }
        }
        store_->endPaint();
        store_->flush(r);
    }

protected:
    void exposeEvent(QExposeEvent *) override
    {
        if (isExposed())
            paint(QRect(0, 0, 32767, 32767));  // clipped to the frame
    }

    void moveEvent(QMoveEvent *) override { checkHostGeometry(); }
    void resizeEvent(QResizeEvent *) override { checkHostGeometry(); }

    bool event(QEvent *e) override
    {
        if (e->type() == QEvent::Close) {
            // The host asked to close the frame (e.g. its window manager): the frame belongs
            // to the X server, which decides; tell it and keep the window.
            e->ignore();
            postEvent(XP_EVENT_WINDOW_CLOSE, {native_});
            return true;
        }
        return QWindow::event(e);
    }

private:
    // A geometry the frame was never given came from the host (its window manager, a
    // script): the X server is told, and the frame follows when the X window does.
    void checkHostGeometry()
    {
        const QRect g = geometry();
        for (auto it = placed_.begin(); it != placed_.end(); ++it) {
            if (*it == g) {
                placed_.erase(placed_.begin(), it + 1);
                return;
            }
        }
        {
            State &s = state();
            std::lock_guard lock(s.mutex);
            Frame *f = findFrame(s, id_);
            if (!f || QRect(f->x, f->y, f->width, f->height) == g)
                return;
        }
        postEvent(XP_EVENT_WINDOW_GEOMETRY, {native_, uint32_t(g.x()), uint32_t(g.y()),
                                             uint32_t(g.width()), uint32_t(g.height())});
    }

    void reportState()
    {
        unsigned bits = 0;
        if (isVisible())
            bits |= XP_STATE_VISIBLE;
        if (isActive())
            bits |= XP_STATE_ACTIVE;
        if (windowStates() & Qt::WindowMinimized)
            bits |= XP_STATE_MINIMIZED;
        if (bits == reported_)
            return;
        reported_ = bits;
        postEvent(XP_EVENT_WINDOW_STATE, {native_, bits});
    }

    xp_window_id id_;
    xp_native_window_id native_;
    QBackingStore *store_;
    unsigned reported_ = 0;
    std::vector<QRect> placed_;
};

class Host : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    Q_INVOKABLE void setup()
    {
        {
            // Pairs with the lock xp_init held while queueing this call.
            std::lock_guard lock(state().mutex);
        }
        auto *app = qGuiApp;
        connect(app, &QCoreApplication::aboutToQuit, this, &Host::shutdown);
        connect(app, &QGuiApplication::screenAdded, this, [this](QScreen *sc) {
            watchScreen(sc);
            displayChanged();
        });
        connect(app, &QGuiApplication::screenRemoved, this, &Host::displayChanged);
        connect(app, &QGuiApplication::primaryScreenChanged, this, &Host::displayChanged);
        for (QScreen *sc : QGuiApplication::screens())
            watchScreen(sc);
    }

    Q_INVOKABLE void sync();

private:
    struct Snapshot {
        xp_window_id id;
        xp_native_window_id native;
        QRect geometry;
        bool geometryChanged, shapeChanged, mapChanged, stackChanged, titleChanged,
            transientChanged, identityChanged;
        bool hasShape;
        QRegion shape;
        bool mapped;
        std::string title;
        xp_window_id transientFor;
        QRegion present;
        std::string resName, resClass;
        QImage icon;
    };

    void watchScreen(QScreen *sc)
    {
        connect(sc, &QScreen::geometryChanged, this, &Host::displayChanged);
        connect(sc, &QScreen::availableGeometryChanged, this, &Host::displayChanged);
    }

    // Several screen signals come for one change; they make one event.
    void displayChanged()
    {
        if (displayChangeQueued_)
            return;
        displayChangeQueued_ = true;
        QTimer::singleShot(0, this, [this] {
            displayChangeQueued_ = false;
            postEvent(XP_EVENT_DISPLAY_CHANGED, {});
        });
    }

    void shutdown()
    {
        {
            State &s = state();
            std::lock_guard lock(s.mutex);
            s.hostGone = true;
        }
        for (auto &[id, w] : windows_)
            delete w;
        windows_.clear();
    }

    FrameWindow *window(xp_window_id id)
    {
        auto it = windows_.find(id);
        return it == windows_.end() ? nullptr : it->second;
    }

    void applyCursor(FrameWindow *w)
    {
        if (!cursorVisible_)
            w->setCursor(Qt::BlankCursor);
        else if (!cursorPixmap_.isNull())
            w->setCursor(QCursor(cursorPixmap_, cursorHotX_, cursorHotY_));
        else
            w->unsetCursor();
    }

    // Puts w directly below `above` in the host's stacking order, or on top without one.
    static void restack(FrameWindow *w, FrameWindow *above)
    {
        auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        if (!x11) {
            if (!above)
                w->raise();
            return;
        }
        xcb_connection_t *c = x11->connection();
        if (above) {
            const uint32_t values[2] = {uint32_t(above->winId()), XCB_STACK_MODE_BELOW};
            xcb_configure_window(c, xcb_window_t(w->winId()),
                                 XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE,
                                 values);
        } else {
            const uint32_t values[1] = {XCB_STACK_MODE_ABOVE};
            xcb_configure_window(c, xcb_window_t(w->winId()), XCB_CONFIG_WINDOW_STACK_MODE,
                                 values);
        }
        xcb_flush(c);
    }

    // Qt writes WM_TRANSIENT_FOR only when a window is shown; a frame's parent can change at
    // any time, so on X hosts the property is also written at once.
    static void setTransientFor(FrameWindow *w, FrameWindow *parent)
    {
        w->setTransientParent(parent);
        auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        if (!x11)
            return;
        xcb_connection_t *c = x11->connection();
        const xcb_window_t win = xcb_window_t(w->winId());
        if (parent) {
            const uint32_t value = uint32_t(parent->winId());
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, win, XCB_ATOM_WM_TRANSIENT_FOR,
                                XCB_ATOM_WINDOW, 32, 1, &value);
        } else {
            xcb_delete_property(c, win, XCB_ATOM_WM_TRANSIENT_FOR);
        }
        xcb_flush(c);
    }

    // The program's class and icon on its host window, so the host's taskbar names it.
    static void setIdentity(FrameWindow *w, const std::string &name, const std::string &cls,
                            const QImage &icon)
    {
        w->setIcon(icon.isNull() ? QIcon() : QIcon(QPixmap::fromImage(icon)));
        auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        if (!x11)
            return;
        xcb_connection_t *c = x11->connection();
        const xcb_window_t win = xcb_window_t(w->winId());
        std::string value;
        if (cls.empty()) {
            const QByteArray app = QCoreApplication::applicationName().toUtf8();
            value = app.toStdString() + '\0' + app.toStdString() + '\0';
        } else {
            value = name + '\0' + cls + '\0';
        }
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, win, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING,
                            8, uint32_t(value.size()), value.data());
        xcb_flush(c);
    }

    std::unordered_map<xp_window_id, FrameWindow *> windows_;
    bool displayChangeQueued_ = false;
    QPixmap cursorPixmap_;
    int cursorHotX_ = 0, cursorHotY_ = 0;
    bool cursorVisible_ = true;
};

void Host::sync()
{
    std::vector<Snapshot> snaps;
    std::vector<xp_window_id> destroyed;
    std::vector<xp_window_id> order;
    bool cursorChanged = false;
    QImage cursorImage;
    {
        State &s = state();
        std::lock_guard lock(s.mutex);
        s.syncQueued = false;
        if (s.hostGone) {
            s.pending.clear();
            s.destroyed.clear();
            return;
        }
        if (s.updatesDisabled > 0)
            return;  // picked up again when updates are re-enabled
        destroyed.swap(s.destroyed);
        for (xp_window_id id : s.pending) {
            Frame *f = findFrame(s, id);
            if (!f)
                continue;
            Snapshot n{f->id, f->native, QRect(f->x, f->y, f->width, f->height),
                       f->hostGeometry, f->hostShape, f->hostMap, f->hostStack, f->hostTitle,
                       f->hostTransient, f->hostIdentity, f->hasShape, f->shape, f->mapped,
                       f->title, f->transientFor, f->present, f->resName, f->resClass, f->icon};
            f->hostGeometry = f->hostShape = f->hostMap = f->hostStack = f->hostTitle =
                f->hostTransient = f->hostIdentity = false;
            f->present = QRegion();
            snaps.push_back(std::move(n));
        }
        s.pending.clear();
        order = s.order;
        if (s.cursorChanged) {
            s.cursorChanged = false;
            cursorChanged = true;
            cursorImage = s.cursorSet ? s.cursorImage : QImage();
            cursorHotX_ = s.cursorHotX;
            cursorHotY_ = s.cursorHotY;
            cursorVisible_ = s.cursorVisible;
        }
    }

    for (xp_window_id id : destroyed) {
        FrameWindow *w = window(id);
        if (!w)
            continue;
        windows_.erase(id);
        for (auto &[other, o] : windows_)
            if (o->transientParent() == w)
                o->setTransientParent(nullptr);
        delete w;
    }

    if (cursorChanged) {
        cursorPixmap_ = cursorImage.isNull() ? QPixmap() : QPixmap::fromImage(cursorImage);
        for (auto &[id, w] : windows_)
            applyCursor(w);
    }

    for (Snapshot &n : snaps) {
        FrameWindow *w = window(n.id);
        if (!w) {
            w = new FrameWindow(n.id, n.native);
            windows_.emplace(n.id, w);
            w->placeAt(n.geometry);
            applyCursor(w);
            w->create();
        }
        if (n.geometryChanged)
            w->placeAt(n.geometry);
        if (n.identityChanged)
            setIdentity(w, n.resName, n.resClass, n.icon);
        if (n.shapeChanged && (n.hasShape || w->masked)) {
            w->setMask(n.hasShape ? n.shape : QRegion());
            w->masked = n.hasShape;
        }
        if (n.titleChanged)
            w->setTitle(QString::fromUtf8(n.title.data(), qsizetype(n.title.size())));
        if (n.mapChanged || n.shapeChanged) {
            w->wantShown = n.mapped && !(n.hasShape && n.shape.isEmpty());
            if (!w->wantShown)
                w->hide();
            else if (!w->isVisible())
                n.stackChanged = true;
        }
    }
    for (Snapshot &n : snaps) {
        if (!n.transientChanged)
            continue;
        FrameWindow *w = window(n.id);
        setTransientFor(w, n.transientFor ? window(n.transientFor) : nullptr);
    }

    // Place the restacked frames from the top down, each directly below the nearest shown
    // frame above it in the plugin's order; then show them.
    std::vector<std::pair<size_t, FrameWindow *>> restacked;
    for (Snapshot &n : snaps) {
        FrameWindow *w = window(n.id);
        if (!n.stackChanged || !w->wantShown)
            continue;
        auto it = std::find(order.begin(), order.end(), n.id);
        if (it != order.end())
            restacked.emplace_back(size_t(it - order.begin()), w);
    }
    std::sort(restacked.begin(), restacked.end(),
              [](const auto &a, const auto &b) { return a.first > b.first; });
    for (auto &[index, w] : restacked) {
        FrameWindow *above = nullptr;
        for (size_t i = index + 1; i < order.size() && !above; ++i) {
            FrameWindow *o = window(order[i]);
            if (o && o->wantShown && o->isVisible())
                above = o;
        }
        w->create();
        restack(w, above);
        if (!w->isVisible())
            w->show();
    }

    for (Snapshot &n : snaps) {
        if (n.present.isEmpty())
            continue;
        if (FrameWindow *w = window(n.id))
            w->paint(n.present);
    }
}

}  // namespace

QObject *createHost()
{
    // Made on the calling thread, handed to the GUI thread, set up there.
    auto *host = new Host;
    host->moveToThread(QCoreApplication::instance()->thread());
    QMetaObject::invokeMethod(host, "setup", Qt::QueuedConnection);
    return host;
}

}  // namespace xplugin

#include "host.moc"
