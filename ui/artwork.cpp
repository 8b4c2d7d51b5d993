#include "artwork.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QRadialGradient>

#include <array>
#include <cstdint>

namespace vostrel {

namespace {

const QColor kBodyFront(184, 190, 200);
const QColor kBodyTop(226, 230, 236);
const QColor kBodySide(128, 135, 148);
const QColor kBodyEdge(62, 66, 76);
const QColor kLens(24, 28, 40);
const QColor kPanel(28, 58, 138);
const QColor kPanelGrid(104, 140, 214);
const QColor kPanelEdge(200, 204, 212);
const QColor kAntenna(214, 218, 226);
const QColor kSkyTop(4, 10, 30);
const QColor kSkyBottom(18, 40, 92);
const QColor kSea(40, 102, 176);
const QColor kSeaDeep(16, 50, 104);
const QColor kAir(150, 196, 255);

// A solar panel: cells in three columns and two rows, framed.
void drawPanel(QPainter &p, const QRectF &r)
{
    p.setPen(QPen(kPanelEdge, 0.7));
    p.setBrush(kPanel);
    p.drawRect(r);
    p.setPen(QPen(kPanelGrid, 0.45));
    for (int i = 1; i < 3; ++i) {
        const qreal x = r.left() + r.width() * i / 3;
        p.drawLine(QPointF(x, r.top()), QPointF(x, r.bottom()));
    }
    p.drawLine(QPointF(r.left(), r.center().y()), QPointF(r.right(), r.center().y()));
}

// A cube satellite with two solar panels and three antennas, in units where
// the cube's front face is 16 wide and the body sits around the origin.
void drawCubeSat(QPainter &p, QPointF centre, qreal unit, qreal angle)
{
    p.save();
    p.translate(centre);
    p.rotate(angle);
    p.scale(unit, unit);

    // Antennas behind the body, each with a small knob at its tip.
    QPen whip(kAntenna, 0.8);
    whip.setCapStyle(Qt::RoundCap);
    const std::array<QLineF, 3> antennas{{
        {-1, -10, -12, -23},
        {11, -9, 21, -22},
        {2, 9, -5, 21},
    }};
    for (const QLineF &a : antennas) {
        p.setPen(whip);
        p.drawLine(a);
        p.setPen(Qt::NoPen);
        p.setBrush(kAntenna);
        p.drawEllipse(a.p2(), 1.3, 1.3);
    }

    // Arms and panels.
    p.setPen(QPen(kBodySide, 1.6));
    p.drawLine(QPointF(-8, 2), QPointF(-11, 2));
    p.drawLine(QPointF(13, -1), QPointF(16, -1));
    drawPanel(p, QRectF(-25, -4, 14, 12));
    drawPanel(p, QRectF(16, -7, 14, 12));

    // The cube: top and side faces in perspective, then the front.
    p.setPen(QPen(kBodyEdge, 0.6));
    p.setBrush(kBodyTop);
    p.drawPolygon(QPolygonF({{-8, -6}, {8, -6}, {13, -11}, {-3, -11}}));
    p.setBrush(kBodySide);
    p.drawPolygon(QPolygonF({{8, -6}, {13, -11}, {13, 5}, {8, 10}}));
    p.setBrush(kBodyFront);
    p.drawRect(QRectF(-8, -6, 16, 16));

    // Rails along the front edges, a lens and a sensor patch.
    p.setPen(QPen(kBodyEdge, 0.45));
    p.drawRect(QRectF(-6.5, -4.5, 13, 13));
    p.setBrush(kLens);
    p.drawEllipse(QPointF(-1.5, 2.5), 2.6, 2.6);
    p.setBrush(kPanel);
    p.drawRect(QRectF(2.5, -3, 3, 3));
    p.restore();
}

void drawSky(QPainter &p, const QRectF &area)
{
    QLinearGradient sky(area.topLeft(), area.bottomLeft());
    sky.setColorAt(0, kSkyTop);
    sky.setColorAt(1, kSkyBottom);
    p.fillRect(area, sky);
}

// The Earth as a large disc whose upper edge crosses the picture, lit along its rim.
void drawEarth(QPainter &p, QPointF centre, qreal radius, qreal glow)
{
    QRadialGradient sea(centre, radius);
    sea.setColorAt(0.85, kSeaDeep);
    sea.setColorAt(1, kSea);
    p.setPen(Qt::NoPen);
    p.setBrush(sea);
    p.drawEllipse(centre, radius, radius);
    QColor haze = kAir;
    haze.setAlpha(90);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(haze, glow * 3));
    p.drawEllipse(centre, radius + glow, radius + glow);
    p.setPen(QPen(kAir, glow));
    p.drawEllipse(centre, radius, radius);
}

QImage iconImage(int size)
{
    QImage image(size, size, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 64.0, size / 64.0);
    drawSky(p, QRectF(0, 0, 64, 64));
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    for (const QPointF star : {QPointF(6, 8), QPointF(58, 12), QPointF(60, 44), QPointF(36, 4),
                               QPointF(8, 18), QPointF(44, 50)})
        p.drawEllipse(star, 0.7, 0.7);
    drawEarth(p, QPointF(8, 112), 66, 1.2);
    drawCubeSat(p, QPointF(31, 29), 1.0, 0);
    p.end();
    return image.convertToFormat(QImage::Format_RGB888);
}

} // namespace

QIcon windowIcon()
{
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64})
        icon.addPixmap(QPixmap::fromImage(iconImage(size)));
    return icon;
}

QImage satellitePicture()
{
    QImage image(350, 211, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    drawSky(p, image.rect());

    // Stars from a fixed sequence, so the picture is the same on every run.
    std::uint32_t seed = 20161115u;
    const auto next = [&seed](int range) {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<int>((seed >> 8) % static_cast<std::uint32_t>(range));
    };
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 60; ++i) {
        const QPointF at(next(350), next(180));
        const int shade = 120 + next(136);
        p.setBrush(QColor(shade, shade, shade));
        p.drawEllipse(at, 0.5 + next(3) * 0.35, 0.5 + next(3) * 0.35);
    }

    const QPointF earthCentre(110, 760);
    const qreal earthRadius = 600;
    drawEarth(p, earthCentre, earthRadius, 2);

    // A few cloud bands over the sea.
    QPainterPath earth;
    earth.addEllipse(earthCentre, earthRadius, earthRadius);
    p.save();
    p.setClipPath(earth);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(235, 240, 250, 110));
    for (const QRectF cloud :
         {QRectF(10, 166, 70, 8), QRectF(120, 170, 90, 10), QRectF(230, 190, 60, 7),
          QRectF(60, 184, 110, 12), QRectF(280, 204, 70, 6)})
        p.drawEllipse(cloud);
    p.restore();

    drawCubeSat(p, QPointF(188, 92), 3.1, -8);
    p.end();
    return image.convertToFormat(QImage::Format_Grayscale8);
}

} // namespace vostrel
