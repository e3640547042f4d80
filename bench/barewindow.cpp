// The yardstick of the window timing: a bare Qt Widgets window, a main window with one button.

#include <QApplication>
#include <QMainWindow>
#include <QPushButton>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("bare Qt window"));
    window.setCentralWidget(new QPushButton(QStringLiteral("vycistit")));
    window.show();
    return QApplication::exec();
}
