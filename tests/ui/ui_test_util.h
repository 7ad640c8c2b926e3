// Driving modal windows from window tests: a modal window blocks the test in
// its own event loop, so the test hands over what to do once it is open.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>
#include <functional>
#include <memory>

// Runs `drive` with the next modal window of type T once it is open. Call it
// before the call that opens (and blocks in) the window.
template <typename T>
void WhenModal(std::function<void(T*)> drive) {
    auto* poll = new QTimer;
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, [poll, drive] {
        if (T* window = dynamic_cast<T*>(QApplication::activeModalWidget())) {
            poll->stop();
            poll->deleteLater();
            drive(window);
        }
    });
    poll->start();
}

// Clicks a button that may raise a message box; the box is answered with
// its first button. Returns the box's text, or the empty text when none came.
inline QString ClickAndAnswer(QAbstractButton* button) {
    QString seen;
    QTimer watch;
    watch.setInterval(10);
    QObject::connect(&watch, &QTimer::timeout, [&seen] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            seen = box->text();
            box->buttons().first()->click();
        }
    });
    watch.start();
    button->click();
    return seen;
}

// The control a label names: the label with this exact text, and its buddy.
template <typename T>
T* ControlOf(QWidget* parent, const QString& label) {
    for (QLabel* l : parent->findChildren<QLabel*>()) {
        if (l->text() == label) {
            return qobject_cast<T*>(l->buddy());
        }
    }
    return nullptr;
}

// The first child of type T with this text (buttons, check boxes, labels).
template <typename T>
T* WithText(QWidget* parent, const QString& text) {
    for (T* w : parent->findChildren<T*>()) {
        if (w->text() == text) {
            return w;
        }
    }
    return nullptr;
}
