// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "pins/PinMap.h"
#include "pins/PinNames.h"

#include <QIcon>
#include <QWidget>
#include <array>

#include "board/PinPictures.h"
#include "board/ScaledText.h"

class PinButton;
class QLabel;
class RegisterValue;

// Where a pin's 16 x 16 widget sits on the connector at scale 1: two staggered rows,
// the lower one 12 pixels further right.
QRect pinWidgetRect(int pin);

// Where a minimised window centres its icon in a client area of w x h.
QPoint iconOrigin(int clientWidth, int clientHeight, int iconWidth, int iconHeight);

// The connector with its 25 pin discs, each signal pin's name beside its disc and the
// three registers' values below, drawn at any size: the whole scales with the widget
// and keeps its proportions. It shows what it is given and reports clicks; it knows
// nothing of ports, menus or the window it sits in.
class PinBoard final : public QWidget {
    Q_OBJECT
public:
    explicit PinBoard(QWidget* parent = nullptr);

    // Shows a level (0 low, anything else high) on a signal pin's disc and draws it
    // at once. Returns false, changing nothing, for a pin outside 1 to 17.
    bool setPinState(int level, int pin);
    // Shows every pin of one register from its value, in the register's fixed order,
    // then the value itself.
    void showRegister(PinKind kind, std::uint8_t value);
    // Only the value, as after a click that has drawn its own disc.
    void showRegisterValue(PinKind kind, std::uint8_t value);

    // Each pin's name beside its disc (elided when long), on hover and for screen
    // readers: "Pin 2, X step".
    void setPinNames(const PinNames& names);

    // The plain connector or the one with pin numbers.
    void setNumbersShown(bool shown);
    bool numbersShown() const { return m_numbersShown; }
    // Drawn in place of the connector while the window is minimised.
    void setMinimisedIcon(const QIcon& icon) { m_icon = icon; }

    // The widget of any pin 1 to 25, e.g. for a tooltip or an accessible name;
    // null outside that range.
    QWidget* pinWidget(int pin) const;
    PinButton* signalWidget(int pin) const;
    QLabel* groundWidget(int pin) const;
    RegisterValue* registerWidget(PinKind kind) const;

    // Logical pixels per pixel of the old fixed board, at least 1; steps of 1/16, so that
    // a disc is a whole number of pixels.
    qreal scale() const { return m_pictures.scale(); }
    const PinPictures& pictures() const { return m_pictures; }
    // Where the connector picture stands, and a pin's disc within the board.
    QRect connectorRect() const;
    QRect pinRect(int pin) const;
    // The box a signal pin's name is drawn in (upright, beside its disc), and the name
    // as drawn there: elided to fit.
    QRect nameRect(int pin) const;
    QString shownName(int pin) const;
    // The size of the whole at scale 1.
    static QSize baseSize();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    // A press and release over a signal pin's disc. Whether it does anything is the
    // receiver's matter.
    void pinClicked(int pin);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    // Arrow keys move the keyboard between the output pins.
    void keyPressEvent(QKeyEvent* event) override;

private:
    // One output pin at a time is in the Tab chain: Tab enters the board there.
    void moveKeyboardTo(int pin);
    // Scale, pictures, text sizes and every child's place for the current size and palette.
    void arrange();
    // The grounds' picture at the board's scale, drawn once the board is shown: a
    // board made at one size and shown at another draws it once.
    void showGroundPictures();
    // The connector at 1x: the pixel picture. At any other scale: its shapes.
    void paintConnectorPicture(QPainter& painter, const QRegion& area) const;
    void paintConnectorShapes(QPainter& painter, const QRegion& area) const;
    ScaledText nameText() const;

    std::array<QWidget*, PIN_COUNT + 1> m_pins{}; // by pin; a PinButton or, for ground, a QLabel
    std::array<RegisterValue*, 3> m_registers{};  // data, status, control
    std::array<QString, PIN_COUNT + 1> m_names;
    PinPictures m_pictures;
    bool m_groundsShown = false;
    QPoint m_origin;
    bool m_numbersShown = false;
    int m_keyboardPin = 1;
    QIcon m_icon;
};
