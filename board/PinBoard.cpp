// SPDX-License-Identifier: GPL-3.0-or-later
#include "board/PinBoard.h"

#include "board/PinAccessible.h"
#include "board/PinArt.h"
#include "board/PinButton.h"
#include "board/PinLook.h"
#include "board/RegisterValue.h"
#include "res/ImageIds.h"

#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QStyle>
#include <QToolTip>
#include <cmath>

namespace {

constexpr int PIN_SIZE = 16;
constexpr int PIN_PITCH = 24;
constexpr int FIRST_LOWER_PIN = 14;
// Scale-1 disc places: pin 1 at (33, 25) and pin 13 at 33 + 24 x 12 = 321. The lower row starts
// again at pin 14, at (45, 46), so pin 25 sits at 45 + 24 x 11 = 309.
constexpr QPoint UPPER_ROW_START(33, 25);
constexpr QPoint LOWER_ROW_START(45, 46);

// The keyboard's way through the outputs, in pin order.
constexpr std::array<int, OUTPUT_PIN_COUNT> KEYBOARD_ORDER = {1, 2, 3, 4, 5, 6, 7, 8, 9, 14, 16, 17};

// Room for the whole connector picture (374 x 79) and every pin widget.
constexpr QSize BOARD_SIZE(374, 81);
// Above the connector the upper row's names, below it the lower row's, then the
// registers' values; at scale 1.
constexpr int NAME_BAND = 44;
// With both name bands, baseSize is 374 x (44 + 81 + 44 + 20) = 374 x 189.
constexpr int REGISTER_ROW = 20;
// The names stand upright in the picture's empty margins too: above the shell's top
// edge (y 13) and below its bottom edge (y 72).
constexpr int UPPER_NAME_END = 11;
constexpr int LOWER_NAME_START = 74;
// A name box is 22 pixels across, centred on its disc. MARGIN keeps the upper names 2 pixels below
// the board's top edge and the lower names 2 pixels above its bottom edge.
constexpr int NAME_WIDTH = 22;
constexpr int NAME_FONT_PIXELS = 9;
constexpr int REGISTER_FONT_PIXELS = 11;
constexpr int MARGIN = 2;

// Parallel arrays: m_registers[i] shows the register of REGISTER_KINDS[i] and is named
// REGISTER_NAMES[i]. The constructor, arrange and registerWidget all rely on the two arrays
// staying in the same order.
constexpr PinKind REGISTER_KINDS[] = {PinKind::Data, PinKind::Status, PinKind::Control};
const char* const REGISTER_NAMES[] = {"dataValue", "statusValue", "controlValue"};

// Rounds half away from zero, so 33 at scale 1.5 (49.5) becomes 50. Every board length passes
// through here, so positions and sizes round the same way.
int scaled(double length, qreal scale)
{
    return int(std::lround(length * scale));
}

// The channel-by-channel midpoint of two colours. The paint code uses it to draw the ground names
// halfway between ink and paper.
QColor between(const QColor& a, const QColor& b)
{
    return QColor::fromRgbF((a.redF() + b.redF()) / 2, (a.greenF() + b.greenF()) / 2, (a.blueF() + b.blueF()) / 2);
}

} // namespace

QRect pinWidgetRect(int pin)
{
    const bool upper = pin < FIRST_LOWER_PIN;
    const QPoint start = upper ? UPPER_ROW_START : LOWER_ROW_START;
    const int column = upper ? pin - 1 : pin - FIRST_LOWER_PIN;
    return {start.x() + PIN_PITCH * column, start.y(), PIN_SIZE, PIN_SIZE};
}

// A 100-wide client with a 32-pixel icon gives (100 - 32 + 1) / 2 = 34. A client narrower than the
// icon gives a negative origin: 20 wide gives -11 / 2 = -5.
QPoint iconOrigin(int clientWidth, int clientHeight, int iconWidth, int iconHeight)
{
    // Signed division truncating toward zero, as the window system centres icons.
    return {(clientWidth - iconWidth + 1) / 2, (clientHeight - iconHeight + 1) / 2};
}

PinBoard::PinBoard(QWidget* parent)
    : QWidget(parent)
{
    // Before any child: a child that gets its name while a screen reader listens has its
    // accessible interface made then, and kept.
    installPinAccessibility();
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // Every pin gets a widget, stored in m_pins by pin number, so slot 0 stays null.
    for (const PinInfo& info : PIN_TABLE) {
        QWidget* widget = nullptr;
        if (info.kind == PinKind::Ground) {
            // Its picture comes when the board is shown, at the board's scale.
            widget = new QLabel(this);
        } else {
            auto* button = new PinButton(this);
            const int pin = info.pin;
            connect(button, &PinButton::clicked, this, [this, pin] { emit pinClicked(pin); });
            // Status pins are inputs, so only data and control discs act as pressable outputs.
            button->setOutput(info.kind != PinKind::Status);
            // Every button draws from the board's single PinPictures, so when arrange rescales it,
            // all discs change together.
            button->setPictures(&m_pictures);
            widget = button;
        }
        m_pins[static_cast<std::size_t>(info.pin)] = widget;
        widget->setObjectName(QStringLiteral("pin%1").arg(info.pin));
    }
    for (std::size_t i = 0; i < m_registers.size(); ++i) {
        m_registers[i] = new RegisterValue(REGISTER_KINDS[i], this);
        m_registers[i]->setObjectName(QString::fromLatin1(REGISTER_NAMES[i]));
    }
    // Default names fill m_names, the tooltips and the accessible names before the first paint.
    setPinNames(PinNames());
    // Puts pin 1 alone in the Tab chain. No widget has focus yet, so focus does not move.
    moveKeyboardTo(m_keyboardPin);
    resize(baseSize());
    arrange();
}

QSize PinBoard::baseSize()
{
    return {BOARD_SIZE.width(), NAME_BAND + BOARD_SIZE.height() + NAME_BAND + REGISTER_ROW};
}

void PinBoard::setPinNames(const PinNames& names)
{
    for (int pin = 1; pin <= PIN_COUNT; ++pin) {
        const QString name = QString::fromStdString(names.name(pin));
        m_names[static_cast<std::size_t>(pin)] = name;
        QWidget* widget = pinWidget(pin);
        widget->setToolTip(QStringLiteral("Pin %1: %2").arg(pin).arg(name));
        widget->setAccessibleName(QStringLiteral("Pin %1, %2").arg(pin).arg(name));
    }
    update();
}

void PinBoard::arrange()
{
    const QSize base = baseSize();
    // For example, a 500 x 250 board gives fit = min(1.337, 1.323); 16 x 1.323 = 21.2, floored to
    // 21, so scale is 21/16 = 1.3125. Below 374 x 189 the scale stays at 1, and the origin is
    // clamped at 0.
    const qreal fit = std::min(qreal(width()) / base.width(), qreal(height()) / base.height());
    // Whole pixels for a disc; never below the old size, whose pictures are the pixel drawings.
    const qreal scale = std::max(16.0, std::floor(16 * fit)) / 16;
    m_origin = QPoint(std::max(0, (width() - scaled(base.width(), scale)) / 2),
                      std::max(0, (height() - scaled(base.height(), scale)) / 2));
    // When set returns true, every signal disc is repainted and the grounds are marked for a new
    // picture. A hidden board leaves the ground pictures to showEvent.
    if (m_pictures.set(scale, devicePixelRatioF(), palette().color(QPalette::Window),
                       palette().color(QPalette::WindowText))) {
        m_groundsShown = false;
        for (int pin = 1; pin <= LAST_SIGNAL_PIN; ++pin)
            signalWidget(pin)->update();
    }
    if (isVisible())
        showGroundPictures();
    for (int pin = 1; pin <= PIN_COUNT; ++pin)
        pinWidget(pin)->setGeometry(pinRect(pin));

    // The register row sits under both name bands and the connector, 169 x scale below the origin.
    const int rowTop = m_origin.y() + scaled(NAME_BAND + BOARD_SIZE.height() + NAME_BAND, scale);
    const int rowWidth = scaled(base.width(), scale);
    for (std::size_t i = 0; i < m_registers.size(); ++i) {
        // Integer thirds spread the remainder. At width 374 the cells run 0–124, 124–249 and
        // 249–374, so they meet with no gaps.
        const int left = m_origin.x() + rowWidth * int(i) / 3;
        const int right = m_origin.x() + rowWidth * int(i + 1) / 3;
        m_registers[i]->setTextPixelSize(REGISTER_FONT_PIXELS * scale);
        m_registers[i]->setGeometry(left, rowTop, right - left, scaled(REGISTER_ROW, scale));
    }
    update();
}

ScaledText PinBoard::nameText() const
{
    // Name text is 9 pixels at scale 1 and 18 at scale 2.
    return ScaledText(font(), NAME_FONT_PIXELS * scale(), this);
}

QRect PinBoard::connectorRect() const
{
    const qreal s = scale();
    return {m_origin + QPoint(0, scaled(NAME_BAND, s)),
            QSize(scaled(PinArt::CONNECTOR_WIDTH, s), scaled(PinArt::CONNECTOR_HEIGHT, s))};
}

QRect PinBoard::pinRect(int pin) const
{
    const qreal s = scale();
    const QRect at = pinWidgetRect(pin);
    const int size = scaled(at.width(), s);
    // Position and size are rounded separately. The size is lround(16 x scale), and scale is a
    // multiple of 1/16, so a disc is always a whole number of pixels square.
    return {m_origin + QPoint(scaled(at.x(), s), scaled(NAME_BAND + at.y(), s)), QSize(size, size)};
}

QRect PinBoard::nameRect(int pin) const
{
    if (pin < 1 || pin > PIN_COUNT)
        return {};
    const qreal s = scale();
    const int width = scaled(NAME_WIDTH, s);
    // QRect::center rounds down for an even width: a disc at x 33, width 16, gives 40. The +1 puts
    // the name's centre at 41, the disc's true middle.
    const int centre = pinRect(pin).center().x() + 1;
    const int connectorTop = m_origin.y() + scaled(NAME_BAND, s);
    const bool upper = pin < FIRST_LOWER_PIN;
    // Upper names run from the top margin to 11 below the connector top; lower names run from 74
    // to 123 below it. At scale 1 these boxes are 53 and 49 pixels tall.
    const int top = upper ? m_origin.y() + scaled(MARGIN, s) : connectorTop + scaled(LOWER_NAME_START, s);
    const int bottom = upper ? connectorTop + scaled(UPPER_NAME_END, s)
                             : connectorTop + scaled(BOARD_SIZE.height() + NAME_BAND - MARGIN, s);
    return {centre - width / 2, top, width, bottom - top};
}

QString PinBoard::shownName(int pin) const
{
    if (pin < 1 || pin > PIN_COUNT)
        return {};
    // Elided to the box's height rather than its width, because the text is drawn turned upright.
    return nameText().elided(m_names[static_cast<std::size_t>(pin)], nameRect(pin).height());
}

RegisterValue* PinBoard::registerWidget(PinKind kind) const
{
    // Ground has no register, so it yields null, which makes showRegisterValue a no-op for it.
    for (std::size_t i = 0; i < m_registers.size(); ++i) {
        if (REGISTER_KINDS[i] == kind)
            return m_registers[i];
    }
    return nullptr;
}

void PinBoard::showRegisterValue(PinKind kind, std::uint8_t value)
{
    if (RegisterValue* shown = registerWidget(kind))
        shown->setValue(value);
}

void PinBoard::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    arrange();
}

void PinBoard::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    showGroundPictures();
}

void PinBoard::showGroundPictures()
{
    if (m_groundsShown)
        return;
    for (int pin = LAST_SIGNAL_PIN + 1; pin <= PIN_COUNT; ++pin)
        groundWidget(pin)->setPixmap(m_pictures.get(IDB_PIN_GROUND));
    m_groundsShown = true;
}

void PinBoard::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The palette's window and text colours become the pictures' paper and ink, so a theme change
    // rebuilds the pictures.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange)
        arrange();
}

bool PinBoard::event(QEvent* event)
{
    // A move to another screen can change devicePixelRatioF, which the pictures are made for. The
    // event then still goes on to QWidget.
    if (event->type() == QEvent::ScreenChangeInternal)
        arrange();
    if (event->type() == QEvent::ToolTip) {
        // Over a name: the name in full, as its disc has it.
        auto* help = static_cast<QHelpEvent*>(event);
        for (int pin = 1; pin <= PIN_COUNT; ++pin) {
            if (nameRect(pin).contains(help->pos())) {
                // Passing the name's box keeps the tooltip up while the pointer stays inside that
                // box.
                QToolTip::showText(help->globalPos(), pinWidget(pin)->toolTip(), this, nameRect(pin));
                return true;
            }
        }
        // Outside every name, any shown tooltip is hidden. Returning true stops QWidget from
        // handling the event further.
        QToolTip::hideText();
        event->ignore();
        return true;
    }
    return QWidget::event(event);
}

void PinBoard::moveKeyboardTo(int pin)
{
    // Roving tab stop: only the current pin has TabFocus. Focus follows the move only if the old
    // pin held it, so a move never takes focus from another widget.
    const bool hadFocus = signalWidget(m_keyboardPin)->hasFocus();
    signalWidget(m_keyboardPin)->setFocusPolicy(Qt::NoFocus);
    m_keyboardPin = pin;
    signalWidget(pin)->setFocusPolicy(Qt::TabFocus);
    if (hadFocus)
        signalWidget(pin)->setFocus(Qt::OtherFocusReason);
}

void PinBoard::keyPressEvent(QKeyEvent* event)
{
    // m_keyboardPin is only ever set from KEYBOARD_ORDER (starting at 1, its first entry), so the
    // search finds it.
    const auto at = std::find(KEYBOARD_ORDER.begin(), KEYBOARD_ORDER.end(), m_keyboardPin) - KEYBOARD_ORDER.begin();
    const int last = int(KEYBOARD_ORDER.size()) - 1;
    int next = -1;
    switch (event->key()) {
    case Qt::Key_Right:
    case Qt::Key_Down:
        // Moves stop at the ends rather than wrapping. From pin 9 (index 8), Right goes to pin 14;
        // from pin 17 it stays at 17.
        next = std::min<int>(int(at) + 1, last);
        break;
    case Qt::Key_Left:
    case Qt::Key_Up:
        next = std::max<int>(int(at) - 1, 0);
        break;
    case Qt::Key_Home:
        next = 0;
        break;
    case Qt::Key_End:
        next = last;
        break;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
    moveKeyboardTo(KEYBOARD_ORDER[std::size_t(next)]);
}

QSize PinBoard::sizeHint() const
{
    return baseSize();
}

QSize PinBoard::minimumSizeHint() const
{
    return baseSize();
}

bool PinBoard::setPinState(int level, int pin)
{
    // Null for ground pins and for anything outside 1 to LAST_SIGNAL_PIN, in which case nothing
    // changes.
    PinButton* widget = signalWidget(pin);
    if (!widget)
        return false;
    // The picture follows the pin's kind, and any nonzero level shows the high picture.
    const PinLook& look = pinLookOf(pinAt(pin).kind);
    widget->setImage(level != 0 ? look.highImage : look.lowImage);
    widget->setLevel(level);
    // Drawn now: the caller goes on to the next pin or register at once.
    widget->repaint();
    return true;
}

void PinBoard::showRegister(PinKind kind, std::uint8_t value)
{
    // Each pin's level is worked out from the same register value. Pins are set one by one, and
    // each is repainted at once.
    const auto show = [&](const auto& pins) {
        for (int pin : pins)
            setPinState(shownLevel(pinAt(pin), value), pin);
    };
    switch (kind) {
    case PinKind::Data:
        show(DATA_PINS);
        break;
    case PinKind::Status:
        show(STATUS_PINS);
        break;
    case PinKind::Control:
        show(CONTROL_PINS);
        break;
    case PinKind::Ground:
        break;
    }
    showRegisterValue(kind, value);
}

void PinBoard::setNumbersShown(bool shown)
{
    // Unchanged, so no repaint is needed.
    if (shown == m_numbersShown)
        return;
    m_numbersShown = shown;
    update();
}

QWidget* PinBoard::pinWidget(int pin) const
{
    if (pin < 1 || pin > PIN_COUNT)
        return nullptr;
    if (pin > LAST_SIGNAL_PIN)
        return groundWidget(pin);
    return signalWidget(pin);
}

PinButton* PinBoard::signalWidget(int pin) const
{
    if (pin < 1 || pin > LAST_SIGNAL_PIN)
        return nullptr;
    // The cast relies on the constructor having made a PinButton for every pin up to
    // LAST_SIGNAL_PIN, which means none of those pins is Ground in PIN_TABLE.
    return static_cast<PinButton*>(m_pins[static_cast<std::size_t>(pin)]);
}

void PinBoard::paintConnectorPicture(QPainter& painter, const QRegion& area) const
{
    const QPixmap& connector = m_pictures.get(m_numbersShown ? IDB_CONNECTOR_NUMBERED : IDB_CONNECTOR);
    const QRect picture(connectorRect().topLeft(), connector.size());
    // Piece by piece over the rectangles of the area to paint: drawn whole through a
    // clip with holes for the pins, Qt fills the picture on helper threads it starts.
    for (const QRect& piece : area) {
        const QRect part = piece & picture;
        // A piece that reaches outside the picture is filled with paper first. The overlapping
        // part is then copied on top from the same offset within the picture.
        if (part != piece)
            painter.fillRect(piece, m_pictures.paper());
        if (!part.isEmpty())
            painter.drawPixmap(part.topLeft(), connector, QRect(part.topLeft() - picture.topLeft(), part.size()));
    }
}

void PinBoard::paintConnectorShapes(QPainter& painter, const QRegion& area) const
{
    // At any size but the pixel drawing's own, the shapes are drawn straight onto the
    // window: no picture of the whole connector (a megabyte at three times) to make first.
    for (const QRect& piece : area)
        painter.fillRect(piece, m_pictures.paper());
    painter.save();
    // Translating and then scaling lets paintConnector draw in its 1x coordinates at the board's
    // size.
    painter.translate(connectorRect().topLeft());
    painter.scale(scale(), scale());
    PinArt::paintConnector(painter, m_numbersShown, m_pictures.paper(), m_pictures.ink());
    painter.restore();
}

QLabel* PinBoard::groundWidget(int pin) const
{
    if (pin <= LAST_SIGNAL_PIN || pin > PIN_COUNT)
        return nullptr;
    return static_cast<QLabel*>(m_pins[static_cast<std::size_t>(pin)]);
}

void PinBoard::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    // While minimised with an icon set, only the icon is drawn, centred at the style's large-icon
    // size.
    if (window()->isMinimized() && !m_icon.isNull()) {
        const int iconSize = style()->pixelMetric(QStyle::PM_LargeIconSize);
        const QPoint at = iconOrigin(width(), height(), iconSize, iconSize);
        m_icon.paint(&painter, QRect(at, QSize(iconSize, iconSize)));
        return;
    }
    // Only at scale 1 on a ratio-1 screen is the pixel picture drawn. Scale is a multiple of 1/16
    // and the ratio is at least 1 there, so the exact comparison is exact.
    if (scale() * devicePixelRatioF() == 1.0)
        paintConnectorPicture(painter, event->region());
    else
        paintConnectorShapes(painter, event->region());

    // The names upright, reading upwards, each starting at the connector's edge; the
    // grounds' fainter.
    const ScaledText names = nameText();
    const QColor grounds = between(m_pictures.ink(), m_pictures.paper());
    for (int pin = 1; pin <= PIN_COUNT; ++pin) {
        const QRect box = nameRect(pin);
        // Names outside the area being repainted are skipped.
        if (!event->region().intersects(box))
            continue;
        painter.save();
        painter.setPen(pin > LAST_SIGNAL_PIN ? grounds : m_pictures.ink());
        painter.translate(box.center().x() + 0.5, box.center().y() + 0.5);
        // After turning by -90 degrees the text runs along the box's height, so turned swaps width
        // and height. Its left end is the box's bottom on screen, so AlignLeft starts upper names
        // next to the connector and AlignRight does the same for lower names.
        painter.rotate(-90);
        const QRectF turned(-box.height() / 2.0, -box.width() / 2.0, box.height(), box.width());
        const Qt::Alignment along = pin < FIRST_LOWER_PIN ? Qt::AlignLeft : Qt::AlignRight;
        names.draw(painter, turned, int(along | Qt::AlignVCenter), m_names[static_cast<std::size_t>(pin)]);
        painter.restore();
    }
}
