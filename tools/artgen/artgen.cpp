// morvel-artgen: draws every picture of the window with QPainter and writes them as PNG files into the folder
// given as the only argument. The output is deterministic, so the committed copies in resources/art can be
// remade and compared. The small bitmaps are drawn over the part of the skin they cover, so they sit on it
// without a seam. The skin and the control pictures are drawn again at 1.5x and 2x ("@1.5x", "@2x" files) for
// screens of 144 and 192 DPI: the same drawing in the same 96 DPI coordinates on a bigger canvas, so edges and
// text stay sharp instead of being blown up from the 1x pixels. Runs without a display (offscreen platform).
#include <QDir>
#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QRandomGenerator>
#include <QTextStream>

#include <cmath>
#include <cstdio>

namespace {

// The canvas is larger than the body: 16 pixels stay free at the left, right and bottom for the
// blurred shadow, and 34 at the top, into which the crest rises to y = 12. WindowDpiTest expects
// the window to be 860 x 494 scaled to its DPI, so these two numbers can't change alone.
constexpr int kSkinW = 860;
constexpr int kSkinH = 494;
const QRectF kBody(16, 34, 828, 444);      // the opaque window body
const QRect kPage(320, 109, 494, 287);     // white page, (320,109)..(814,396)
const QRectF kSlot(316, 402, 390, 43);     // recess for the folder box and the progress bar
const QRectF kLeftPanel(16, 34, 290, 444); // illustration
const QString kCjk = QStringLiteral("Noto Sans CJK SC");

// The scale being drawn: 1, 1.5 or 2. Every canvas has it as its device pixel ratio, so the drawing code keeps its
// 96 DPI coordinates.
double g_scale = 1.0;

// `v` 96 DPI pixels at the scale being drawn, rounded as the window rounds (halves up).
int Scaled(double v) {
    // Halves matter at 1.5x: a width of 369 becomes 553.5 and is stored as 554 pixels, and y = 61
    // becomes 91.5 and lands on 92. Picture sizes and crop positions both go through here, so they
    // round alike.
    return static_cast<int>(std::lround(v * g_scale));
}

QColor Rgb(int r, int g, int b, int a = 255) {
    return QColor(r, g, b, a);
}

// `pixelSize` is in 96 DPI pixels, and the canvas's device pixel ratio enlarges the glyphs.
// Hinting is off because it would fit the glyphs to each canvas's own pixel grid, and the
// lettering could then differ in shape and width between the scales.
QFont CjkFont(double pixelSize, bool bold) {
    QFont font(kCjk);
    font.setPixelSize(static_cast<int>(std::lround(pixelSize)));
    font.setBold(bold);
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setStyleStrategy(QFont::PreferAntialias);
    return font;
}

QImage NewImage(int w, int h, const QColor& fill = Qt::transparent) {
    // `w` and `h` are 96 DPI pixels, while the image itself has the scaled size. Rounding can
    // leave the canvas slightly wider than the drawing: 369 at 1.5x gives 554 pixels, which is
    // 369.33 in drawing coordinates. Pictures that are saved opaque therefore pass a solid `fill`,
    // so that no edge is left transparent.
    QImage image(Scaled(w), Scaled(h), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(g_scale);
    image.fill(fill);
    return image;
}

// Cheap soft blur: down-scale and up-scale with smoothing, twice.
QImage Blur(const QImage& source, int baseFactor) {
    // The factor grows with the scale, so the blur reaches equally far in 96 DPI pixels. For the
    // skin's factor of 6, the small picture is 143 x 82 at 1x (860 / 6, 494 / 6), at 1.5x (1290 /
    // 9, 741 / 9) and at 2x (1720 / 12, 988 / 12).
    const int factor = Scaled(baseFactor);
    QImage image = source;
    for (int pass = 0; pass < 2; ++pass) {
        // The lower bound of 1 keeps a source smaller than the factor from shrinking to an empty
        // image, which could not be scaled up again.
        const QImage small = image.scaled(std::max(1, image.width() / factor), std::max(1, image.height() / factor),
                                          Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        // Scaling back to the source's own size, not by the factor, undoes the integer division:
        // 143 x 6 would give 858, not 860.
        image = small.scaled(source.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    image.setDevicePixelRatio(g_scale);
    return image;
}

// The window's silhouette, used by DrawSkin for the shadow, the fill and the outline. Uniting the
// two shapes gives one contour, so the outline doesn't run through the place where the crest
// overlaps the body.
QPainterPath BodyPath() {
    QPainterPath body;
    body.addRoundedRect(kBody, 14, 14);
    // The crest at the top left rises above the body.
    QPainterPath crest;
    // The same centre as in DrawTitle, which paints hexagons of radius 42, 36 and 32 here. The
    // radius of 46 leaves a rim of body colour around them; move or resize both together.
    const QPointF c(74, 58);
    const double r = 46;
    for (int i = 0; i < 6; ++i) {
        // Corners lie 60 degrees apart, starting at -90, which points up because y grows
        // downwards. For i = 0 the corner is (74, 12), for i = 1 about (113.8, 35).
        const double a = (60.0 * i - 90.0) * M_PI / 180.0;
        const QPointF p(c.x() + r * std::cos(a), c.y() + r * std::sin(a));
        if (i == 0) {
            crest.moveTo(p);
        } else {
            crest.lineTo(p);
        }
    }
    crest.closeSubpath();
    return body.united(crest);
}

// `r` runs from the centre to a corner, not to a side. The first corner points straight up, as in
// BodyPath, so hexagons around the same centre nest with parallel sides.
QPainterPath Hexagon(const QPointF& c, double r) {
    QPainterPath path;
    for (int i = 0; i < 6; ++i) {
        const double a = (60.0 * i - 90.0) * M_PI / 180.0;
        const QPointF p(c.x() + r * std::cos(a), c.y() + r * std::sin(a));
        if (i == 0) {
            path.moveTo(p);
        } else {
            path.lineTo(p);
        }
    }
    path.closeSubpath();
    return path;
}

// A mountain ridge across [x0, x1]: sharp peaks from a sum of triangle waves, deterministic from `seed`.
QPainterPath Ridge(double x0, double x1, double baseY, double amplitude, double bottom, quint32 seed) {
    // The generator is drawn from in a fixed order: two periods, two phases, then one jitter value
    // for each step along the ridge. Adding, removing or reordering a draw, or changing the step,
    // gives every ridge another shape for the same seed.
    QRandomGenerator random(seed);
    const double period1 = 70 + random.generateDouble() * 40;
    const double period2 = 26 + random.generateDouble() * 14;
    const double phase1 = random.generateDouble() * period1;
    const double phase2 = random.generateDouble() * period2;
    // A wave of period 1 between 0 and 1: t = 0 gives 0, t = 0.5 gives 1, t = 1 gives 0 again.
    // Taking off the floor keeps it periodic for negative `t` too.
    const auto triangle = [](double t) { return 1.0 - std::abs(2.0 * (t - std::floor(t)) - 1.0); };
    QPainterPath path;
    // The outline starts and ends 4 pixels outside the range, so its vertical sides fall outside
    // the caller's clip and the ridge runs through to both edges.
    path.moveTo(x0 - 4, bottom);
    for (double x = x0 - 4; x <= x1 + 4; x += 3) {
        // The power narrows the peaks and widens the valleys: half way up the wave, 0.5 becomes
        // about 0.33.
        const double peak = std::pow(triangle((x + phase1) / period1), 1.6);
        const double detail = triangle((x + phase2) / period2);
        const double jitter = (random.generateDouble() - 0.5) * 0.08;
        // The sum lies between -0.04 and 1.89, so a ridge rises at most 1.89 amplitudes above
        // `baseY`. The nearest range, with base 414 and amplitude 18, reaches up to about y = 380.
        // The minus sign is there because y grows downwards.
        path.lineTo(x, baseY - amplitude * (peak * 1.5 + detail * 0.35 + jitter));
    }
    path.lineTo(x1 + 4, bottom);
    path.closeSubpath();
    return path;
}

// Paints back to front, each step covering part of the last: sky, stars, moon, ranges, castle,
// shade. The state is saved and restored around it all, because DrawSkin goes on with the same
// painter and its fade must not be cut by this clip.
void DrawIllustration(QPainter& p) {
    p.save();
    QPainterPath clip;
    clip.addRoundedRect(kLeftPanel, 14, 14);
    QPainterPath square;
    // This strip squares off the two right corners, since the panel is rounded just where it meets
    // the body's left corners. Its right side borders on the rest of the body.
    square.addRect(QRectF(kLeftPanel.right() - 20, kLeftPanel.top(), 20, kLeftPanel.height()));
    p.setClipPath(clip.united(square));

    // Night sky.
    QLinearGradient sky(kLeftPanel.topLeft(), kLeftPanel.bottomLeft());
    sky.setColorAt(0.0, Rgb(12, 18, 38));
    sky.setColorAt(0.45, Rgb(30, 40, 78));
    sky.setColorAt(0.75, Rgb(92, 62, 86));
    sky.setColorAt(1.0, Rgb(40, 26, 40));
    p.fillRect(kLeftPanel, sky);

    // Stars.
    QRandomGenerator random(20261215);
    // Four draws for each star, in separate statements so that their order is fixed: x, y, radius
    // (0.4 to 1.5) and opacity (60 to 209). The stars stay between y = 34 and 264, and the ranges
    // painted later hide the low ones.
    for (int i = 0; i < 90; ++i) {
        const double x = kLeftPanel.left() + random.generateDouble() * kLeftPanel.width();
        const double y = kLeftPanel.top() + random.generateDouble() * 230;
        const double size = 0.4 + random.generateDouble() * 1.1;
        // The pen stays off for the rest of the function. The moon, the ridges and the castle rely
        // on it and would otherwise get an outline.
        p.setPen(Qt::NoPen);
        p.setBrush(Rgb(255, 250, 230, 60 + random.bounded(150)));
        p.drawEllipse(QPointF(x, y), size, size);
    }

    // Moon with a glow.
    const QPointF moon(228, 170);
    QRadialGradient glow(moon, 90);
    glow.setColorAt(0.0, Rgb(255, 224, 160, 120));
    glow.setColorAt(0.35, Rgb(255, 200, 120, 40));
    glow.setColorAt(1.0, Rgb(255, 200, 120, 0));
    p.setBrush(glow);
    p.drawEllipse(moon, 90, 90);
    // The gradient's centre sits 6 pixels up and left of the moon's, so the disc looks lit from
    // that side. Points further than 28 from it keep the last colour.
    QRadialGradient disc(QPointF(moon.x() - 6, moon.y() - 6), 28);
    disc.setColorAt(0.0, Rgb(255, 246, 220));
    disc.setColorAt(1.0, Rgb(246, 206, 130));
    p.setBrush(disc);
    p.drawEllipse(moon, 24, 24);

    // Mountain ranges, far to near, with mist between them.
    struct Layer {
        double base;
        double amplitude;
        QColor top;
        QColor bottom;
        quint32 seed;
    };
    // The order is the depth: each range is painted over the one before, and the bases move down
    // from 262 to 414 as the ranges come nearer and get darker.
    const Layer layers[] = {
        {262, 16, Rgb(70, 66, 110), Rgb(54, 48, 84), 7},
        {308, 20, Rgb(48, 44, 80), Rgb(34, 30, 56), 11},
        {360, 22, Rgb(30, 28, 52), Rgb(22, 20, 38), 23},
        {414, 18, Rgb(18, 18, 32), Rgb(14, 14, 24), 31},
    };
    for (const Layer& layer : layers) {
        QLinearGradient fill(0, layer.base - 40, 0, kLeftPanel.bottom());
        fill.setColorAt(0.0, layer.top);
        fill.setColorAt(1.0, layer.bottom);
        p.setBrush(fill);
        p.drawPath(Ridge(kLeftPanel.left(), kLeftPanel.right(), layer.base, layer.amplitude, kLeftPanel.bottom() + 2,
                         layer.seed));
        // A band from 10 above the base to 40 below it, strongest in the middle and fully clear at
        // both ends, so it shows no edge. It is filled before the next range is drawn, which is
        // what puts the mist behind that range.
        QLinearGradient mist(0, layer.base - 10, 0, layer.base + 40);
        mist.setColorAt(0.0, Rgb(200, 170, 200, 0));
        mist.setColorAt(0.5, Rgb(200, 170, 200, 22));
        mist.setColorAt(1.0, Rgb(200, 170, 200, 0));
        p.fillRect(QRectF(kLeftPanel.left(), layer.base - 10, kLeftPanel.width(), 50), mist);
    }

    // A castle on the nearest ridge.
    p.setBrush(Rgb(10, 10, 18));
    // The castle's left edge and the height its parts are measured from. All four blocks end at gy
    // + 6, so they share one foot line, and side by side they reach from x = 92 to 170.
    const double gx = 92;
    const double gy = 392;
    QPainterPath castle;
    castle.addRect(gx, gy - 34, 12, 40);
    castle.addRect(gx + 12, gy - 18, 34, 24);
    castle.addRect(gx + 46, gy - 46, 10, 52);
    castle.addRect(gx + 56, gy - 22, 22, 28);
    p.drawPath(castle);
    QPainterPath spires;
    // Each roof overhangs its tower by 2 pixels on both sides. The triangles are left open, which
    // is enough because filling closes a subpath by itself.
    spires.moveTo(gx - 2, gy - 34);
    spires.lineTo(gx + 6, gy - 50);
    spires.lineTo(gx + 14, gy - 34);
    spires.moveTo(gx + 44, gy - 46);
    spires.lineTo(gx + 51, gy - 68);
    spires.lineTo(gx + 58, gy - 46);
    p.drawPath(spires);
    p.setBrush(Rgb(255, 196, 96));
    p.drawRect(QRectF(gx + 49, gy - 38, 3, 5));
    p.drawRect(QRectF(gx + 4, gy - 26, 3, 4));
    p.drawRect(QRectF(gx + 24, gy - 10, 3, 4));

    // Darken towards the bottom for the tagline.
    QLinearGradient shade(0, 400, 0, kLeftPanel.bottom());
    shade.setColorAt(0.0, Rgb(8, 10, 16, 0));
    shade.setColorAt(1.0, Rgb(8, 10, 16, 200));
    p.fillRect(QRectF(kLeftPanel.left(), 400, kLeftPanel.width(), kLeftPanel.bottom() - 400), shade);

    p.restore();
}

// Expects DrawSkin to have painted the body already: the hexagons are laid over the crest that
// BodyPath added to the silhouette, largest first, so each leaves a ring of the one below.
void DrawTitle(QPainter& p) {
    // Crest.
    const QPointF c(74, 58);
    QLinearGradient rim(c.x(), c.y() - 46, c.x(), c.y() + 46);
    rim.setColorAt(0.0, Rgb(255, 226, 140));
    rim.setColorAt(0.5, Rgb(214, 156, 52));
    rim.setColorAt(1.0, Rgb(150, 96, 24));
    p.setPen(Qt::NoPen);
    p.setBrush(rim);
    p.drawPath(Hexagon(c, 42));
    QLinearGradient inner(c.x(), c.y() - 38, c.x(), c.y() + 38);
    inner.setColorAt(0.0, Rgb(40, 48, 74));
    inner.setColorAt(1.0, Rgb(16, 20, 32));
    p.setBrush(inner);
    p.drawPath(Hexagon(c, 36));
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(Rgb(255, 214, 120, 90), 1));
    p.drawPath(Hexagon(c, 32));

    QFont mFont(QStringLiteral("DejaVu Serif"));
    mFont.setPixelSize(40);
    mFont.setBold(true);
    p.setFont(mFont);
    QLinearGradient gold(0, c.y() - 20, 0, c.y() + 20);
    gold.setColorAt(0.0, Rgb(255, 238, 176));
    gold.setColorAt(1.0, Rgb(222, 160, 50));
    QPainterPath letter;
    // The letter is laid out as a path at the origin, measured, and then moved so that the centre
    // of its visible shape meets the crest's centre. Placing it by its baseline would make the
    // result depend on the font's metrics. As a path it can also take a gradient and an outline.
    letter.addText(0, 0, mFont, QStringLiteral("M"));
    const QRectF box = letter.boundingRect();
    letter.translate(c.x() - box.center().x(), c.y() - box.center().y());
    p.setPen(QPen(Rgb(40, 24, 6, 160), 2));
    p.setBrush(gold);
    p.drawPath(letter);

    // Title text with a faint shadow.
    const QString title = QString::fromUtf8("Morvel下载器");
    const QFont titleFont = CjkFont(26, true);
    QPainterPath text;
    text.addText(128, 72, titleFont, title);
    p.setPen(Qt::NoPen);
    p.setBrush(Rgb(0, 0, 0, 120));
    p.drawPath(text.translated(0, 2));
    QLinearGradient titleFill(0, 46, 0, 76);
    titleFill.setColorAt(0.0, Rgb(255, 244, 214));
    titleFill.setColorAt(1.0, Rgb(236, 186, 92));
    p.setBrush(titleFill);
    p.drawPath(text);

    p.setFont(CjkFont(11, false));
    p.setPen(Rgb(168, 176, 196));
    p.drawText(QPointF(130, 92), QString::fromUtf8("高速下载 · 断点续传 · 一键安装"));
}

// Runs after the illustration and before the title. It sets its own pens and brushes, but its
// clips are undone, so the drawing that follows is not cut to the body.
void DrawChrome(QPainter& p) {
    // A cool glow behind the page and fine grain over the right side, so the dark panel is not flat.
    QPainterPath bodyArea;
    bodyArea.addRoundedRect(kBody, 14, 14);
    p.save();
    p.setClipPath(bodyArea);
    QRadialGradient glow(QPointF(600, 250), 360);
    glow.setColorAt(0.0, Rgb(90, 120, 180, 38));
    glow.setColorAt(1.0, Rgb(90, 120, 180, 0));
    p.fillRect(QRectF(kLeftPanel.right(), kBody.top(), kBody.right() - kLeftPanel.right(), kBody.height()), glow);
    // Three draws for each speck: x (306 to 843), y (34 to 477) and light or dark. The fixed seed
    // puts the same specks in the same places at every scale, each one 96 DPI pixel in size, which
    // is a 2 x 2 block at 2x.
    QRandomGenerator grain(4242);
    for (int i = 0; i < 5000; ++i) {
        const int x =
            static_cast<int>(kLeftPanel.right()) + grain.bounded(static_cast<int>(kBody.right() - kLeftPanel.right()));
        const int y = static_cast<int>(kBody.top()) + grain.bounded(static_cast<int>(kBody.height()));
        p.fillRect(QRect(x, y, 1, 1), grain.bounded(2) ? Rgb(255, 255, 255, 7) : Rgb(0, 0, 0, 14));
    }
    p.restore();

    // Top band behind the title and the three small buttons.
    QLinearGradient band(0, kBody.top(), 0, 100);
    band.setColorAt(0.0, Rgb(38, 46, 66));
    band.setColorAt(1.0, Rgb(24, 29, 41, 0));
    QPainterPath bodyClip;
    bodyClip.addRoundedRect(kBody, 14, 14);
    p.save();
    p.setClipPath(bodyClip);
    p.fillRect(QRectF(kBody.left(), kBody.top(), kBody.width(), 66), band);
    p.restore();

    // Gold hairline under the title band on the right side.
    QLinearGradient line(306, 0, 844, 0);
    line.setColorAt(0.0, Rgb(214, 160, 60, 0));
    line.setColorAt(0.3, Rgb(214, 160, 60, 140));
    line.setColorAt(1.0, Rgb(214, 160, 60, 20));
    p.fillRect(QRectF(306, 100, 530, 1), line);

    // The page frame: a dark bevel and a thin gold edge around the white page.
    const QRectF frame = QRectF(kPage).adjusted(-5, -5, 5, 5);
    p.setPen(Qt::NoPen);
    p.setBrush(Rgb(10, 12, 18));
    p.drawRoundedRect(frame, 6, 6);
    p.setPen(QPen(Rgb(196, 146, 58, 200), 1));
    p.setBrush(Qt::NoBrush);
    // The half pixel puts the middle of the 1-pixel pen on pixel centres. Without it the line
    // would be smeared over two rows at 1x.
    p.drawRoundedRect(frame.adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    p.fillRect(kPage, Qt::white);

    // Recess for the folder box and the progress bar.
    p.setPen(Qt::NoPen);
    // The recess spans (316,402) to (706,445). The folder box, the browse button (up to x = 700)
    // and the progress bar (322 to 691) must stay within it, and the start button begins to its
    // right at x = 717.
    QLinearGradient recess(0, kSlot.top(), 0, kSlot.bottom());
    recess.setColorAt(0.0, Rgb(8, 10, 15));
    recess.setColorAt(1.0, Rgb(18, 22, 31));
    p.setBrush(recess);
    p.drawRoundedRect(kSlot, 6, 6);
    p.setPen(QPen(Rgb(66, 76, 98), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(kSlot.adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    // A small folder mark at the left end of the recess, covered by the bar while downloading.
    p.setPen(Qt::NoPen);
    p.setBrush(Rgb(120, 130, 150));
    p.drawRoundedRect(QRectF(324, 418, 12, 10), 1.5, 1.5);
    p.drawRoundedRect(QRectF(324, 416, 6, 4), 1, 1);

    // Version at the foot of the illustration.
    p.setFont(CjkFont(11, false));
    p.setPen(Rgb(150, 156, 172));
    // The version is joined to the text at compile time and becomes part of the skin, so skin.png
    // at every scale has to be drawn again when MORVEL_VERSION changes.
    p.drawText(QPointF(34, 462), QString::fromUtf8("版本 " MORVEL_VERSION));
}

// Builds the skin from the bottom up: shadow, body, illustration, chrome, title, outline. What
// lies outside the silhouette and its shadow stays transparent, which is why `main` saves this
// picture with its alpha.
QImage DrawSkin() {
    QImage skin = NewImage(kSkinW, kSkinH);
    const QPainterPath body = BodyPath();

    // Shadow.
    QImage shadow = NewImage(kSkinW, kSkinH);
    {
        // The block ends this painter before Blur reads the image.
        QPainter p(&shadow);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Rgb(0, 0, 0, 170));
        p.drawPath(body.translated(0, 5));
    }
    shadow = Blur(shadow, 6);

    QPainter p(&skin);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.drawImage(0, 0, shadow);

    QLinearGradient fill(0, kBody.top(), 0, kBody.bottom());
    fill.setColorAt(0.0, Rgb(30, 36, 50));
    fill.setColorAt(1.0, Rgb(16, 19, 27));
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawPath(body);

    // The illustration is drawn on its own layer whose right edge fades out into the body.
    QImage art = NewImage(kSkinW, kSkinH);
    {
        // The fade multiplies the alpha of what is already on the canvas. Done directly on the
        // skin, it would also erase the body and the shadow under the illustration, so it needs a
        // canvas of its own.
        QPainter a(&art);
        a.setRenderHint(QPainter::Antialiasing);
        DrawIllustration(a);
        a.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        // Full opacity at x = 250, about half at 278, none at 306. The filled rectangle goes 20
        // pixels further, where the gradient stays at zero, and so clears any soft edge left
        // beyond the panel.
        QLinearGradient fade(kLeftPanel.right() - 56, 0, kLeftPanel.right(), 0);
        fade.setColorAt(0.0, Rgb(0, 0, 0, 255));
        fade.setColorAt(1.0, Rgb(0, 0, 0, 0));
        a.fillRect(QRectF(kLeftPanel.right() - 56, 0, 56 + 20, kSkinH), fade);
    }
    p.drawImage(0, 0, art);
    DrawChrome(p);
    DrawTitle(p);

    // Outline: a dark outer line and a light inner one.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(Rgb(4, 6, 10, 220), 1.2));
    p.drawPath(body);
    QPainterPath inner;
    inner.addRoundedRect(kBody.adjusted(1.5, 1.5, -1.5, -1.5), 13, 13);
    p.setPen(QPen(Rgb(255, 255, 255, 22), 1));
    p.drawPath(inner);
    // The painter has to let go of the image before it is returned; the other drawing functions
    // end theirs for the same reason.
    p.end();
    return skin;
}

// The part of the skin under a control, as the opaque background of its bitmap.
QImage SkinCrop(const QImage& skin, int x, int y, int w, int h) {
    // `copy` counts in real pixels, so the position is scaled as well as the size: the browse
    // button's (664,406) 36 x 32 becomes (996,609) 54 x 48 at 1.5x. The skin must have been drawn
    // at the current g_scale, or the wrong part is cut out.
    QImage crop = skin.copy(Scaled(x), Scaled(y), Scaled(w), Scaled(h));
    crop.setDevicePixelRatio(g_scale);
    // The base is the body's darkest fill colour. It shows through wherever the skin is not fully
    // opaque, so Save can drop the alpha later without changing the look.
    QImage opaque = NewImage(w, h, Rgb(16, 19, 27));
    QPainter p(&opaque);
    p.drawImage(0, 0, crop);
    return opaque;
}

enum class Glyph { Cross, Bar, Gear };

// `x` and `y` must be the button's place in the window, because the skin found there becomes part
// of the picture. The glyph has the same geometry with and without `hover`, so nothing shifts when
// one picture replaces the other.
QImage SmallButton(const QImage& skin, int x, int y, Glyph glyph, bool hover) {
    QImage image = SkinCrop(skin, x, y, 16, 16);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor ink = hover ? Rgb(255, 255, 255) : Rgb(150, 158, 176);
    if (hover) {
        p.setPen(Qt::NoPen);
        p.setBrush(glyph == Glyph::Cross ? Rgb(214, 72, 60, 210) : Rgb(255, 255, 255, 34));
        p.drawRoundedRect(QRectF(0, 0, 16, 16), 3, 3);
    }
    switch (glyph) {
    case Glyph::Cross:
        p.setPen(QPen(ink, 1.8, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(4.5, 4.5), QPointF(11.5, 11.5));
        p.drawLine(QPointF(11.5, 4.5), QPointF(4.5, 11.5));
        break;
    case Glyph::Bar:
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        p.drawRoundedRect(QRectF(3.5, 10, 9, 2), 1, 1);
        break;
    case Glyph::Gear: {
        const QPointF c(8, 8);
        QPainterPath gear;
        gear.addEllipse(c, 4.6, 4.6);
        for (int i = 0; i < 8; ++i) {
            QPainterPath tooth;
            // The tooth is built around the origin and reaches from 3 to 7 pixels out. It starts
            // inside the disc of radius 4.6, so uniting the two leaves no gap.
            tooth.addRoundedRect(QRectF(-1.3, -7, 2.6, 4), 0.6, 0.6);
            QTransform t;
            // The last operation added is applied to the tooth first: it is turned around the
            // origin and then moved to the gear's centre. In the other order the teeth would swing
            // away from the disc.
            t.translate(c.x(), c.y());
            t.rotate(45.0 * i);
            gear = gear.united(t.map(tooth));
        }
        QPainterPath hole;
        hole.addEllipse(c, 2.0, 2.0);
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        // The hole is cut from the shape, not painted over it, so the skin or the hover colour
        // shows through.
        p.drawPath(gear.subtracted(hole));
        break;
    }
    }
    p.end();
    return image;
}

QImage BrowseButton(const QImage& skin, bool hover) {
    QImage image = SkinCrop(skin, 664, 406, 36, 32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Continues the white folder box on the left; rounded on the right.
    QPainterPath field;
    // The box starts 8 pixels left of the canvas, so its left rounding is cut off and that edge is
    // straight where it meets the folder box. On the right it ends at the canvas edge (-8 + 44 =
    // 36).
    field.addRoundedRect(QRectF(-8, 1, 44, 31), 4, 4);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawPath(field);
    if (hover) {
        p.setBrush(Rgb(255, 244, 220));
        p.drawRoundedRect(QRectF(7, 4, 26, 25), 4, 4);
    }
    // Separator from the text part.
    p.fillRect(QRectF(5, 8, 1, 17), Rgb(220, 224, 232));
    // Folder.
    const QColor back = hover ? Rgb(250, 196, 80) : Rgb(232, 170, 52);
    const QColor front = hover ? Rgb(255, 218, 120) : Rgb(246, 196, 88);
    QPainterPath tab;
    tab.moveTo(10, 10);
    tab.lineTo(17, 10);
    tab.lineTo(19, 12);
    tab.lineTo(30, 12);
    tab.lineTo(30, 24);
    tab.lineTo(10, 24);
    tab.closeSubpath();
    p.setBrush(back);
    p.drawPath(tab);
    QPainterPath cover;
    cover.moveTo(11, 15);
    cover.lineTo(31, 15);
    cover.lineTo(29.5, 24);
    cover.lineTo(10, 24);
    cover.closeSubpath();
    QLinearGradient shine(0, 15, 0, 24);
    shine.setColorAt(0.0, front.lighter(108));
    shine.setColorAt(1.0, front);
    p.setBrush(shine);
    p.drawPath(cover);
    p.setPen(QPen(Rgb(176, 118, 24, 160), 0.8));
    p.setBrush(Qt::NoBrush);
    p.drawPath(tab);
    p.end();
    return image;
}

enum class Tone { Normal, Light, Grey };

struct Palette {
    QColor top;
    QColor bottom;
    QColor rim;
    QColor text;
    QColor textShadow;
};

// Draws the button in layers: shadow, rim, face, gloss, label. `base` gives the colours for Normal
// and Light, while Grey has fixed ones and ignores it.
QImage StartButton(const QImage& skin, const QString& words, const QColor& base, Tone tone) {
    QImage image = SkinCrop(skin, 717, 406, 114, 41);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    Palette colours;
    switch (tone) {
    case Tone::Normal:
        // 100 means unchanged here: darker(135) divides the brightness by 1.35, so the gold base's
        // 226 falls to about 167 at the lower end of the face.
        colours = {base.lighter(118), base.darker(135), base.darker(190), Rgb(255, 255, 255), Rgb(60, 30, 0, 150)};
        break;
    case Tone::Light:
        colours = {base.lighter(145), base.lighter(102), base.darker(160), Rgb(255, 255, 255), Rgb(60, 30, 0, 120)};
        break;
    case Tone::Grey:
        colours = {Rgb(112, 116, 124), Rgb(78, 81, 88), Rgb(46, 48, 54), Rgb(178, 182, 190), Rgb(0, 0, 0, 90)};
        break;
    }
    // The height is used up exactly: 1 above, 38 for the button and 2 for the shadow's offset make
    // the 41 of the canvas. A deeper shadow would be cut off.
    const QRectF outer(1, 1, 112, 38);
    // Drop shadow under the button.
    p.setPen(Qt::NoPen);
    p.setBrush(Rgb(0, 0, 0, 110));
    p.drawRoundedRect(outer.translated(0, 2), 8, 8);
    p.setBrush(colours.rim);
    p.drawRoundedRect(outer, 8, 8);
    QLinearGradient fill(0, outer.top(), 0, outer.bottom());
    fill.setColorAt(0.0, colours.top);
    fill.setColorAt(1.0, colours.bottom);
    p.setBrush(fill);
    // One pixel smaller on each side, with the corner radius reduced from 8 to 7 to match, so the
    // rim shows as an even line around the face.
    const QRectF face = outer.adjusted(1, 1, -1, -1);
    p.drawRoundedRect(face, 7, 7);
    // Gloss on the upper half.
    QLinearGradient gloss(0, face.top(), 0, face.center().y());
    gloss.setColorAt(0.0, Rgb(255, 255, 255, tone == Tone::Grey ? 40 : 90));
    gloss.setColorAt(1.0, Rgb(255, 255, 255, 0));
    p.setBrush(gloss);
    p.drawRoundedRect(QRectF(face.left() + 2, face.top() + 1, face.width() - 4, face.height() / 2), 6, 6);

    const QFont font = CjkFont(17, true);
    QPainterPath text;
    text.addText(0, 0, font, words);
    const QRectF box = text.boundingRect();
    // Centred by the visible shape of the words, so each label sits in the middle whatever space
    // its font leaves above and below the glyphs.
    text.translate(face.center().x() - box.center().x(), face.center().y() - box.center().y());
    p.setBrush(colours.textShadow);
    p.drawPath(text.translated(0, 1));
    p.setBrush(colours.text);
    p.drawPath(text);
    p.end();
    return image;
}

QImage ProgressBackground() {
    // The fill colour stays visible in the corners outside the rounded track, because this picture
    // is saved without alpha.
    QImage image = NewImage(369, 34, Rgb(12, 14, 20));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF track(0.5, 0.5, 368, 33);
    QLinearGradient fill(0, 0, 0, 34);
    fill.setColorAt(0.0, Rgb(28, 32, 42));
    fill.setColorAt(0.5, Rgb(44, 49, 61));
    fill.setColorAt(1.0, Rgb(36, 40, 50));
    p.setBrush(fill);
    p.setPen(QPen(Rgb(70, 78, 96), 1));
    p.drawRoundedRect(track, 5, 5);
    // Inner shadow along the top.
    p.setPen(QPen(Rgb(0, 0, 0, 90), 2));
    p.drawLine(QPointF(5, 2), QPointF(364, 2));
    p.end();
    return image;
}

QImage ProgressForeground() {
    // Drawn over the stretched track, unscaled and cut at any width: keep the track's edges around the gold.
    QImage image =
        ProgressBackground().scaled(Scaled(369), Scaled(31), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    image.setDevicePixelRatio(g_scale);
    QImage full = NewImage(369, 32, Rgb(12, 14, 20));
    QPainter p(&full);
    p.drawImage(0, 0, image);
    p.fillRect(QRectF(0, 31, 369, 1), Rgb(12, 14, 20));
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF bar(3, 3.5, 363, 24);
    QLinearGradient gold(0, bar.top(), 0, bar.bottom());
    gold.setColorAt(0.0, Rgb(255, 228, 140));
    gold.setColorAt(0.45, Rgb(238, 178, 58));
    gold.setColorAt(1.0, Rgb(186, 120, 24));
    p.setPen(Qt::NoPen);
    p.setBrush(gold);
    p.drawRoundedRect(bar, 3.5, 3.5);
    // Diagonal sheen stripes.
    p.save();
    QPainterPath clip;
    clip.addRoundedRect(bar, 3.5, 3.5);
    p.setClipPath(clip);
    p.setBrush(Rgb(255, 255, 255, 34));
    // The stripes are 10 wide with gaps of 12, and lean 12 to the right from bottom to top. They
    // run from -20 to 376, past both ends of the bar (3 to 366), and the clip trims them to its
    // rounded shape.
    for (double x = -20; x < 380; x += 22) {
        QPainterPath stripe;
        stripe.moveTo(x, bar.bottom());
        stripe.lineTo(x + 10, bar.bottom());
        stripe.lineTo(x + 22, bar.top());
        stripe.lineTo(x + 12, bar.top());
        stripe.closeSubpath();
        p.drawPath(stripe);
    }
    QLinearGradient gloss(0, bar.top(), 0, bar.center().y());
    gloss.setColorAt(0.0, Rgb(255, 255, 255, 110));
    gloss.setColorAt(1.0, Rgb(255, 255, 255, 0));
    p.fillRect(QRectF(bar.left(), bar.top(), bar.width(), bar.height() / 2), gloss);
    p.restore();
    p.end();
    return full;
}

QImage AppIcon(int size) {
    QImage image = NewImage(size, size);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Everything below is in coordinates of a 256 x 256 tile, whatever `size` is. NewImage applies
    // g_scale on top, so the icon comes out at `size` pixels only while the scale is 1.
    p.scale(size / 256.0, size / 256.0);
    const QRectF tile(12, 12, 232, 232);
    QLinearGradient bg(0, 12, 0, 244);
    bg.setColorAt(0.0, Rgb(44, 54, 86));
    bg.setColorAt(1.0, Rgb(14, 18, 30));
    p.setPen(Qt::NoPen);
    p.setBrush(Rgb(0, 0, 0, 70));
    p.drawRoundedRect(tile.translated(0, 4), 48, 48);
    p.setBrush(bg);
    p.drawRoundedRect(tile, 48, 48);
    QLinearGradient rim(0, 12, 0, 244);
    rim.setColorAt(0.0, Rgb(255, 226, 140));
    rim.setColorAt(1.0, Rgb(170, 108, 28));
    p.setPen(QPen(QBrush(rim), 6));
    p.setBrush(Qt::NoBrush);
    // The inset of 6 with a pen of 6 puts the rim from 3 to 9 pixels inside the tile, leaving a
    // dark edge outside it.
    p.drawRoundedRect(tile.adjusted(6, 6, -6, -6), 42, 42);

    QFont font(QStringLiteral("DejaVu Serif"));
    font.setPixelSize(150);
    font.setBold(true);
    QPainterPath letter;
    letter.addText(0, 0, font, QStringLiteral("M"));
    const QRectF box = letter.boundingRect();
    // The letter is centred at y = 112, above the tile's middle, to leave room for the arrow
    // between 170 and 226.
    letter.translate(128 - box.center().x(), 112 - box.center().y());
    QLinearGradient gold(0, 40, 0, 180);
    gold.setColorAt(0.0, Rgb(255, 240, 180));
    gold.setColorAt(1.0, Rgb(224, 156, 44));
    p.setPen(QPen(Rgb(60, 34, 4, 200), 4));
    p.setBrush(gold);
    p.drawPath(letter);

    // Download arrow.
    QPainterPath arrow;
    arrow.moveTo(110, 170);
    arrow.lineTo(146, 170);
    arrow.lineTo(146, 192);
    arrow.lineTo(166, 192);
    arrow.lineTo(128, 226);
    arrow.lineTo(90, 192);
    arrow.lineTo(110, 192);
    arrow.closeSubpath();
    p.setPen(QPen(Rgb(14, 18, 30), 5));
    p.setBrush(Rgb(255, 255, 255));
    p.drawPath(arrow);
    p.end();
    return image;
}

QImage WarningIcon() {
    QImage image = NewImage(32, 32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath triangle;
    triangle.moveTo(16, 2.5);
    triangle.lineTo(30.5, 28.5);
    triangle.lineTo(1.5, 28.5);
    triangle.closeSubpath();
    QPainterPathStroker stroker;
    stroker.setWidth(3);
    stroker.setJoinStyle(Qt::RoundJoin);
    // The stroke adds 1.5 pixels around the triangle, and its round joins turn the sharp corners
    // into rounded ones. Uniting it with the triangle gives one shape that can be filled and
    // outlined.
    const QPainterPath rounded = triangle.united(stroker.createStroke(triangle));
    QLinearGradient fill(0, 2, 0, 30);
    fill.setColorAt(0.0, Rgb(255, 214, 92));
    fill.setColorAt(1.0, Rgb(236, 160, 20));
    p.setPen(QPen(Rgb(170, 104, 0), 1));
    p.setBrush(fill);
    p.drawPath(rounded);
    p.setPen(Qt::NoPen);
    p.setBrush(Rgb(40, 30, 10));
    p.drawRoundedRect(QRectF(14.3, 10, 3.4, 11), 1.5, 1.5);
    p.drawEllipse(QPointF(16, 24.5), 2, 2);
    p.end();
    return image;
}

// The skin with the controls where the window puts them, to judge the pictures together (not shipped).
QImage Preview(const QImage& skin, const QImage& close, const QImage& minimise, const QImage& settings,
               const QImage& browse, const QImage& start, const QImage& barBackground, const QImage& barForeground,
               bool downloading) {
    // Leaves a 20-pixel margin on each side, in a plain colour that lets the skin's shadow and
    // transparent parts be seen.
    QImage image = NewImage(kSkinW + 40, kSkinH + 40, Rgb(120, 140, 160));
    QPainter p(&image);
    p.translate(20, 20);
    p.drawImage(0, 0, skin);
    // These places must equal the ones the buttons were cropped from in `main`. Otherwise the skin
    // inside each picture would not continue the skin around it.
    p.drawImage(745, 61, settings);
    p.drawImage(780, 61, minimise);
    p.drawImage(815, 61, close);
    p.setFont(CjkFont(12, false));
    if (downloading) {
        p.drawImage(QRect(322, 407, 369, 31), barBackground);
        // The bar is cut, not squeezed: 240 of 369 pixels stand for about 65%. The source
        // rectangle counts the picture's real pixels, so this function needs g_scale to be 1.
        p.drawImage(QPoint(322, 407), barForeground, QRect(0, 0, 240, 31));
    } else {
        p.fillRect(QRect(341, 407, 330, 35), Qt::white);
        p.drawImage(664, 406, browse);
        p.setPen(Qt::black);
        p.drawText(QRect(344, 407, 300, 35), Qt::AlignVCenter, QStringLiteral("/home/user/Downloads/Morvel"));
    }
    p.drawImage(717, 406, start);
    p.setPen(Qt::white);
    p.drawText(QPointF(341, 459), downloading
                                      ? QString::fromUtf8("下载速度：1.2MB/S  已下载：640MB/2.1GB  剩余时间：00:12:40")
                                      : QString::fromUtf8("准备就绪"));
    p.end();
    return image;
}

// The suffix of the scale being drawn, before ".png": "" at 1x.
const char* g_suffix = "";

// Returns false after reporting a failed write, and leaves it to the caller to carry on. With
// `opaque` the alpha is simply dropped, so such a picture must already be solid, as SkinCrop and
// the progress pictures make sure.
bool Save(const QImage& image, const QDir& dir, const char* name, bool opaque) {
    const QImage out =
        opaque ? image.convertToFormat(QImage::Format_RGB888) : image.convertToFormat(QImage::Format_ARGB32);
    QString file = QString::fromLatin1(name);
    file.insert(file.lastIndexOf(QLatin1Char('.')), QString::fromLatin1(g_suffix));
    const QString path = dir.filePath(file);
    if (!out.save(path, "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    // Has to come before the application object, which picks its platform when it is constructed.
    // A platform already set in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication app(argc, argv);
    // Checked after the application object is made, because Qt takes its own options out of `argc`
    // and `argv`. Wrong usage returns 2, while a folder or file that can't be written returns 1.
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: morvel-artgen <output folder> [preview.png]\n");
        return 2;
    }
    QDir dir(QString::fromLocal8Bit(argv[1]));
    // Creates the folder together with missing parents, and also succeeds when it is already
    // there.
    if (!dir.mkpath(QStringLiteral("."))) {
        std::fprintf(stderr, "cannot create %s\n", argv[1]);
        return 1;
    }

    const QColor gold = Rgb(226, 150, 36);
    const QColor green = Rgb(64, 168, 88);
    const QColor blue = Rgb(56, 120, 196);
    const QString install = QString::fromUtf8("开始安装");
    const QString download = QString::fromUtf8("开始下载");
    const QString pause = QString::fromUtf8("暂停下载");

    // Collected with `&=`, which still runs the call on its right after a failure. One unwritable
    // file therefore doesn't stop the rest, but the program ends with 1.
    bool ok = true;
    // The skin, the control pictures and the notice's icon at every scale the Win32 window picks from; the
    // program's icon (256 pixels) only once.
    struct Scale {
        double factor;
        const char* suffix;
    };
    // 1x comes last on purpose: it leaves g_scale at 1 and g_suffix empty for the program's icon
    // and the preview below, which both depend on that.
    for (const Scale scale : {Scale{1.5, "@1.5x"}, Scale{2.0, "@2x"}, Scale{1.0, ""}}) {
        g_scale = scale.factor;
        g_suffix = scale.suffix;
        // Drawn anew for each scale, since every button in this round takes its background from
        // it.
        const QImage skin = DrawSkin();
        ok &= Save(skin, dir, "skin.png", false);
        ok &= Save(SmallButton(skin, 815, 61, Glyph::Cross, true), dir, "bmp_146_close_hover.png", true);
        ok &= Save(SmallButton(skin, 815, 61, Glyph::Cross, false), dir, "bmp_147_close_normal.png", true);
        ok &= Save(SmallButton(skin, 780, 61, Glyph::Bar, true), dir, "bmp_148_min_hover.png", true);
        ok &= Save(SmallButton(skin, 780, 61, Glyph::Bar, false), dir, "bmp_149_min_normal.png", true);
        ok &= Save(SmallButton(skin, 745, 61, Glyph::Gear, true), dir, "bmp_150_settings_hover.png", true);
        ok &= Save(SmallButton(skin, 745, 61, Glyph::Gear, false), dir, "bmp_151_settings_normal.png", true);
        ok &= Save(BrowseButton(skin, false), dir, "bmp_152_browse_normal.png", true);
        ok &= Save(BrowseButton(skin, true), dir, "bmp_153_browse_hover.png", true);
        ok &= Save(StartButton(skin, install, green, Tone::Light), dir, "bmp_154_install_hover.png", true);
        ok &= Save(StartButton(skin, install, green, Tone::Normal), dir, "bmp_155_install_normal.png", true);
        ok &= Save(StartButton(skin, download, gold, Tone::Normal), dir, "bmp_156_download_normal.png", true);
        ok &= Save(StartButton(skin, download, gold, Tone::Light), dir, "bmp_157_download_hover.png", true);
        ok &= Save(StartButton(skin, pause, blue, Tone::Normal), dir, "bmp_158_pause_normal.png", true);
        ok &= Save(StartButton(skin, pause, blue, Tone::Light), dir, "bmp_159_pause_hover.png", true);
        ok &= Save(StartButton(skin, pause, blue, Tone::Grey), dir, "bmp_201_pause_disabled.png", true);
        ok &= Save(ProgressForeground(), dir, "bmp_173_progress_fg.png", true);
        ok &= Save(ProgressBackground(), dir, "bmp_191_progress_bg.png", true);
        ok &= Save(WarningIcon(), dir, "icon_202_warning.png", false);
    }
    ok &= Save(AppIcon(256), dir, "icon_128_app.png", false);
    const QImage skin = DrawSkin();
    if (argc == 3) {
        const QImage idle = Preview(
            skin, SmallButton(skin, 815, 61, Glyph::Cross, false), SmallButton(skin, 780, 61, Glyph::Bar, false),
            SmallButton(skin, 745, 61, Glyph::Gear, true), BrowseButton(skin, false),
            StartButton(skin, download, gold, Tone::Normal), ProgressBackground(), ProgressForeground(), false);
        const QImage busy =
            Preview(skin, SmallButton(skin, 815, 61, Glyph::Cross, true), SmallButton(skin, 780, 61, Glyph::Bar, false),
                    SmallButton(skin, 745, 61, Glyph::Gear, false), BrowseButton(skin, true),
                    StartButton(skin, pause, blue, Tone::Light), ProgressBackground(), ProgressForeground(), true);
        // `width` and `height` are real pixels while NewImage expects 96 DPI ones; the two agree
        // here because the scale is 1. Two previews of 900 x 534 make a sheet of 900 x 1068, idle
        // above busy.
        QImage both = NewImage(idle.width(), idle.height() * 2);
        QPainter p(&both);
        p.drawImage(0, 0, idle);
        p.drawImage(0, idle.height(), busy);
        p.end();
        // Written directly, not through Save, because the second argument is a complete path of
        // its own and not a name in the output folder.
        ok &= both.save(QString::fromLocal8Bit(argv[2]), "PNG");
    }
    return ok ? 0 : 1;
}
