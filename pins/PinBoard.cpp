/*
 * Lays out the connector with one child widget per pin, placed by PinWidgetRect. Ground pins get a
 * QLabel with the ground image, and each signal pin gets a PinButton whose clicks come back out as
 * PinClicked with its number. The board paints only the connector picture beneath them, and
 * SetPinState and ShowRegister swap a disc's image and level and repaint it at once. Arrow, Home
 * and End keys that the focused disc leaves unhandled reach keyPressEvent, which walks
 * KEYBOARD_ORDER and hands the Tab stop on through MoveKeyboardTo.
 */
#include "pins/PinBoard.h"

#include "pins/PinButton.h"
#include "pins/PinAccessible.h"
#include "pins/PinImages.h"
#include "pins/PinLook.h"
#include "res/ImageIds.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QStyle>

namespace {

constexpr int PIN_SIZE = 16;
constexpr int PIN_PITCH = 24;
// Pins 1 to 13 make the upper row and pins 14 to 25 the lower one.
constexpr int FIRST_LOWER_PIN = 14;
constexpr QPoint UPPER_ROW_START(33, 25);
constexpr QPoint LOWER_ROW_START(45, 46);

// The keyboard's way through the outputs, in pin order.
constexpr std::array<int, OUTPUT_PIN_COUNT> KEYBOARD_ORDER = {1, 2, 3, 4, 5, 6, 7, 8, 9, 14, 16, 17};

// Room for the whole connector picture (374 x 79) and every pin widget.
constexpr QSize BOARD_SIZE(374, 81);

} // namespace

// For example, pin 13 is upper column 12, at (321, 25), and pin 14 is lower column 0, at (45, 46);
// pin 25 ends at x = 325, inside the 374-pixel board.
QRect PinWidgetRect(int pin)
{
    const bool upper = pin < FIRST_LOWER_PIN;
    const QPoint start = upper ? UPPER_ROW_START : LOWER_ROW_START;
    const int column = upper ? pin - 1 : pin - FIRST_LOWER_PIN;
    return {start.x() + PIN_PITCH * column, start.y(), PIN_SIZE, PIN_SIZE};
}

// For example, a 374 x 81 client and a 32-pixel icon give (171, 25); a client narrower than the
// icon gives a negative origin, such as -10 for width 10.
QPoint IconOrigin(int clientWidth, int clientHeight, int iconWidth, int iconHeight)
{
    // Signed division truncating toward zero, as the window system centres icons.
    return {(clientWidth - iconWidth + 1) / 2, (clientHeight - iconHeight + 1) / 2};
}

PinBoard::PinBoard(QWidget* parent)
    : QWidget(parent)
{
    setFixedSize(BOARD_SIZE);
    for (const PinInfo& info : PIN_TABLE) {
        QWidget* widget = nullptr;
        if (info.kind == PinKind::Ground) {
            auto* label = new QLabel(this);
            label->setPixmap(PinImages::Get(IDB_PIN_GROUND));
            widget = label;
        } else {
            auto* button = new PinButton(this);
            const int pin = info.pin;
            // The pin is captured by value, so each button reports its own number.
            connect(button, &PinButton::clicked, this, [this, pin] { emit PinClicked(pin); });
            // Data and control pins are outputs the keyboard can reach; status pins are read-only
            // inputs.
            button->SetOutput(info.kind != PinKind::Status);
            widget = button;
        }
        // Slot 0 of m_pins stays null; PIN_TABLE gives each of pins 1 to 25 exactly one widget.
        m_pins[static_cast<std::size_t>(info.pin)] = widget;
        widget->setObjectName(QStringLiteral("pin%1").arg(info.pin));
        widget->setGeometry(PinWidgetRect(info.pin));
    }
    InstallPinAccessibility();
    // Every pin, ground included, gets the standard names as tooltip and accessible name until a
    // names file replaces them.
    SetPinNames(PinNames());
    // Makes pin 1, the starting m_keyboardPin, the Tab stop; nothing has focus yet, so no focus
    // moves.
    MoveKeyboardTo(m_keyboardPin);
}

void PinBoard::SetPinNames(const PinNames& names)
{
    for (int pin = 1; pin <= PIN_COUNT; ++pin) {
        const QString name = QString::fromStdString(names.Name(pin));
        QWidget* widget = PinWidget(pin);
        widget->setToolTip(QStringLiteral("Pin %1: %2").arg(pin).arg(name));
        widget->setAccessibleName(QStringLiteral("Pin %1, %2").arg(pin).arg(name));
    }
}

void PinBoard::MoveKeyboardTo(int pin)
{
    // This is read before the policies change, so focus follows the stop only when the old stop
    // held it, and a move never pulls focus into the board. Both pins must be signal pins, as
    // SignalWidget is null for the rest.
    const bool hadFocus = SignalWidget(m_keyboardPin)->hasFocus();
    SignalWidget(m_keyboardPin)->setFocusPolicy(Qt::NoFocus);
    m_keyboardPin = pin;
    SignalWidget(pin)->setFocusPolicy(Qt::TabFocus);
    if (hadFocus)
        SignalWidget(pin)->setFocus(Qt::OtherFocusReason);
}

void PinBoard::keyPressEvent(QKeyEvent* event)
{
    // When the current pin is not in the list, at is its size, 12, and every key clamps it back
    // into range.
    const auto at = std::find(KEYBOARD_ORDER.begin(), KEYBOARD_ORDER.end(), m_keyboardPin) - KEYBOARD_ORDER.begin();
    const int last = int(KEYBOARD_ORDER.size()) - 1;
    int next = -1;
    switch (event->key()) {
    case Qt::Key_Right:
    case Qt::Key_Down:
        // Moves are clamped, not wrapped: from pin 9 (index 8), Right moves to pin 14, and from
        // pin 17 it stays put.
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
        // Other keys go to QWidget, which ignores them, so they pass on to the parent.
        QWidget::keyPressEvent(event);
        return;
    }
    // Accepted, so the handled keys do not also reach the widgets above.
    event->accept();
    MoveKeyboardTo(KEYBOARD_ORDER[std::size_t(next)]);
}

QSize PinBoard::sizeHint() const
{
    return BOARD_SIZE;
}

bool PinBoard::SetPinState(int level, int pin)
{
    // Ground pins and any pin outside 1 to 17 get null here, so nothing changes.
    PinButton* widget = SignalWidget(pin);
    if (!widget)
        return false;
    const PinLook& look = PinLookOf(PinAt(pin).kind);
    // The image comes from the cache that keeps it for the whole run, as PinButton::SetImage
    // requires.
    widget->SetImage(&PinImages::Get(level != 0 ? look.highImage : look.lowImage));
    widget->SetLevel(level);
    // Drawn now: the caller goes on to the next pin or register at once.
    widget->repaint();
    return true;
}

void PinBoard::ShowRegister(PinKind kind, std::uint8_t value)
{
    // A generic lambda, because the three pin lists are arrays of different lengths (8, 5 and 4).
    const auto show = [&](const auto& pins) {
        for (int pin : pins)
            SetPinState(ShownLevel(PinAt(pin), value), pin);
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
}

void PinBoard::SetNumbersShown(bool shown)
{
    if (shown == m_numbersShown)
        return;
    m_numbersShown = shown;
    update();
}

QWidget* PinBoard::PinWidget(int pin) const
{
    if (pin < 1 || pin > PIN_COUNT)
        return nullptr;
    if (pin > LAST_SIGNAL_PIN)
        return GroundWidget(pin);
    return SignalWidget(pin);
}

PinButton* PinBoard::SignalWidget(int pin) const
{
    if (pin < 1 || pin > LAST_SIGNAL_PIN)
        return nullptr;
    // The cast holds because pins 1 to 17 are all non-ground in PIN_TABLE, so the constructor
    // stored a PinButton for each.
    return static_cast<PinButton*>(m_pins[static_cast<std::size_t>(pin)]);
}

QLabel* PinBoard::GroundWidget(int pin) const
{
    if (pin <= LAST_SIGNAL_PIN || pin > PIN_COUNT)
        return nullptr;
    return static_cast<QLabel*>(m_pins[static_cast<std::size_t>(pin)]);
}

void PinBoard::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    // Without an icon, the connector is drawn even while minimised.
    if (window()->isMinimized() && !m_icon.isNull()) {
        const int iconSize = style()->pixelMetric(QStyle::PM_LargeIconSize);
        const QPoint at = IconOrigin(width(), height(), iconSize, iconSize);
        m_icon.paint(&painter, QRect(at, QSize(iconSize, iconSize)));
        return;
    }
    const QPixmap& connector = PinImages::Get(m_numbersShown ? IDB_CONNECTOR_NUMBERED : IDB_CONNECTOR);
    // Piece by piece over the rectangles of the area to paint: drawn whole through a
    // clip with holes for the pins, Qt fills the picture on helper threads it starts.
    const qreal ratio = connector.devicePixelRatio();
    // With a ratio of 2, for example, the piece (10, 20, 30 x 5) is copied from the picture's
    // device pixels at (20, 40, 60 x 10).
    for (const QRect& piece : event->region()) {
        if (ratio == 1.0)
            painter.drawPixmap(piece.topLeft(), connector, piece);
        else
            painter.drawPixmap(QRectF(piece), connector, QRectF(piece.topLeft() * ratio, piece.size() * ratio));
    }
}
