// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/TimelineAccessible.h"

#include "ui/TimelineView.h"

#include <QAccessibleWidget>

namespace {

// Describes the timeline view to accessibility clients as a chart, with its description taken from
// the view.
class TimelineAccessible final : public QAccessibleWidget {
public:
    explicit TimelineAccessible(QWidget* widget)
        : QAccessibleWidget(widget, QAccessible::Chart)
    {
    }

    QString text(QAccessible::Text t) const override
    {
        // The description is asked of the view each time, so it follows the cursors and rows as
        // they change.
        if (t == QAccessible::Description)
            return static_cast<const TimelineView*>(widget())->accessibleSummary();
        return QAccessibleWidget::text(t);
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        // Marked focusable whatever the base state says, so screen readers treat the view as
        // taking the keyboard.
        s.focusable = true;
        return s;
    }
};

QAccessibleInterface* timelineFactory(const QString& className, QObject* object)
{
    // Only TimelineView widgets get this interface; for any other class nullptr lets Qt's other
    // factories answer.
    if (className == QLatin1String("TimelineView") && object && object->isWidgetType())
        return new TimelineAccessible(static_cast<QWidget*>(object));
    return nullptr;
}

} // namespace

void installTimelineAccessibility()
{
    // A function-local static is initialised once, so the factory is installed once however often
    // this is called.
    static const bool installed = [] {
        QAccessible::installFactory(timelineFactory);
        return true;
    }();
    (void)installed;
}
