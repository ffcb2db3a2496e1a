#include "ui/qt/widgets/accessible.h"

#include "ui/common/accessible_names.h"

#include <QAccessibleWidget>
#include <QWidget>
#include <mutex>

namespace morvel::ui {
namespace {

constexpr const char* kRoleProperty = "morvelAccessibleRole";

// Asked for every object, first with its own class name: only a widget given a role answers, and only then.
QAccessibleInterface* RoleInterface(const QString& className, QObject* object) {
    if (object == nullptr || !object->isWidgetType() || className != QLatin1String(object->metaObject()->className())) {
        return nullptr;
    }
    const QVariant role = object->property(kRoleProperty);
    if (!role.isValid()) {
        return nullptr;
    }
    return new QAccessibleWidget(static_cast<QWidget*>(object), static_cast<QAccessible::Role>(role.toInt()));
}

} // namespace

void SetAccessibleNameOf(QWidget* control, int id) {
    const AccessibleControl* shared = AccessibleControlOf(id);
    if (control == nullptr || shared == nullptr) {
        return;
    }
    if (shared->name != nullptr) {
        control->setAccessibleName(QString::fromUtf8(shared->name));
    }
}

void SetAccessibleRole(QWidget* widget, QAccessible::Role role) {
    static std::once_flag installed;
    std::call_once(installed, [] { QAccessible::installFactory(RoleInterface); });
    widget->setProperty(kRoleProperty, static_cast<int>(role));
}

} // namespace morvel::ui
