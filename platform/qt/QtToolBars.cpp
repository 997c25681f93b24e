// Toolbars shown as Qt tool bars with tool buttons.
#include <QWidget>

#include "platform/qt/QtInternal.h"

namespace velmora_qt {

// Toolbars are still shown as the pixels they paint.
QWidget* MakeToolBarWidget(TWinControl*, QWidget*) { return nullptr; }
void UpdateToolBarWidget(QWidget*, TWinControl*) {}

}  // namespace velmora_qt
