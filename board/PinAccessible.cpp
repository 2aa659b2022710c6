// SPDX-License-Identifier: GPL-3.0-or-later
#include "board/PinAccessible.h"

#include "board/PinButton.h"

#include <QAccessibleWidget>

namespace {

// An output pin is a toggle button, pressed while its level is 1, whose one action
// flips it. An input pin is a read-only indicator, checked while its level is 1, with
// no action at all. Both give their level as their value, 0 or 1: a screen reader reads
// it as a number. An AT-SPI bridge offers Increase and Decrease for a value; on an
// output they drive the pin high or low, on an input (read-only) they change nothing.
class PinAccessible final : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit PinAccessible(PinButton* button)
        : QAccessibleWidget(button, QAccessible::Button)
    {
    }

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QVariant currentValue() const override { return button()->level(); }
    QVariant minimumValue() const override { return 0; }
    QVariant maximumValue() const override { return 1; }
    QVariant minimumStepSize() const override { return 1; }
    // A level asked of an output: one click when it differs from the pin's.
    void setCurrentValue(const QVariant& value) override
    {
        const int level = value.toDouble() >= 0.5 ? 1 : 0;
        if (button()->isOutput() && level != button()->level())
            emit button()->clicked();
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
