// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

class PinPictures;
class QPixmap;

// A pin disc that can be clicked. It paints nothing but its current image, so it looks
// the same pressed, focused or idle; only SetImage changes what it shows.
// A plain widget rather than a QAbstractButton: buttons never count as opaque, so each
// redraw of one would repaint the connector picture beneath it too.
class PinButton final : public QWidget {
    Q_OBJECT
public:
    explicit PinButton(QWidget* parent = nullptr);

    // The picture by image id, fetched when the disc is drawn: a window that opens
    // larger than 1x never decodes the 1x pictures.
    void setImage(int imageId);
    int imageId() const { return m_imageId; } // -1: none yet
    // Where the disc's picture at the board's scale comes from; must outlive the button.
    void setPictures(const PinPictures* pictures) { m_pictures = pictures; }

    QSize sizeHint() const override;

    // The level the image shows, for screen readers; a change is announced to them.
    void setLevel(int level);
    int level() const { return m_level; }
    // An output pin: the keyboard can reach it and Space flips it.
    void setOutput(bool output) { m_output = output; }
    bool isOutput() const { return m_output; }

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
    const PinPictures* m_pictures = nullptr;
    int m_imageId = -1;
    bool m_pressed = false;
    int m_level = 0;
    bool m_output = false;
};
