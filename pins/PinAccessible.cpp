// SPDX-License-Identifier: GPL-3.0-or-later
#include "pins/PinAccessible.h"

#include "pins/PinButton.h"

#include <QAccessibleWidget>

namespace {

// An output pin is a toggle button, pressed while its level is 1, whose one action
// flips it. An input pin is a read-only indicator, checked while its level is 1, with
// no action at all. Neither offers a value interface: an AT-SPI bridge turns one into
// Increase and Decrease actions.
class PinAccessible final : public QAccessibleWidget {
public:
    explicit PinAccessible(PinButton* button)
        : QAccessibleWidget(button, QAccessible::Button)
    {
    }

    QAccessible::Role role() const override
    {
        return button()->isOutput() ? QAccessible::Button : QAccessible::CheckBox;
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.checkable = true;
        state.checked = button()->level() != 0;
        state.readOnly = !button()->isOutput();
        return state;
    }

    QString text(QAccessible::Text kind) const override
    {
        if (kind == QAccessible::Value)
            return QString::number(button()->level());
        return QAccessibleWidget::text(kind);
    }

    QStringList actionNames() const override
    {
        return button()->isOutput() ? QStringList(pressAction()) : QStringList();
    }
    QStringList keyBindingsForAction(const QString& action) const override
    {
        return action == pressAction() && button()->isOutput() ? QStringList(QStringLiteral("Space")) : QStringList();
    }
    void doAction(const QString& action) override
    {
        if (action == pressAction() && button()->isOutput())
            emit button()->clicked();
    }

private:
    PinButton* button() const { return static_cast<PinButton*>(widget()); }
};

} // namespace

QAccessibleInterface* pinAccessibleFactory(const QString& className, QObject* object)
{
    if (!object || !object->isWidgetType())
        return nullptr;
    if (className == QLatin1String("PinButton"))
        return new PinAccessible(static_cast<PinButton*>(object));
    // A register's value reads as text ("Data 0x2A (42)", its accessible name).
    if (className == QLatin1String("RegisterValue"))
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::StaticText);
    return nullptr;
}

void installPinAccessibility()
{
    static const bool installed = [] {
        QAccessible::installFactory(pinAccessibleFactory);
        return true;
    }();
    (void)installed;
}
