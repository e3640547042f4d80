#pragma once

// Helpers of the window tests: message boxes answered without opening, controls found by
// their names, settings files in a folder of the test's own.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QObject>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <unistd.h>

#include "ui/messagebox.h"
#include "ui/tform1.h"

namespace vycisti::test {

// Records every message box instead of showing it, for as long as it lives.  onShow runs
// while the box would be open.
class MessageBoxRecorder {
public:
    std::vector<MessageBoxRequest> boxes;
    std::function<void(const MessageBoxRequest&)> onShow;

    MessageBoxRecorder() {
        m_previous = setMessageBoxHandler([this](const MessageBoxRequest& request) {
            boxes.push_back(request);
            if (onShow)
                onShow(request);
        });
    }
    ~MessageBoxRecorder() { setMessageBoxHandler(std::move(m_previous)); }
    MessageBoxRecorder(const MessageBoxRecorder&) = delete;
    MessageBoxRecorder& operator=(const MessageBoxRecorder&) = delete;

private:
    MessageBoxHandler m_previous;
};

template <typename Widget = QWidget> Widget* child(const QWidget& form, const char* name) {
    auto* found = form.findChild<Widget*>(QLatin1String(name));
    EXPECT_NE(found, nullptr) << "no control " << name;
    return found;
}

// The main window, wherever the program's life created it.
inline TForm1* findForm1() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->objectName() == QLatin1String("Form1"))
            return qobject_cast<TForm1*>(widget);
    return nullptr;
}

// Once the event loop runs: the checks on the main window, then the operator closes it.
// Without a main window the loop ends at once with -1, so the test fails instead of waiting.
class AtFirstTurn : public QObject {
public:
    // msec above 0: once the loop has also handled what was posted before it started.
    explicit AtFirstTurn(std::function<void(TForm1&)> checks, int msec = 0) {
        QTimer::singleShot(msec, this, [this, checks = std::move(checks)] {
            TForm1* form = findForm1();
            if (!form) {
                QCoreApplication::exit(-1);
                return;
            }
            checks(*form);
            ran = true;
            form->close();
        });
    }
    bool ran = false;
};

// A folder of the running test's own, removed with it.
class TestFolder {
public:
    TestFolder() {
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "-" + info->name();
        for (char& c : name)
            if (c == '/')
                c = '_';
        m_path = std::filesystem::temp_directory_path() /
                 ("vycisti-ui-" + std::to_string(::getpid()) + "-" + name);
        std::filesystem::remove_all(m_path);
        std::filesystem::create_directories(m_path);
    }
    ~TestFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    TestFolder(const TestFolder&) = delete;
    TestFolder& operator=(const TestFolder&) = delete;

    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

// Writes a settings file whose [MySql] section holds the values given.
inline void writeMySqlSection(const std::filesystem::path& file,
                              const std::map<std::string, std::string>& values) {
    std::ofstream out(file, std::ios::trunc);
    out << "[MySql]\n";
    for (const auto& [key, value] : values)
        out << key << '=' << value << '\n';
}

// What a run does to the window, as the operator would see it, and the boxes it opens.
class WindowTrace : public QObject {
public:
    std::vector<std::string> events;

    explicit WindowTrace(TForm1& form, MessageBoxRecorder& boxes) : m_form(form) {
        m_button = child<QPushButton>(form, "Button1");
        for (const char* name : {"Button1", "Label2", "Label3"})
            child(form, name)->installEventFilter(this);
        boxes.onShow = [this](const MessageBoxRequest& box) {
            if (box.icon == QMessageBox::Information)
                events.push_back(std::string("completion box, Button1 ") +
                                 (m_button->isEnabled() ? "enabled" : "disabled") + ", Form1 " +
                                 (m_form.isEnabled() ? "enabled" : "disabled"));
            else
                events.push_back("error box");
        };
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const std::string name = watched->objectName().toStdString();
        switch (event->type()) {
        case QEvent::EnabledChange:
            events.push_back(name + (static_cast<QWidget*>(watched)->isEnabled() ? " enabled" : " disabled"));
            break;
        case QEvent::ShowToParent:
            events.push_back(name + " shown");
            break;
        case QEvent::HideToParent:
            events.push_back(name + " hidden");
            break;
        default:
            break;
        }
        return false;
    }

private:
    TForm1& m_form;
    QPushButton* m_button = nullptr;
};

} // namespace vycisti::test
