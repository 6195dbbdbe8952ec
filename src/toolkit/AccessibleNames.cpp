#include "toolkit/AccessibleNames.h"

#include <QLabel>

namespace AccessibleNames {

void nameByLabel(QLabel& label, QWidget& control) {
    label.setBuddy(&control);
    control.setAccessibleName(label.text());
}

}  // namespace AccessibleNames
