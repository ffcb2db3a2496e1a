// The controls' names and roles for screen readers, taken from the shared model (ui/common/accessible_names.h)
// so both windows announce the same words.
#pragma once

#include <QAccessible>

class QWidget;

namespace morvel::ui {

// Gives `control` the shared name of control `id` (ids.h); a control without one (the status line) keeps being
// announced by its text.
void SetAccessibleNameOf(QWidget* control, int id);

// Makes a plain widget that stands for something (the frameless skin window, the page area) read as `role`
// instead of an anonymous filler. Not for widgets with an interface of their own (buttons, edits): it would
// replace theirs.
void SetAccessibleRole(QWidget* widget, QAccessible::Role role);

} // namespace morvel::ui
