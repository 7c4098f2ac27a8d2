// Draws the viewer's 126 x 35 RGBA logo (the watermark shown in a corner
// of every viewport) and writes it as PNG:  makelogo OUT.png
#include <QCommandLineParser>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <cstdio>
#include <cstring>

#include "platform/ProgramOptions.h"

int main(int argc, char** argv) {
    static const char usage[] = "usage: makelogo OUT.png\n";
    QCommandLineParser parser;
    parser.addPositionalArgument("out", "");
    // A non-negative result ends the program with that exit code, as for an option handled inside
    // the parser; a negative one goes on.
    const int early = platform::ParseProgramOptions(parser, platform::ArgumentList(argc, argv), "makelogo", usage);
    if (early >= 0) return early;
    if (parser.positionalArguments().size() != 1) {
        std::fputs(usage, stderr);
        return 2;
    }
    const QString out = parser.positionalArguments().first();
    // Set before the application exists, so that no display is needed; qputenv replaces any
    // platform the user chose.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QImage image(126, 35, QImage::Format_RGBA8888);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // A rounded badge: a streamline swoosh over a dark blue plate.
    QPainterPath plate;
    // The half-pixel offset puts the one-pixel border on pixel centres, so it stays sharp and
    // inside the 126 x 35 image.
    plate.addRoundedRect(QRectF(0.5, 0.5, 125, 34), 7, 7);
    QLinearGradient g(0, 0, 0, 35);
    g.setColorAt(0, QColor(30, 60, 120, 200));
    g.setColorAt(1, QColor(10, 25, 60, 200));
    p.fillPath(plate, g);
    p.setPen(QPen(QColor(255, 255, 255, 140), 1));
    p.drawPath(plate);
    QPainterPath swoosh;
    swoosh.moveTo(6, 27);
    swoosh.cubicTo(22, 10, 34, 30, 52, 9);
    p.setPen(QPen(QColor(255, 170, 40, 230), 2.5, Qt::SolidLine, Qt::RoundCap));
    p.drawPath(swoosh);
    QPainterPath swoosh2;
    swoosh2.moveTo(6, 20);
    swoosh2.cubicTo(22, 4, 34, 24, 52, 4);
    p.setPen(QPen(QColor(120, 200, 255, 200), 1.5, Qt::SolidLine, Qt::RoundCap));
    p.drawPath(swoosh2);
    QFont f("DejaVu Sans", 13, QFont::Bold);
    // The pixel size replaces the point size 13, so the text height does not follow the screen
    // resolution.
    f.setPixelSize(15);
    p.setFont(f);
    p.setPen(QColor(255, 255, 255, 235));
    // The text box starts at x 54, just right of where both swooshes end at x 52.
    p.drawText(QRectF(54, 2, 70, 31), Qt::AlignVCenter | Qt::AlignLeft, "KRV");
    // The painter is ended before saving, so that all drawing is in the image.
    p.end();
    // Exit code 1 when the PNG cannot be written.
    return image.save(out, "PNG") ? 0 : 1;
}
