/*
 * Installs an accessibility factory that wraps Qt Quick's own report of each item in a
 * WrappedItem. The factory sets a thread-local flag while it asks Qt for that report, so the
 * nested query skips this factory and gets Qt Quick's interface rather than recursing. The wrapper
 * passes every question on to the inner interface except state and actions, which it changes while
 * the item is disabled. It also removes the inner interface from Qt's cache when the wrapper
 * itself is deleted.
 */
#include "control_accessible.h"

#include <QAccessible>
#include <QAccessibleInterface>
#include <QPointer>
#include <QQuickItem>

#include <utility>

namespace {

// Set while Qt Quick is asked for its own report of an item, so that the factory stays out of it.
thread_local bool askingQtQuick = false;

// Qt Quick's report of one item, passed on whole, but for its state and its actions while the
// item is not enabled.
class WrappedItem : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    // The item is held through a QPointer, so an item that has been destroyed reads as null. The
    // inner interface is removed by this wrapper's destructor.
    WrappedItem(QQuickItem *item, QAccessibleInterface *inner) : _item(item), _inner(inner) {}
    ~WrappedItem() override
    {
        // The inner report sits in Qt's cache under its own id; it goes with its wrapper.
        if (_inner)
            QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(_inner));
    }

    // Once the item is gone, the wrapper reports itself invalid, whatever the inner interface
    // says.
    bool isValid() const override { return _item && _inner->isValid(); }
    QObject *object() const override { return _inner->object(); }
    QWindow *window() const override { return _inner->window(); }
    QList<QPair<QAccessibleInterface *, QAccessible::Relation>>
    relations(QAccessible::Relation match) const override
    {
        return _inner->relations(match);
    }
    QAccessibleInterface *focusChild() const override { return _inner->focusChild(); }
    QAccessibleInterface *childAt(int x, int y) const override { return _inner->childAt(x, y); }
    QAccessibleInterface *parent() const override { return _inner->parent(); }
    QAccessibleInterface *child(int index) const override { return _inner->child(index); }
    int childCount() const override { return _inner->childCount(); }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        return _inner->indexOfChild(child);
    }
    QString text(QAccessible::Text t) const override { return _inner->text(t); }
    void setText(QAccessible::Text t, const QString &text) override { _inner->setText(t, text); }
    QRect rect() const override { return _inner->rect(); }
    QAccessible::Role role() const override { return _inner->role(); }
    QAccessible::State state() const override
    {
        QAccessible::State state = _inner->state();
        // Every other flag of Qt Quick's report stays as it is. Only disabled is set and focusable
        // cleared.
        if (!enabled()) {
            state.disabled = true;
            state.focusable = false;
        }
        return state;
    }
    QColor foregroundColor() const override { return _inner->foregroundColor(); }
    QColor backgroundColor() const override { return _inner->backgroundColor(); }
    void *interface_cast(QAccessible::InterfaceType type) override
    {
        // The wrapper answers for actions itself, so enabled() can gate them, but only when the
        // inner report has actions at all. Every other interface type goes straight to the inner
        // one.
        if (type == QAccessible::ActionInterface)
            return _inner->actionInterface() ? static_cast<QAccessibleActionInterface *>(this)
                                             : nullptr;
        return _inner->interface_cast(type);
    }

    QStringList actionNames() const override
    {
        return enabled() ? _inner->actionInterface()->actionNames() : QStringList();
    }
    void doAction(const QString &name) override
    {
        if (enabled())
            _inner->actionInterface()->doAction(name);
    }
    QStringList keyBindingsForAction(const QString &name) const override
    {
        // Key bindings pass through even for a disabled item. Only actionNames and doAction are
        // gated.
        return _inner->actionInterface()->keyBindingsForAction(name);
    }

private:
    // A destroyed item counts as enabled, which leaves the inner state and actions untouched.
    bool enabled() const { return !_item || _item->isEnabled(); }

    QPointer<QQuickItem> _item;
    QAccessibleInterface *_inner;
};

} // namespace

namespace ControlAccessible {

QAccessibleInterface *create(const QString &, QObject *object)
{
    auto *item = qobject_cast<QQuickItem *>(object);
    // Objects that are not Quick items go to other factories or Qt's default. The flag turns away
    // the nested query made just below.
    if (!item || askingQtQuick)
        return nullptr;
    askingQtQuick = true;
    QAccessibleInterface *inner = QAccessible::queryAccessibleInterface(item);
    askingQtQuick = false;
    return inner ? new WrappedItem(item, inner) : nullptr;
}

void install()
{
    static bool installed = false;
    // exchange returns the old value, so every call after the first returns before installing the
    // factory again.
    if (std::exchange(installed, true))
        return;
    QAccessible::installFactory(&create);
}

} // namespace ControlAccessible
