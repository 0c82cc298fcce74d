// Frame decoration: the geometry of the title bar and its buttons, hit testing, and drawing
// the decoration into a frame's pixels.
#include "internal.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>

#include <algorithm>

using namespace xplugin;

namespace {

struct Layout {
    int titleHeight;  // 0: no title bar
    int button;       // button side
    bool minimizeZoom;
};

bool layoutFor(int frameClass, Layout *l)
{
    switch (frameClass) {
    case XP_FRAME_CLASS_NONE:
        *l = {0, 0, false};
        return true;
    case XP_FRAME_CLASS_DOCUMENT:
        *l = {22, 14, true};
        return true;
    case XP_FRAME_CLASS_UTILITY:
        *l = {16, 10, false};
        return true;
    default:
        return false;
    }
}

QRect toRect(const xp_box &b)
{
    return QRect(QPoint(b.x1, b.y1), QPoint(b.x2 - 1, b.y2 - 1));
}

xp_box toBox(const QRect &r)
{
    auto clamp = [](int v) { return int16_t(std::clamp(v, -32768, 32767)); };
    return xp_box{clamp(r.left()), clamp(r.top()), clamp(r.left() + r.width()),
                  clamp(r.top() + r.height())};
}

// The rectangle of one part of the decoration; empty when the class has no such part.
QRect partRect(int part, const Layout &l, const QRect &outer, const QRect &inner)
{
    const int gap = 6;
    const int buttonTop = outer.top() + (l.titleHeight - l.button) / 2;
    auto button = [&](int fromRight) {
        return QRect(outer.left() + outer.width() - gap - l.button - fromRight * (l.button + gap),
                     buttonTop, l.button, l.button);
    };
    switch (part) {
    case XP_FRAME_PART_TITLEBAR:
        return l.titleHeight ? QRect(outer.left(), outer.top(), outer.width(), l.titleHeight)
                             : QRect();
    case XP_FRAME_PART_CLOSE:
        return l.titleHeight ? button(0) : QRect();
    case XP_FRAME_PART_ZOOM:
        return l.minimizeZoom ? button(1) : QRect();
    case XP_FRAME_PART_MINIMIZE:
        return l.minimizeZoom ? button(2) : QRect();
    case XP_FRAME_PART_GROWBOX:
        return l.titleHeight ? QRect(inner.left() + inner.width() - 16,
                                     inner.top() + inner.height() - 16, 16, 16)
                             : QRect();
    default:
        return QRect();
    }
}

}  // namespace

extern "C" {

xp_error xp_frame_get_rect(int type, int frame_class, const xp_box *outer, const xp_box *inner,
                           xp_box *result)
{
    Layout l;
    if (!outer || !inner || !result || !layoutFor(frame_class, &l))
        return XP_ERR_BAD_VALUE;
    const QRect in = toRect(*inner);
    if (type == XP_FRAME_RECT_FRAME) {
        *result = toBox(in.adjusted(0, -l.titleHeight, 0, 0));
        return XP_SUCCESS;
    }
    const QRect r = partRect(type, l, toRect(*outer), in);
    if (r.isEmpty())
        return XP_ERR_BAD_VALUE;
    *result = toBox(r);
    return XP_SUCCESS;
}

xp_error xp_frame_hit_test(int frame_class, int x, int y, const xp_box *outer,
                           const xp_box *inner, int *result)
{
    Layout l;
    if (!outer || !inner || !result || !layoutFor(frame_class, &l))
        return XP_ERR_BAD_VALUE;
    const QRect out = toRect(*outer), in = toRect(*inner);
    const QPoint p(x, y);
    *result = XP_FRAME_PART_NONE;
    if (!out.contains(p))
        return XP_SUCCESS;
    for (int part : {XP_FRAME_PART_CLOSE, XP_FRAME_PART_ZOOM, XP_FRAME_PART_MINIMIZE,
                     XP_FRAME_PART_GROWBOX, XP_FRAME_PART_TITLEBAR}) {
        if (partRect(part, l, out, in).contains(p)) {
            *result = part;
            break;
        }
    }
    return XP_SUCCESS;
}

xp_error xp_frame_draw(xp_window_id id, int frame_class, unsigned int attributes,
                       const xp_box *outer, const xp_box *inner, unsigned int title_length,
                       const unsigned char *title)
{
    Layout l;
    if (!outer || !inner || (title_length && !title) || title_length > 65536 ||
        !layoutFor(frame_class, &l))
        return XP_ERR_BAD_VALUE;
    State &s = state();
    {
        std::lock_guard lock(s.mutex);
        if (!s.initialised)
            return XP_ERR_NOT_READY;
        Frame *f = findFrame(s, id);
        if (!f)
            return XP_ERR_BAD_ID;
        if (f->buffer->bytesPerPixel == 1)
            return XP_ERR_UNSUPPORTED;  // no painting on indexed pixels
        // Once the process ends, the toolkit's painting state may be destroyed under us.
        if (s.paintingEnded)
            return XP_SUCCESS;
        const QRect out = toRect(*outer), in = toRect(*inner);
        const QString text = QString::fromUtf8(reinterpret_cast<const char *>(title),
                                               qsizetype(title_length));
        QImage img = f->buffer->image(f->width, f->height);
        const QRegion area = (QRegion(out) - QRegion(in)) & QRect(0, 0, f->width, f->height);
        if (!area.isEmpty()) {
            QPainter p(&img);
            p.setClipRegion(area);
            const bool active = attributes & XP_FRAME_ATTR_ACTIVE;
            p.fillRect(out, active ? QColor(0xd6, 0xd6, 0xd6) : QColor(0xec, 0xec, 0xec));
            const QRect bar = partRect(XP_FRAME_PART_TITLEBAR, l, out, in);
            if (!bar.isEmpty()) {
                QLinearGradient g(bar.topLeft(), bar.bottomLeft());
                g.setColorAt(0, active ? QColor(0xe8, 0xe8, 0xe8) : QColor(0xf4, 0xf4, 0xf4));
                g.setColorAt(1, active ? QColor(0xc4, 0xc4, 0xc4) : QColor(0xe4, 0xe4, 0xe4));
                p.fillRect(bar, g);
                p.setRenderHint(QPainter::Antialiasing);
                struct {
                    int part;
                    unsigned pressed;
                    QColor colour;
                } buttons[] = {{XP_FRAME_PART_CLOSE, XP_FRAME_ATTR_CLOSE_PRESSED, QColor(0xe0, 0x44, 0x3e)},
                               {XP_FRAME_PART_ZOOM, XP_FRAME_ATTR_ZOOM_PRESSED, QColor(0x1a, 0xab, 0x29)},
                               {XP_FRAME_PART_MINIMIZE, XP_FRAME_ATTR_MINIMIZE_PRESSED, QColor(0xde, 0xa1, 0x23)}};
                int textRight = bar.right();
                for (const auto &b : buttons) {
                    const QRect r = partRect(b.part, l, out, in);
                    if (r.isEmpty())
                        continue;
                    textRight = std::min(textRight, r.left() - 4);
                    QColor c = active ? b.colour : QColor(0xb8, 0xb8, 0xb8);
                    if (attributes & b.pressed)
                        c = c.darker(140);
                    p.setPen(c.darker(120));
                    p.setBrush(c);
                    p.drawEllipse(r.adjusted(0, 0, -1, -1));
                }
                QFont font = p.font();
                font.setPixelSize(std::max(8, l.titleHeight * 6 / 10));
                p.setFont(font);
                p.setPen(active ? QColor(0x20, 0x20, 0x20) : QColor(0x80, 0x80, 0x80));
                const QRect textRect(bar.left() + 8, bar.top(), textRight - bar.left() - 8,
                                     bar.height());
                p.drawText(textRect, Qt::AlignCenter,
                           p.fontMetrics().elidedText(text, Qt::ElideRight, textRect.width()));
            }
        }
        presentLocked(s, *f, area);
        const std::string newTitle =
            title_length ? std::string(reinterpret_cast<const char *>(title), title_length)
                         : std::string();
        if (f->title != newTitle) {
            f->title = newTitle;
            f->hostTitle = true;
            markPending(s, *f);
        }
        scheduleLocked(s);
    }
    // The first title drawn made the painting's lazily made state: the end of painting is
    // registered again behind it.
    static std::once_flag afterFirstTitle;
    std::call_once(afterFirstTitle, endPaintingAtExit);
    return XP_SUCCESS;
}

}  // extern "C"
