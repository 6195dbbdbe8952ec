#pragma once

#include "toolkit/FileList.h"

#include <QApplication>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <functional>

// Driving a modal window by code, as the operator would, from inside its own modal loop.

// Runs `step` on the active modal window: the zero-delay timer is set before the code under test
// opens the window and fires once the window's modal loop runs. The test fails when no modal
// window is up or, when `name` is given, when it has another object name. A check that fails
// closes the window, so the test ends instead of waiting in the loop.
inline void whenModal(const QString& name, std::function<void(QWidget*)> step) {
    QTimer::singleShot(0, [name, step = std::move(step)] {
        QWidget* modal = QApplication::activeModalWidget();
        QVERIFY2(modal, qPrintable(QStringLiteral("no modal window is shown, expected: ") + name));
        const auto closeOnFailure = qScopeGuard([modal] {
            if (QTest::currentTestFailed() && modal->isVisible()) {
                modal->close();
            }
        });
        if (!name.isEmpty()) {
            QCOMPARE(modal->objectName(), name);
        }
        step(modal);
    });
}

// The operator clicks the entry `name` of a file list; the test fails when the list lacks it.
inline void clickFile(FileList& files, const QString& name) {
    const int row = int(files.fileNames().indexOf(name));
    QVERIFY2(row >= 0, qPrintable(name + " not in " + files.fileNames().join(',')));
    QTest::mouseClick(files.viewport(), Qt::LeftButton, {},
                      files.visualItemRect(files.item(row)).center());
}

// The operator picks `name` in the configuration dialog and presses OK.
inline void chooseConfFile(QWidget* dialog, const QString& name) {
    clickFile(*dialog->findChild<FileList*>(QStringLiteral("filConfFile")), name);
    if (QTest::currentTestFailed()) {
        return;
    }
    QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("cmdOK")), Qt::LeftButton);
}

// The top-level windows still shown, by object name and class; empty when none is.
inline QStringList shownWindows() {
    QStringList shown;
    for (const QWidget* w : QApplication::topLevelWidgets()) {
        if (w->isVisible()) {
            shown << QStringLiteral("%1 (%2)").arg(
                w->objectName(), QString::fromLatin1(w->metaObject()->className()));
        }
    }
    return shown;
}

// The end of a test that shows windows: each one it opened is closed again.
#define HLD_VERIFY_NO_WINDOW_SHOWN()                                                   \
    do {                                                                               \
        const QStringList shown_ = shownWindows();                                     \
        QVERIFY2(shown_.isEmpty(), qPrintable(QStringLiteral("windows left shown: ") + \
                                              shown_.join(QStringLiteral(", "))));     \
    } while (false)
