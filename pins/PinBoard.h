#pragma once

#include "pins/PinMap.h"
#include "pins/PinNames.h"

#include <QIcon>
#include <QWidget>
#include <array>

class PinButton;
class QLabel;

// Where a pin's 16 x 16 widget sits on the board: two staggered rows, as on the
// connector, the lower one 12 pixels further right.
QRect PinWidgetRect(int pin);

// Where a minimised window centres its icon in a client area of w x h.
QPoint IconOrigin(int clientWidth, int clientHeight, int iconWidth, int iconHeight);

// The connector with its 25 pin discs. It shows what it is given and reports clicks;
// it knows nothing of ports, menus or the window it sits in.
class PinBoard final : public QWidget {
    Q_OBJECT
public:
    explicit PinBoard(QWidget* parent = nullptr);

    // Shows a level (0 low, anything else high) on a signal pin's disc and draws it
    // at once. Returns false, changing nothing, for a pin outside 1 to 17.
    bool SetPinState(int level, int pin);
    // Shows every pin of one register from its value, in the register's fixed order.
    void ShowRegister(PinKind kind, std::uint8_t value);

    // Each pin's name on hover and for screen readers: "Pin 2, X step".
    void SetPinNames(const PinNames& names);

    // The plain connector or the one with pin numbers.
    void SetNumbersShown(bool shown);
    bool NumbersShown() const { return m_numbersShown; }
    // Drawn in place of the connector while the window is minimised.
    void SetMinimisedIcon(const QIcon& icon) { m_icon = icon; }

    // The widget of any pin 1 to 25, e.g. for a tooltip or an accessible name;
    // null outside that range.
    QWidget* PinWidget(int pin) const;
    PinButton* SignalWidget(int pin) const;
    QLabel* GroundWidget(int pin) const;

    QSize sizeHint() const override;

signals:
    // A press and release over a signal pin's disc. Whether it does anything is the
    // receiver's matter.
    void PinClicked(int pin);

protected:
    void paintEvent(QPaintEvent* event) override;
    // Arrow keys move the keyboard between the output pins.
    void keyPressEvent(QKeyEvent* event) override;

private:
    // One output pin at a time is in the Tab chain: Tab enters the board there.
    void MoveKeyboardTo(int pin);

    std::array<QWidget*, PIN_COUNT + 1> m_pins{}; // by pin; a PinButton or, for ground, a QLabel
    bool m_numbersShown = false;
    int m_keyboardPin = 1;
    QIcon m_icon;
};
