#pragma once

#include <QWidget>

class QPixmap;

// A pin disc that can be clicked. It paints nothing but its current image, so it looks
// the same pressed, focused or idle; only SetImage changes what it shows.
// A plain widget rather than a QAbstractButton: buttons never count as opaque, so each
// redraw of one would repaint the connector picture beneath it too.
class PinButton final : public QWidget {
    Q_OBJECT
public:
    explicit PinButton(QWidget* parent = nullptr);

    // The image is shared with the image cache and must outlive the button.
    void SetImage(const QPixmap* image);
    const QPixmap* Image() const { return m_image; }

    QSize sizeHint() const override;

    // The level the image shows, for screen readers; a change is announced to them.
    void SetLevel(int level);
    int Level() const { return m_level; }
    // An output pin: the keyboard can reach it and Space flips it.
    void SetOutput(bool output) { m_output = output; }
    bool IsOutput() const { return m_output; }

signals:
    // Pressed and released over the disc with the left button, or Space while focused.
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    const QPixmap* m_image = nullptr;
    bool m_pressed = false;
    int m_level = 0;
    bool m_output = false;
};
