// Renders the program icon as PNG files of the given sizes, for installing
// beside the SVG: render_icon OUTDIR SIZE... writes OUTDIR/SIZE/qsr-remote.png.
// The drawing is the picture of the About box (a rack unit front with six
// level bars), the same shapes as data/qsr-remote.svg.

#include <QDir>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

QImage Icon(int size) {
    QImage img(size, size, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    const QRectF body(s * 0.04, s * 0.22, s * 0.92, s * 0.56);
    p.setPen(QPen(QColor(30, 30, 30), std::max(1.0, s / 48)));
    p.setBrush(QColor(70, 74, 82));
    p.drawRoundedRect(body, s * 0.06, s * 0.06);
    const QColor colours[] = {QColor(255, 0, 0), QColor(255, 255, 0), QColor(0, 90, 255),
                              QColor(0, 160, 0), QColor(0, 200, 0), QColor(255, 170, 0)};
    const double heights[] = {0.6, 0.85, 0.45, 0.7, 0.95, 0.55};
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 6; ++i) {
        const qreal x = body.left() + s * 0.1 + i * s * 0.13;
        const qreal h = body.height() * 0.7 * heights[i];
        p.setBrush(colours[i]);
        p.drawRect(QRectF(x, body.bottom() - body.height() * 0.15 - h, s * 0.08, h));
    }
    return img;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: render_icon OUTDIR SIZE...\n");
        return 2;
    }
    for (int i = 2; i < argc; ++i) {
        const int size = std::atoi(argv[i]);
        if (size < 8 || size > 1024) {
            std::fprintf(stderr, "render_icon: bad size %s\n", argv[i]);
            return 2;
        }
        const QString dir = QStringLiteral("%1/%2").arg(QString::fromLocal8Bit(argv[1])).arg(size);
        QDir().mkpath(dir);
        if (!Icon(size).save(dir + QStringLiteral("/qsr-remote.png"))) {
            std::fprintf(stderr, "render_icon: cannot write %s\n", qPrintable(dir));
            return 1;
        }
    }
    return 0;
}
