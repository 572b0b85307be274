#pragma once
// Test entry points: like QTEST_MAIN / QTEST_GUILESS_MAIN, plus a sandbox folder.

#include "app/SharedTypes.h"
#include "tests/support/TestSandbox.h"

#include <QApplication>
#include <QCoreApplication>
#include <QtTest>

// The boxes a test left open (they delete themselves once closed) go before the
// application does: none is left over as a leak at the end.
inline void closeBoxesLeftOpen()
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->testAttribute(Qt::WA_DeleteOnClose))
            w->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

#define MAG_TEST_MAIN_IMPL(AppClass, TestObject)                                                   \
    int main(int argc, char** argv)                                                                \
    {                                                                                              \
        registerMainMetaTypes();                                                                   \
        AppClass app(argc, argv);                                                                  \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                                   \
        TestSandbox sandbox;                                                                       \
        TestObject tc;                                                                             \
        QTEST_SET_MAIN_SOURCE_PATH                                                                 \
        const int failed = QTest::qExec(&tc, argc, argv);                                          \
        closeBoxesLeftOpen();                                                                      \
        return failed;                                                                             \
    }

// Tests that need widgets.
#define MAG_TEST_MAIN(TestObject) MAG_TEST_MAIN_IMPL(QApplication, TestObject)
// Tests without widgets.
#define MAG_TEST_MAIN_CORE(TestObject) MAG_TEST_MAIN_IMPL(QCoreApplication, TestObject)
