// SPDX-License-Identifier: GPL-3.0-or-later
// Draws every bitmap in res/images from the tables below and writes them as
// PNG files into the directory given on the command line.
//
// Everything is set pixel by pixel, glyphs included, so the output is the same
// on every machine: no system fonts, no antialiasing, only pure colours.

#include "board/PinArt.h"
#include "res/IconSizes.h"
#include "tools/RenderIcon.h"

#include <QDir>
#include <QImage>
#include <QList>
#include <QString>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <numbers>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace {

const QRgb Black = PinArt::BLACK.rgb();
const QRgb White = PinArt::WHITE.rgb();
const QRgb Grey = PinArt::GREY.rgb();
const QRgb Yellow = PinArt::YELLOW.rgb();
const QRgb Green = PinArt::GREEN.rgb();
const QRgb Cyan = PinArt::CYAN.rgb();

using Rows = std::span<const std::string_view>;

// Maps one pattern character to a colour; characters without an ink are
// left as they are.
struct Ink {
    char ch;
    QRgb rgb;
};

void stamp(QImage &img, int x0, int y0, Rows rows, std::initializer_list<Ink> inks)
{
    for (int y = 0; y < int(rows.size()); ++y) {
        for (int x = 0; x < int(rows[y].size()); ++x) {
            for (const Ink &ink : inks) {
                if (rows[y][x] == ink.ch)
                    img.setPixel(x0 + x, y0 + y, ink.rgb);
            }
        }
    }
}

int width(Rows rows)
{
    int w = 0;
    for (std::string_view r : rows)
        w = std::max(w, int(r.size()));
    return w;
}

// ---------------------------------------------------------------- glyphs

// Large glyphs for the pin discs: 9 rows, two-pixel strokes so they stay
// legible on the coloured fill.
constexpr std::string_view DiscZero[] = {
    ".####.",
    "##..##",
    "##..##",
    "##..##",
    "##..##",
    "##..##",
    "##..##",
    "##..##",
    ".####.",
};
constexpr std::string_view DiscOne[] = {
    "..##..",
    ".###..",
    "####..",
    "..##..",
    "..##..",
    "..##..",
    "..##..",
    "..##..",
    "######",
};
constexpr std::string_view DiscG[] = {
    ".####.",
    "##..##",
    "##....",
    "##....",
    "##.###",
    "##..##",
    "##..##",
    "##..##",
    ".#####",
};

// Small 5 x 7 digits for the pin numbers on the connector.
constexpr std::string_view Digits[10][7] = {
    {".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."},
    {"..#..", ".##..", "..#..", "..#..", "..#..", "..#..", ".###."},
    {".###.", "#...#", "....#", "...#.", "..#..", ".#...", "#####"},
    {"#####", "...#.", "..#..", "...#.", "....#", "#...#", ".###."},
    {"...#.", "..##.", ".#.#.", "#..#.", "#####", "...#.", "...#."},
    {"#####", "#....", "####.", "....#", "....#", "#...#", ".###."},
    {"..##.", ".#...", "#....", "####.", "#...#", "#...#", ".###."},
    {"#####", "....#", "...#.", "..#..", ".#...", ".#...", ".#..."},
    {".###.", "#...#", "#...#", ".###.", "#...#", "#...#", ".###."},
    {".###.", "#...#", "#...#", ".####", "....#", "...#.", ".##.."},
};
constexpr int DigitWidth = 5;
constexpr int DigitHeight = 7;

// Width of a pin number drawn with one pixel between its digits.
int numberWidth(int n)
{
    return n >= 10 ? 2 * DigitWidth + 1 : DigitWidth;
}

void drawNumber(QImage &img, int x, int y, int n)
{
    if (n >= 10) {
        stamp(img, x, y, Digits[n / 10], {{'#', Black}});
        x += DigitWidth + 1;
    }
    stamp(img, x, y, Digits[n % 10], {{'#', Black}});
}

// ----------------------------------------------------------------- discs

// Top-left quarters of the pixel circles; the rest is mirrored. '#' is the
// rim, '.' the fill, ' ' lies outside. Tuned by eye so the rim has no flat
// spots or kinks, and each is symmetric about its diagonal.
constexpr std::string_view Circle16[] = {
    "     ###",
    "   ##...",
    "  #.....",
    " #......",
    " #......",
    "#.......",
    "#.......",
    "#.......",
};
constexpr std::string_view Circle10[] = {
    "   ##",
    " ##..",
    " #...",
    "#....",
    "#....",
};

std::vector<std::string> mirrorQuarter(Rows quarter)
{
    const int half = int(quarter.size());
    std::vector<std::string> full;
    for (int y = 0; y < 2 * half; ++y) {
        std::string row(quarter[y < half ? y : 2 * half - 1 - y]);
        full.push_back(row + std::string(row.rbegin(), row.rend()));
    }
    return full;
}

// Paints a black-rimmed disc with white outside corners.
void drawDisc(QImage &img, int x, int y, Rows quarter, QRgb fill)
{
    const std::vector<std::string> full = mirrorQuarter(quarter);
    const std::vector<std::string_view> rows(full.begin(), full.end());
    stamp(img, x, y, rows, {{'#', Black}, {'.', fill}, {' ', White}});
}

struct PinDisc {
    const char *file;
    QRgb fill;
    Rows glyph;
};

const PinDisc PinDiscs[] = {
    {"pin_ground.png", Grey, DiscG},
    {"status_low.png", Yellow, DiscZero},
    {"status_high.png", Yellow, DiscOne},
    {"data_low.png", Green, DiscZero},
    {"data_high.png", Green, DiscOne},
    {"control_low.png", Cyan, DiscZero},
    {"control_high.png", Cyan, DiscOne},
};

QImage pinDisc(const PinDisc &disc)
{
    constexpr int Size = 16;
    QImage img(Size, Size, QImage::Format_RGB32);
    img.fill(White);
    drawDisc(img, 0, 0, Circle16, disc.fill);
    // Nine rows in sixteen cannot be centred exactly; one row high reads
    // better than one row low.
    stamp(img, (Size - width(disc.glyph)) / 2, 3, disc.glyph, {{'#', Black}});
    return img;
}

// ------------------------------------------------------------- connector

bool contains(const std::vector<QPointF> &convex, QPointF p)
{
    const int n = int(convex.size());
    for (int i = 0; i < n; ++i) {
        const QPointF a = convex[i], b = convex[(i + 1) % n];
        if ((b.x() - a.x()) * (p.y() - a.y()) - (b.y() - a.y()) * (p.x() - a.x()) < 0)
            return false;
    }
    return true;
}

constexpr int ConnectorWidth = PinArt::CONNECTOR_WIDTH;
constexpr int ConnectorHeight = PinArt::CONNECTOR_HEIGHT;
constexpr int DiscSize = PinArt::DISC_SIZE;

QImage connector(bool numbered)
{
    QImage img(ConnectorWidth, ConnectorHeight, QImage::Format_RGB32);
    img.fill(White);

    const std::vector<QPointF> shell = PinArt::connectorOutline();
    const auto inside = [&](int x, int y) { return contains(shell, QPointF(x + 0.5, y + 0.5)); };
    // The line is the outermost two pixels of the filled shape, counted
    // across or down, so it stays two pixels thick at any slope.
    constexpr int Stroke = int(PinArt::CONNECTOR_STROKE);
    for (int y = 0; y < ConnectorHeight; ++y) {
        for (int x = 0; x < ConnectorWidth; ++x) {
            if (inside(x, y)
                && !(inside(x - Stroke, y) && inside(x + Stroke, y) && inside(x, y - Stroke)
                     && inside(x, y + Stroke)))
                img.setPixel(x, y, Black);
        }
    }

    if (numbered) {
        for (int pin = 1; pin <= 13; ++pin)
            drawNumber(img, PinArt::discLeft(pin) + (DiscSize - numberWidth(pin)) / 2, PinArt::UPPER_NUMBER_Y, pin);
        for (int pin = 14; pin <= 25; ++pin)
            drawNumber(img, PinArt::discLeft(pin) + (DiscSize - numberWidth(pin)) / 2, PinArt::LOWER_NUMBER_Y, pin);
    }
    return img;
}

// ------------------------------------------------------------------ logo

// A dot-matrix "K" built from pin discs: a green stem, a yellow arm up and
// a cyan arm down.
struct LogoDisc {
    int column, row;
    QRgb fill;
};

const LogoDisc LogoDiscs[] = {
    {0, 0, Green}, {0, 1, Green}, {0, 2, Green}, {0, 3, Green}, {0, 4, Green},
    {1, 2, Green},
    {2, 1, Yellow}, {3, 0, Yellow},
    {2, 3, Cyan}, {3, 4, Cyan},
};

QImage logo()
{
    constexpr int Width = 48, Height = 70, Pitch = 12, Disc = 10;
    QImage img(Width, Height, QImage::Format_RGB32);
    img.fill(White);
    const int left = (Width - (3 * Pitch + Disc)) / 2;
    const int top = (Height - (4 * Pitch + Disc)) / 2;
    for (const LogoDisc &d : LogoDiscs)
        drawDisc(img, left + d.column * Pitch, top + d.row * Pitch, Circle10, d.fill);
    return img;
}

// An opaque drawing of at most 256 colours is kept as a palette PNG, with exactly its
// own colours: the same pixels, a third of the bytes to inflate at every start.
QImage WithPalette(const QImage &img)
{
    if (img.hasAlphaChannel())
        return img;
    QList<QRgb> colours;
    for (int y = 0; y < img.height(); ++y) {
        for (int x = 0; x < img.width(); ++x) {
            const QRgb pixel = img.pixel(x, y);
            if (!colours.contains(pixel)) {
                if (colours.size() == 256)
                    return img;
                colours.append(pixel);
            }
        }
    }
    std::sort(colours.begin(), colours.end());
    return img.convertToFormat(QImage::Format_Indexed8, colours, Qt::ThresholdDither | Qt::AvoidDither);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_DIRECTORY\n", argv[0]);
        return 2;
    }
    const QDir dir(QString::fromLocal8Bit(argv[1]));
    if (!dir.mkpath(QStringLiteral("."))) {
        std::fprintf(stderr, "cannot create %s\n", argv[1]);
        return 1;
    }

    bool ok = true;
    const auto save = [&](const QImage &img, const char *name) {
        const QString path = dir.filePath(QString::fromLatin1(name));
        if (!WithPalette(img).save(path, "PNG")) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            ok = false;
        }
    };

    for (const PinDisc &disc : PinDiscs)
        save(pinDisc(disc), disc.file);
    save(connector(false), "connector.png");
    save(connector(true), "connector_numbered.png");
    // The program's icon is drawn by hand as SVG; the window and the icon theme
    // also get it as bitmaps of the usual sizes.
    const QString iconSource = dir.filePath(QStringLiteral("kelvaro.svg"));
    for (int size : ICON_SIZES) {
        const QImage img = RenderIcon(iconSource, size);
        if (img.isNull()) {
            std::fprintf(stderr, "cannot render %s\n", qPrintable(iconSource));
            ok = false;
            break;
        }
        save(img, qPrintable(QStringLiteral("kelvaro_%1.png").arg(size)));
    }
    save(logo(), "logo.png");
    return ok ? 0 : 1;
}
