/*
 * Draws the viewer's 16-pixel icons in code from a base name and serves them as pixmaps, icons or
 * XPM files. getPixmap strips any directory and ".xpm" from the file name, asks Draw for the
 * picture, falls back to a framed two-letter box, and caches the result under the name as given.
 * knownIcons lists the base names that getIconPath writes out, once, as XPM files into an icon
 * directory, drawing each through getPixmap. The one store from baseInstance holds the cache and
 * the directory for the whole process.
 */
#include "GuiViewer/src/host/ConfigStoreBase.h"

#include <QDir>
#include <QFileInfo>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QRectF>
#include <QSaveFile>
#include <QStandardPaths>
#include <unistd.h>

namespace {

// Edge length in pixels of every icon; Text also centres its string in a square of this size.
constexpr int kSize = 16;

// Viewport rectangles of the eight layouts in a unit square (y down).
const std::vector<QRectF>& LayoutRects(int layout) {
    // The index is the layout number minus one and must lie in 0..7, because the array is read
    // without a check; Draw passes only a digit 1 to 8 less one. Each rectangle is x, y, width and
    // height as fractions of the square.
    static const std::vector<QRectF> rects[8] = {
        {{0, 0, 1, 1}},
        {{0, 0, 0.5, 1}, {0.5, 0, 0.5, 1}},
        {{0, 0, 1, 0.5}, {0, 0.5, 1, 0.5}},
        {{0, 0, 0.5, 1}, {0.5, 0, 0.5, 0.5}, {0.5, 0.5, 0.5, 0.5}},
        {{0, 0, 1, 0.5}, {0.5, 0.5, 0.5, 0.5}, {0, 0.5, 0.5, 0.5}},
        {{0, 0, 0.5, 0.5}, {0.5, 0, 0.5, 1}, {0, 0.5, 0.5, 0.5}},
        {{0, 0, 0.5, 0.5}, {0.5, 0, 0.5, 0.5}, {0, 0.5, 1, 0.5}},
        {{0, 0, 0.5, 0.5}, {0.5, 0, 0.5, 0.5}, {0.5, 0.5, 0.5, 0.5}, {0, 0.5, 0.5, 0.5}},
    };
    return rects[layout];
}

// Draws the text bold at the given pixel size, centred in the whole icon square, and leaves that
// font and pen set on the painter for the calls after it.
void Text(QPainter& p, const QString& text, const QColor& colour, int pixelSize) {
    QFont f = p.font();
    f.setPixelSize(pixelSize);
    f.setBold(true);
    p.setFont(f);
    p.setPen(colour);
    p.drawText(QRect(0, 0, kSize, kSize), Qt::AlignCenter, text);
}

// A window frame with a title bar; restore draws two overlapping ones.
void WindowIcon(QPainter& p, bool restore, const QColor& c) {
    p.setPen(QPen(c, 1));
    // Draws the outline and a 3-pixel title bar; the bar is one pixel wider than the rectangle
    // because a 1-pixel outline covers width plus one pixels.
    auto frame = [&](QRect r) {
        p.drawRect(r);
        p.fillRect(QRect(r.x(), r.y(), r.width() + 1, 3), c);
    };
    if (restore) {
        frame(QRect(5, 2, 8, 7));
        // Blanks the area under the front frame after the back frame is drawn, so the front frame
        // hides the back frame's overlapping lines; without it both sets of lines would show.
        p.fillRect(QRect(2, 6, 9, 8), Qt::white);
        frame(QRect(2, 6, 8, 7));
    } else {
        frame(QRect(2, 2, 11, 11));
    }
}

void Arrow(QPainter& p, QPointF from, QPointF to, const QColor& c) {
    p.setPen(QPen(c, 1.5));
    p.drawLine(from, to);
    // The line runs from the tip back towards the start, and setLength and setAngle keep its first
    // point, so the two 4-pixel copies turned 30 degrees either way start at the tip and form the
    // arrow head.
    QLineF l(to, from);
    QLineF a = l, b = l;
    a.setLength(4);
    b.setLength(4);
    a.setAngle(l.angle() + 30);
    b.setAngle(l.angle() - 30);
    p.drawLine(a);
    p.drawLine(b);
}

void Cube(QPainter& p, const QColor& c) {
    p.setPen(QPen(c, 1));
    // Draws the front face; coordinates ending in .5 put the 1-pixel antialiased lines on pixel
    // centres. The polyline then adds the top and right back edges, and the last line joins the
    // front top-right corner to the back.
    p.drawRect(QRectF(2.5, 5.5, 8, 8));
    p.drawPolyline(QPolygonF({{2.5, 5.5}, {5.5, 2.5}, {13.5, 2.5}, {13.5, 10.5}, {10.5, 13.5}}));
    p.drawLine(QPointF(10.5, 5.5), QPointF(13.5, 2.5));
}

// Draws the icon of one base name (without ".xpm"); false when unknown.
bool Draw(QPainter& p, const QString& base) {
    const QColor ink(20, 20, 20), grey(150, 150, 150), blue(30, 80, 200), red(200, 40, 40);
    // A base ending in "D", such as "maximizeviewD", is the grey variant of the same picture.
    if (base == "maximizeview" || base == "maximizeviewD") {
        WindowIcon(p, false, base.endsWith('D') ? grey : ink);
    } else if (base == "restoreview" || base == "restoreviewD") {
        WindowIcon(p, true, base.endsWith('D') ? grey : ink);
    } else if (base.startsWith("layout") && base.size() == 7 && base[6] >= '1' && base[6] <= '8') {
        const QRectF box(1.5, 2.5, 13, 11);
        for (const QRectF& r : LayoutRects(base[6].digitValue() - 1)) {
            QRectF q(box.x() + r.x() * box.width(), box.y() + r.y() * box.height(), r.width() * box.width(),
                     r.height() * box.height());
            p.fillRect(q, QColor(200, 220, 255));
            p.setPen(QPen(ink, 1));
            p.drawRect(q);
        }
    } else if (base == "vh_select") {
        p.setBrush(Qt::white);
        p.setPen(QPen(ink, 1));
        p.drawPolygon(QPolygonF({{4, 2}, {4, 13}, {7, 10}, {9.5, 14.5}, {11, 13.5}, {8.5, 9.5}, {12, 9}}));
    } else if (base == "vh_rotate") {
        p.setPen(QPen(blue, 1.5));
        // Qt takes arc angles in sixteenths of a degree: this is a 280-degree arc from 30 degrees,
        // leaving a gap on the right where the arrow sits.
        p.drawArc(QRectF(3, 3, 10, 10), 30 * 16, 280 * 16);
        Arrow(p, {12, 9}, {12.5, 5}, blue);
    } else if (base == "vh_pan") {
        for (QPointF d : {QPointF(0, -6), QPointF(0, 6), QPointF(-6, 0), QPointF(6, 0)})
            Arrow(p, {8, 8}, QPointF(8, 8) + d, ink);
    } else if (base == "vh_zoom" || base == "vh_zoombox") {
        if (base == "vh_zoombox") {
            p.setPen(QPen(ink, 1, Qt::DotLine));
            p.drawRect(QRectF(1.5, 1.5, 13, 13));
        }
        p.setPen(QPen(ink, 1.5));
        p.drawEllipse(QRectF(3.5, 3.5, 7, 7));
        p.drawLine(QPointF(9.5, 9.5), QPointF(13.5, 13.5));
    } else if (base == "vh_fit") {
        p.setPen(QPen(ink, 1.5));
        for (QPointF c : {QPointF(2, 2), QPointF(14, 2), QPointF(2, 14), QPointF(14, 14)}) {
            // sx and sy are +1 for a corner on the low side and -1 on the high side, so each
            // 4-pixel bracket arm points inward; corner (14, 2) draws towards (10, 2) and (14, 6).
            const double sx = c.x() < 8 ? 1 : -1, sy = c.y() < 8 ? 1 : -1;
            p.drawLine(c, c + QPointF(4 * sx, 0));
            p.drawLine(c, c + QPointF(0, 4 * sy));
        }
        p.fillRect(QRectF(6, 6, 4, 4), blue);
    } else if (base == "highlight") {
        p.fillRect(QRectF(3, 3, 10, 10), QColor(255, 220, 0));
        p.setPen(QPen(ink, 1));
        p.drawRect(QRectF(3.5, 3.5, 9, 9));
    } else if (base == "snapToNode") {
        p.setPen(QPen(grey, 1));
        // Draws grid lines at 3, 8 and 13 in both directions; the red node sits on the centre
        // crossing.
        for (int i = 3; i <= 13; i += 5) {
            p.drawLine(i, 2, i, 14);
            p.drawLine(2, i, 14, i);
        }
        p.setBrush(red);
        p.setPen(Qt::NoPen);
        p.drawEllipse(QPointF(8, 8), 2.5, 2.5);
    } else if (base == "label") {
        Text(p, "A", ink, 13);
    } else if (base == "viewsync") {
        p.setPen(QPen(ink, 1));
        p.drawRect(QRectF(1.5, 4.5, 5, 6));
        p.drawRect(QRectF(9.5, 4.5, 5, 6));
        Arrow(p, {5, 8}, {11, 8}, blue);
    } else if (base == "persp") {
        p.setPen(QPen(ink, 1));
        p.drawPolygon(QPolygonF({{5, 3}, {11, 3}, {14, 13}, {2, 13}}));
    } else if (base == "ortho") {
        p.setPen(QPen(ink, 1));
        p.drawRect(QRectF(3.5, 3.5, 9, 9));
    } else if (base.size() == 3 && base == base.toLower() &&
               QString("xyztmsar").contains(base[0]) && QString("xyztmsar").contains(base[1]) &&
               QString("xyztmsar").contains(base[2])) {
        // An isometric view: a cube with the up letter (the middle one).
        Cube(p, ink);
        // The middle letter of the three, upper-cased, is written on the front face: "yxz" shows X
        // and "xyz" shows Y.
        QFont f = p.font();
        f.setPixelSize(7);
        p.setFont(f);
        p.setPen(red);
        p.drawText(QRect(3, 6, 8, 8), Qt::AlignCenter, base.mid(1, 1).toUpper());
    } else if (base.size() >= 6 && (base.endsWith("_plus") || base.endsWith("_minus")) && base.indexOf('_') == 1) {
        Text(p, (base.endsWith("_plus") ? "+" : "-") + base.left(1).toUpper(), blue, 9);
    } else if (base == "vh_singleSelect" || base == "vh_boxSelect" || base == "vh_polygonSelect") {
        // The selection modes: one picked item, a box, a lasso polygon.
        p.setPen(QPen(ink, 1, Qt::DotLine));
        // Only one of these three draws, giving each mode its mark behind the pointer arrow that
        // all three share.
        if (base == "vh_boxSelect") p.drawRect(QRectF(1.5, 1.5, 10, 9));
        if (base == "vh_polygonSelect") p.drawPolygon(QPolygonF({{1.5, 4.5}, {7.5, 1.5}, {12.5, 5.5}, {9.5, 11.5}, {3.5, 10.5}}));
        if (base == "vh_singleSelect") p.fillRect(QRectF(2, 2, 6, 6), QColor(255, 220, 0));
        p.setBrush(Qt::white);
        p.setPen(QPen(ink, 1));
        p.drawPolygon(QPolygonF({{8, 6}, {8, 15}, {10.5, 12.5}, {12.5, 15.5}, {13.5, 14.5}, {11.5, 12}, {14.5, 11.5}}));
    } else if (base == "domain" || base == "domain_open") {
        // A shaded solid: the objects of the scene.
        QLinearGradient shade(2, 2, 14, 14);
        shade.setColorAt(0, QColor(150, 200, 255));
        shade.setColorAt(1, QColor(20, 70, 170));
        p.setBrush(shade);
        p.setPen(QPen(ink, 1));
        p.drawPolygon(QPolygonF({{8, 1.5}, {14.5, 5}, {14.5, 11}, {8, 14.5}, {1.5, 11}, {1.5, 5}}));
        p.drawPolyline(QPolygonF({{1.5, 5}, {8, 8.5}, {14.5, 5}}));
        p.drawLine(QPointF(8, 8.5), QPointF(8, 14.5));
    } else if (base == "view" || base == "view_open") {
        // An eye.
        p.setBrush(Qt::white);
        p.setPen(QPen(ink, 1));
        QPainterPath eye;
        eye.moveTo(1, 8);
        eye.quadTo(8, 0, 15, 8);
        eye.quadTo(8, 16, 1, 8);
        p.drawPath(eye);
        p.setBrush(blue);
        p.drawEllipse(QPointF(8, 8), 3, 3);
        p.setBrush(ink);
        p.drawEllipse(QPointF(8, 8), 1.2, 1.2);
    } else if (base == "camera" || base == "camera_open") {
        p.setBrush(QColor(90, 90, 90));
        p.setPen(QPen(ink, 1));
        p.drawRoundedRect(QRectF(1.5, 4.5, 13, 9), 1.5, 1.5);
        p.fillRect(QRectF(4, 2.5, 4, 2), QColor(90, 90, 90));
        p.setBrush(QColor(160, 210, 255));
        p.drawEllipse(QPointF(8, 9), 3, 3);
    } else if (base == "viewport_manager" || base == "viewport_manager_open") {
        // Four viewports.
        for (int i = 0; i < 4; ++i) {
            const QRectF r(1.5 + 7 * (i % 2), 2.5 + 6 * (i / 2), 6, 5);
            p.fillRect(r, i == 0 ? QColor(255, 220, 0) : QColor(200, 220, 255));
            p.setPen(QPen(ink, 1));
            p.drawRect(r);
        }
    } else if (base == "frame" || base == "frame_open") {
        // Coordinate axes.
        Arrow(p, {3, 13}, {14, 13}, red);
        Arrow(p, {3, 13}, {3, 2}, QColor(20, 150, 40));
        Arrow(p, {3, 13}, {10, 6}, blue);
    } else if (base == "pickFaces" || base == "floodFill") {
        // A mesh of triangles, one picked (or a patch of them flooded).
        const QPolygonF tris[4] = {QPolygonF({{1, 14}, {8, 2}, {8, 14}}), QPolygonF({{8, 2}, {15, 14}, {8, 14}}),
                                   QPolygonF({{1, 14}, {1, 4}, {8, 2}}), QPolygonF({{8, 2}, {15, 4}, {15, 14}})};
        for (int i = 0; i < 4; ++i) {
            // Triangle 0 is always the picked one; floodFill also fills triangles 1 and 2, so
            // three of its four show as picked.
            const bool picked = i == 0 || (base == "floodFill" && i < 3);
            p.setBrush(picked ? QColor(255, 215, 0) : QColor(200, 220, 255));
            p.setPen(QPen(ink, 1));
            p.drawPolygon(tris[i]);
        }
    } else if (base == "drag") {
        p.setBrush(QColor(200, 220, 255));
        p.setPen(QPen(ink, 1));
        p.drawRect(QRectF(1.5, 1.5, 7, 7));
        Arrow(p, {6, 6}, {14, 14}, blue);
    } else if (base == "viewerhelp") {
        Text(p, "?", blue, 14);
    } else if (base == "edit") {
        p.setPen(QPen(ink, 2));
        p.drawLine(QPointF(3, 13), QPointF(12, 4));
        p.setPen(QPen(red, 2));
        p.drawLine(QPointF(11, 5), QPointF(13, 3));
    } else if (base == "hide") {
        p.setPen(QPen(ink, 1));
        p.drawEllipse(QRectF(2, 5, 12, 6));
        p.setPen(QPen(red, 1.5));
        p.drawLine(QPointF(2, 14), QPointF(14, 2));
    } else {
        return false;
    }
    return true;
}

}  // namespace

// A function-local static built on the first call; every caller shares its cache and icon
// directory.
ConfigStoreBase* ConfigStoreBase::baseInstance() {
    static ConfigStoreBase store;
    return &store;
}

// Names come back with ".xpm" appended. The type icons come from getIconForType with ".xpm" cut
// off, so "VIEWPORT MANAGER" gives "viewport_manager"; only the closed variants of the type icons
// are listed.
QStringList ConfigStoreBase::knownIcons() {
    QStringList names = {"maximizeview", "maximizeviewD", "restoreview", "restoreviewD", "vh_select", "vh_rotate",
                         "vh_pan", "vh_zoom", "vh_zoombox", "vh_fit", "highlight", "snapToNode", "label",
                         "viewsync", "persp", "ortho", "viewerhelp", "edit", "hide", "vh_singleSelect",
                         "vh_boxSelect", "vh_polygonSelect", "pickFaces", "floodFill", "drag"};
    // The object types of the engine process's objects.
    for (const char* type : {"DOMAIN", "VIEW", "CAMERA", "VIEWPORT MANAGER", "FRAME"})
        names << baseInstance()->getIconForType(type, false).chopped(4);
    for (int i = 1; i <= 8; ++i) names << QString("layout%1").arg(i);
    // Each triple yields three orders: middle letter first ("yxz"), the triple itself, and the
    // last two swapped ("xzy"). Draw's isometric branch therefore shows x, y and z in turn as the
    // up letter. An axis pair per letter follows.
    for (const char* letters : {"xyz", "tms", "atr"}) {
        const QString l(letters);
        names << l.mid(1, 1) + l.mid(0, 1) + l.mid(2, 1) << l << l.mid(0, 1) + l.mid(2, 1) + l.mid(1, 1);
        for (QChar c : l) names << QString(c) + "_plus" << QString(c) + "_minus";
    }
    // "t" occurs in both "tms" and "atr", so "t_plus" and "t_minus" are listed twice before this
    // call.
    names.removeDuplicates();
    for (QString& n : names) n += ".xpm";
    return names;
}

QPixmap ConfigStoreBase::getPixmap(const QString& fileName) {
    // The cache key is the name as passed, so "dir/edit.xpm" and "edit.xpm" are cached separately
    // even though they draw the same picture.
    auto it = cache_.find(fileName);
    if (it != cache_.end()) return *it;
    // Only the base name matters: "/x/y/vh_pan.xpm" and "vh_pan" both draw the pan arrows.
    QString base = QFileInfo(fileName).fileName();
    if (base.endsWith(".xpm")) base.chop(4);
    QPixmap pixmap(kSize, kSize);
    pixmap.fill(Qt::transparent);
    {
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        // An unknown name gets a grey frame and its first two letters, so "foo" shows "fo"; it is
        // cached like any other.
        if (!Draw(p, base)) {
            p.setPen(QPen(QColor(120, 120, 120), 1));
            p.drawRect(0, 0, kSize - 1, kSize - 1);
            Text(p, base.left(2), QColor(60, 60, 60), 8);
        }
    }
    cache_.insert(fileName, pixmap);
    return pixmap;
}

QIcon ConfigStoreBase::getIcon(const QString& name) { return QIcon(getPixmap(name)); }

// Lower-cases the type and turns spaces into underscores; "VIEWPORT MANAGER" with open gives
// "viewport_manager_open.xpm".
QString ConfigStoreBase::getIconForType(const QString& objectType, bool open) {
    return objectType.toLower().replace(' ', '_') + (open ? "_open" : "") + ".xpm";
}

QString ConfigStoreBase::getIconPath() {
    // The directory is set up on the first call only; later calls return the stored path without
    // checking the files again.
    if (iconDir_.isEmpty()) {
        QString dir = qEnvironmentVariable("QOR_ICON_DIR");
        // Without QOR_ICON_DIR the directory sits in the system temporary directory, kept apart
        // per user by the user id in its name.
        if (dir.isEmpty()) dir = QDir::tempPath() + QString("/qor-icons-%1").arg(getuid());
        QDir().mkpath(dir);
        // The trailing slash lets a file name be appended directly.
        iconDir_ = QDir(dir).absolutePath() + "/";
        for (const QString& name : knownIcons()) {
            const QString path = iconDir_ + name;
            // Files already present are kept and not drawn again.
            if (QFileInfo::exists(path)) continue;
            // Written aside and renamed, so that a program starting at the
            // same time never reads half a file.
            QSaveFile file(path);
            // The file is committed only when both the open and the XPM save succeed; otherwise
            // QSaveFile discards it and no file of that name is left behind.
            if (file.open(QIODevice::WriteOnly) && getPixmap(name).save(&file, "XPM")) file.commit();
        }
    }
    return iconDir_;
}
