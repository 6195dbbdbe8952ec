/*
 * Steers what Qt's accessibility layer reports for a widget, using a marker property and an
 * interface factory. mark() registers the factory, writes the kind on the widget and drops an
 * interface of another sort. When Qt next needs the widget's interface, factory() reads the
 * property and builds the matching one, or returns nullptr to leave an unmarked widget to Qt.
 * Naming by label needs none of this and uses Qt's own name and buddy.
 */
#include "toolkit/AccessibleNames.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QLabel>

namespace {
// The widgets whose interface this unit makes, marked by a property that holds the kind.
constexpr char kReadAs[] = "hld_accessible_read_as";
// The kinds start at 1 because a property that was never set converts to 0, which must match no
// kind.
enum class ReadAs { Frame = 1, NamedList = 2 };

class NamedListInterface : public QAccessibleWidget {
  public:
    explicit NamedListInterface(QComboBox* list) : QAccessibleWidget(list, QAccessible::ComboBox) {}

    QString text(QAccessible::Text kind) const override {
        const auto* list = static_cast<const QComboBox*>(widget());
        switch (kind) {
            case QAccessible::Name:
                return list->accessibleName().isEmpty() ? list->currentText()
                                                        : list->accessibleName();
            case QAccessible::Value:
            case QAccessible::Description:
                return list->currentText();
            default:
                return QAccessibleWidget::text(kind);
        }
    }
};

QAccessibleInterface* factory(const QString&, QObject* object) {
    auto* widget = qobject_cast<QWidget*>(object);
    if (!widget) {
        return nullptr;
    }
    switch (ReadAs(widget->property(kReadAs).toInt())) {
        case ReadAs::Frame:
            return new QAccessibleWidget(widget, QAccessible::Window);
        case ReadAs::NamedList:
            if (auto* list = qobject_cast<QComboBox*>(widget)) {
                return new NamedListInterface(list);
            }
            return nullptr;
    }
    return nullptr;
}

void mark(QWidget& widget, ReadAs kind) {
    // The initializer of a local static runs once, so the factory is registered a single time
    // however many widgets are marked.
    static const bool installed = [] {
        QAccessible::installFactory(factory);
        return true;
    }();
    (void)installed;
    // This has to precede the query below, which may itself create the interface through factory()
    // and so needs the kind in place.
    widget.setProperty(kReadAs, int(kind));
    // An interface Qt made before (a list fills itself, and each change of its entry is
    // announced) is dropped, so the next question gets this unit's.
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(&widget);
    // A frame is recognised by its role, since factory() gives it a plain QAccessibleWidget with
    // no type of its own to test for.
    const bool ours = kind == ReadAs::Frame ? face && face->role() == QAccessible::Window
                                            : dynamic_cast<NamedListInterface*>(face) != nullptr;
    if (face && !ours) {
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(face));
    }
}
}  // namespace

namespace AccessibleNames {

void nameByLabel(QLabel& label, QWidget& control) {
    label.setBuddy(&control);
    // The name is the label's text at this moment; a later change of the label doesn't reach it.
    control.setAccessibleName(label.text());
}

void readAsFrame(QWidget& window) {
    mark(window, ReadAs::Frame);
}

void readAsNamedList(QComboBox& list) {
    mark(list, ReadAs::NamedList);
}

}  // namespace AccessibleNames
