#include "pins/PinAccessible.h"

#include "pins/PinButton.h"

#include <QAccessibleWidget>

namespace {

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

    QString text(QAccessible::Text kind) const override
    {
        if (kind == QAccessible::Value)
            return QString::number(Button()->Level());
        return QAccessibleWidget::text(kind);
    }

    QVariant currentValue() const override { return Button()->Level(); }
    void setCurrentValue(const QVariant&) override {}
    QVariant maximumValue() const override { return 1; }
    QVariant minimumValue() const override { return 0; }
    QVariant minimumStepSize() const override { return 1; }

    QStringList actionNames() const override
    {
        return Button()->IsOutput() ? QStringList(pressAction()) : QStringList();
    }
    QStringList keyBindingsForAction(const QString& action) const override
    {
        return action == pressAction() ? QStringList(QStringLiteral("Space")) : QStringList();
    }
    void doAction(const QString& action) override
    {
        if (action == pressAction() && !actionNames().isEmpty())
            emit Button()->clicked();
    }

private:
    PinButton* Button() const { return static_cast<PinButton*>(widget()); }
};

} // namespace

QAccessibleInterface* PinAccessibleFactory(const QString& className, QObject* object)
{
    if (className == QLatin1String("PinButton") && object && object->isWidgetType())
        return new PinAccessible(static_cast<PinButton*>(object));
    return nullptr;
}

void InstallPinAccessibility()
{
    static const bool installed = [] {
        QAccessible::installFactory(PinAccessibleFactory);
        return true;
    }();
    (void)installed;
}
