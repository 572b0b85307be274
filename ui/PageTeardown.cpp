/*
 * Takes the focus from a page's widgets while their signals are blocked, then cuts every
 * connection from the page's descendants to the page.
 */
#include "ui/PageTeardown.h"

#include <QApplication>
#include <QSignalBlocker>
#include <QWidget>

void PageTeardown::detach(QWidget* page)
{
    QWidget* const focus = QApplication::focusWidget();
    if (focus && page->isAncestorOf(focus)) {
        const QSignalBlocker quiet(focus);
        focus->clearFocus();
    }
    for (QObject* child : page->findChildren<QObject*>())
        QObject::disconnect(child, nullptr, page, nullptr);
}
