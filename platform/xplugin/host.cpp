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

#include <xcb/shm.h>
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
        connect(this, &QWindow::visibleChanged, this, [this] { reportState(); });
        connect(this, &QWindow::activeChanged, this, [this] { reportState(); });
        connect(this, &QWindow::windowStateChanged, this, [this] { reportState(); });
    }
    ~FrameWindow() override
    {
        if (xcb_connection_t *c = x11Connection()) {
            if (segment_)
                xcb_shm_detach(c, segment_);
            if (gc_)
                xcb_free_gc(c, gc_);
            xcb_flush(c);
        }
        delete store_;
    }

    xp_window_id id() const { return id_; }
    bool wantShown = false;
    bool masked = false;

    // Minimises the window on the host, where the host's window manager keeps it (its taskbar
    // or icons) and gives it back when the user restores it. An X host without a window manager
    // would leave it on the screen: there it is hidden.
    void minimize()
    {
        minimizedHere = true;
        if (hostHasWindowManager())
            showMinimized();
        else
            hide();
    }
    // Minimised at the X side's request (not by the user on the host): shown normally again
    // when the X side maps the frame again.
    bool minimizedHere = false;

    // Whether a window manager runs on an X host: the root's _NET_SUPPORTING_WM_CHECK names a
    // live window that names itself (a window manager that went leaves a stale one). Hosts
    // other than X always have one (a compositor).
    static bool hostHasWindowManager()
    {
        xcb_connection_t *c = x11Connection();
        if (!c)
            return true;
        const char name[] = "_NET_SUPPORTING_WM_CHECK";
        auto *atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, sizeof name - 1, name),
                                           nullptr);
        if (!atom || atom->atom == XCB_ATOM_NONE) {
            free(atom);
            return false;
        }
        const xcb_atom_t check = atom->atom;
        free(atom);
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        auto checkOf = [&](xcb_window_t w) -> xcb_window_t {
            auto *r = xcb_get_property_reply(
                c, xcb_get_property(c, 0, w, check, XCB_ATOM_WINDOW, 0, 1), nullptr);
            xcb_window_t v = XCB_WINDOW_NONE;
            if (r && r->format == 32 && xcb_get_property_value_length(r) == 4)
                v = *static_cast<const xcb_window_t *>(xcb_get_property_value(r));
            free(r);
            return v;
        };
        const xcb_window_t w = checkOf(root);
        return w != XCB_WINDOW_NONE && checkOf(w) == w;
    }

    // Gives the window the frame's geometry, remembered so that its echo is not taken for a
    // change made on the host.
    void placeAt(const QRect &r)
    {
        if (placed_.size() > 64)
            placed_.erase(placed_.begin(), placed_.begin() + 32);
        placed_.push_back(r);
        setGeometry(r);
    }

    // Puts the given part of the frame's pixels on the host.
    void paint(const QRegion &region)
    {
        if (!isExposed())
            return;  // the expose event paints everything
        std::shared_ptr<PixelBuffer> buffer;
        QRect bounds;
        {
            State &s = state();
            std::lock_guard lock(s.mutex);
            Frame *f = findFrame(s, id_);
            if (!f || !f->buffer)
                return;
            buffer = f->buffer;
            bounds = QRect(0, 0, f->width, f->height);
        }
        const QRegion r = region & bounds;
        if (r.isEmpty())
            return;
        // The host reads the segment on its own: pixels the X server is drawing right now may
        // show half drawn until their flush puts them again.
        if (!putShared(buffer, r))
            paintThroughStore(r);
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
    // script): the X server is told, and the frame follows when the X window does. The echo
    // of a placement passes over the ones before it; it stays itself, because one change of
    // both position and size arrives twice (as a move and as a resize), and the second must
    // not be taken for the host's own while the frame has since been placed elsewhere.
    void checkHostGeometry()
    {
        const QRect g = geometry();
        for (auto it = placed_.begin(); it != placed_.end(); ++it) {
            if (*it == g) {
                placed_.erase(placed_.begin(), it);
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

    static xcb_connection_t *x11Connection()
    {
        auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        return x11 ? x11->connection() : nullptr;
    }

    // The host X server reads the shown pixels straight from their shared-memory segment: no
    // copy in between. False when that cannot be done here (no X host, no MIT-SHM, a window
    // that is not of depth 24, a segment the host cannot attach).
    bool putShared(const std::shared_ptr<PixelBuffer> &buffer, const QRegion &r)
    {
        if (buffer->shmid < 0 || sharedFailed_)
            return false;
        xcb_connection_t *c = x11Connection();
        if (!c)
            return false;
        const xcb_window_t win = xcb_window_t(winId());
        if (!depth_) {
            const xcb_query_extension_reply_t *ext = xcb_get_extension_data(c, &xcb_shm_id);
            auto *geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, win), nullptr);
            depth_ = geometry ? geometry->depth : 0xFF;
            free(geometry);
            if (!ext || !ext->present || depth_ != 24) {
                sharedFailed_ = true;
                return false;
            }
        }
        if (attached_ != buffer) {
            if (segment_)
                xcb_shm_detach(c, segment_);
            segment_ = xcb_generate_id(c);
            xcb_generic_error_t *error =
                xcb_request_check(c, xcb_shm_attach_checked(c, segment_, uint32_t(buffer->shmid),
                                                            1));
            if (error) {
                free(error);
                segment_ = 0;
                attached_.reset();
                sharedFailed_ = true;
                return false;
            }
            attached_ = buffer;  // kept mapped while the host may still read from it
        }
        if (!gc_) {
            gc_ = xcb_generate_id(c);
            xcb_create_gc(c, gc_, win, 0, nullptr);
        }
        for (const QRect &rc : r)
            xcb_shm_put_image(c, win, gc_, uint16_t(buffer->rowBytes / 4),
                              uint16_t(buffer->capacityHeight),
                              uint16_t(rc.x()), uint16_t(rc.y()), uint16_t(rc.width()),
                              uint16_t(rc.height()), int16_t(rc.x()), int16_t(rc.y()), 24,
                              XCB_IMAGE_FORMAT_Z_PIXMAP, 0, segment_, 0);
        xcb_flush(c);
        return true;
    }

    // Through Qt's backing store: other hosts, other depths. Here this process reads the
    // pixels itself, so it does so under the state mutex and only while the X server thread
    // does not hold the frame's lock; a locked frame is painted again at its unlock.
    void paintThroughStore(QRegion r)
    {
        if (!store_)
            store_ = new QBackingStore(this);
        QSize size;
        {
            State &s = state();
            std::lock_guard lock(s.mutex);
            Frame *f = findFrame(s, id_);
            if (!f)
                return;
            size = QSize(f->width, f->height);
        }
        if (store_->size() != size)
            store_->resize(size);
        store_->beginPaint(r);
        bool drawn = false;
        {
            QPainter p(store_->paintDevice());
            p.setCompositionMode(QPainter::CompositionMode_Source);
            State &s = state();
            std::lock_guard lock(s.mutex);
            Frame *f = findFrame(s, id_);
            if (f && f->buffer && f->lockCount > 0) {
                f->present += r;
                f->presentDeferred = true;
            } else if (f && f->buffer) {
                // The frame may have been resized since: what it has now is painted.
                r &= QRect(0, 0, f->width, f->height);
                const QImage image = f->buffer->image(f->width, f->height);
                for (const QRect &rc : r)
                    p.drawImage(rc.topLeft(), image, rc);
                drawn = true;
            }
        }
        store_->endPaint();
        if (drawn)
            store_->flush(r);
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
    QBackingStore *store_ = nullptr;
    std::shared_ptr<PixelBuffer> attached_;
    uint32_t segment_ = 0;
    uint32_t gc_ = 0;
    uint8_t depth_ = 0;
    bool sharedFailed_ = false;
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
        bool mapped, minimized;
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
                       f->minimized, f->title, f->transientFor, f->present, f->resName,
                       f->resClass, f->icon};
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
            if (!w->wantShown && n.minimized)
                w->minimize();
            else if (!w->wantShown)
                w->hide();
            else if (!w->isVisible() || w->minimizedHere)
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
        if (w->minimizedHere) {
            w->minimizedHere = false;
            if (w->windowStates() & Qt::WindowMinimized)
                w->setWindowStates(Qt::WindowNoState);  // the host brings it back from its taskbar
        }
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
