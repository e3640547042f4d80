#include "ui/tform1.h"

#include <mutex>

#include <QApplication>
#include <QCloseEvent>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>

#include "cleanup/cleanuprun.h"
#include "ui/errordisplay.h"
#include "ui/messagebox.h"

namespace vycisti {

namespace {

// Tahoma 8 pt at 96 dpi.  Where the system has no Tahoma, Wine's metric-compatible copy
// keeps the texts at their designed widths; without that either, the default sans font.
QFont windowFont() {
    static std::once_flag loaded;
    std::call_once(loaded, [] {
        if (!QFontDatabase::families().contains(QStringLiteral("Tahoma"), Qt::CaseInsensitive))
            QFontDatabase::addApplicationFont(QStringLiteral("/usr/share/wine/fonts/tahoma.ttf"));
    });
    QFont font(QStringLiteral("Tahoma"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(11);
    return font;
}

// A label at its designed place.  Where the font at hand sets the text wider than designed
// (another rasteriser's Tahoma, or the fallback font), the label grows rather than cut the
// text: away from its anchored edge, the left one, or the right one for right-aligned text.
QLabel* makeLabel(QWidget* parent, const char* name, const char* text, QRect geometry,
                  Qt::Alignment alignment = Qt::AlignLeft) {
    auto* label = new QLabel(QString::fromUtf8(text), parent);
    label->setObjectName(QLatin1String(name));
    label->setAlignment(alignment | Qt::AlignTop);
    const int textWidth = label->fontMetrics().horizontalAdvance(label->text());
    if (textWidth > geometry.width()) {
        if (alignment & Qt::AlignRight)
            geometry.setLeft(geometry.right() + 1 - textWidth);
        else
            geometry.setWidth(textWidth);
    }
    label->setGeometry(geometry);
    return label;
}

// A label shown during a run is painted at once, so that the operator sees each table
// done while the run still holds the event loop.
void setProgressLabelVisible(QLabel* label, bool visible) {
    label->setVisible(visible);
    if (visible)
        label->repaint();
}

} // namespace

TForm1::TForm1(bool batch, const std::filesystem::path& settingsFile, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint),
      FormStorage2(settingsFile), ZQuery1(ZConnection1), m_placement(*this), m_batch(batch) {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QString::fromUtf8(windowCaption));
    setFixedSize(376, 112);
    setFont(windowFont());
    // Lets the style give the window's face its own background and border.
    setAttribute(Qt::WA_StyledBackground);

    // In the order of the window's design, which is also the order of painting.
    Label1 = makeLabel(this, "Label1", "Ponechat", {16, 24, 45, 13});
    Label2 = makeLabel(this, "Label2", "tabulka jídel OK", {143, 24, 74, 13}, Qt::AlignRight);
    Label3 = makeLabel(this, "Label3", "tabulka nápojů OK", {249, 24, 88, 13}, Qt::AlignRight);
    Label4 = makeLabel(this, "Label4", "dnů", {111, 24, 18, 13});
    Label2->hide();
    Label3->hide();

    Button1 = new QPushButton(QStringLiteral("vycistit"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(104, 64, 177, 25);
    // Enter on the focused button clicks it; the window has no default button, so Enter in
    // the edit box starts nothing.
    Button1->setAutoDefault(true);

    Edit1 = new QLineEdit(QStringLiteral("21"), this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setGeometry(72, 21, 33, 21);

    setTabOrder(Button1, Edit1);
    Button1->setFocus();

    connect(Button1, &QPushButton::clicked, this, [this] { guarded([this] { Button1Click(); }); });
}

TForm1::~TForm1() {
    hide();
    guarded([this] { saveFormPlacement(true); });
}

void TForm1::showMainWindow() {
    guarded([this] { restoreFormPlacement(); });
    guarded([this] { FormShow(); });
    // With its system window created, the window knows its frame where the window system
    // tells it before the window is mapped; the frame is centred, not only the client area.
    winId();
    if (m_placement.centred()) {
        // Moving a window ends its maximised state: the restored state is asked for again.
        const Qt::WindowStates state = windowState();
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        move(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, frameGeometry().size(), area).topLeft());
        setWindowState(state);
    }
    show();
}

void TForm1::Button1Click() {
    CleanupContext context{*this, FormStorage2, ZConnection1, ZQuery1, m_clock};
    runCleanup(context);
}

void TForm1::FormShow() {
    if (!m_batch)
        return;
    // The flag goes back to 0 on every way out, so that a run started with the button after
    // a failed batch run ends with the completion box again.
    struct QuietRun {
        int& tag;
        ~QuietRun() { tag = 0; }
    } quiet{m_button1Tag};
    m_button1Tag = 1;
    m_batchRunFailed = true;
    Button1Click();
    m_batchRunFailed = false;
    // Queued, so the event loop ends at its first turn.  exit(), not quit(): quit() would
    // first ask every window to close, and the window must get no close request here.
    QMetaObject::invokeMethod(
        qApp, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
}

void TForm1::setButton1Enabled(bool enabled) {
    Button1->setEnabled(enabled);
}

void TForm1::setLabel2Visible(bool visible) {
    setProgressLabelVisible(Label2, visible);
}

void TForm1::setLabel3Visible(bool visible) {
    setProgressLabelVisible(Label3, visible);
}

std::string TForm1::edit1Text() const {
    return Edit1->text().toStdString();
}

void TForm1::showInfoMessage(const std::string& text, const std::string& caption) {
    ShowInfoMessage(QString::fromStdString(text), QString::fromStdString(caption));
}

void TForm1::closeEvent(QCloseEvent* event) {
    guarded([this] { saveFormPlacement(false); });
    QWidget::closeEvent(event);
}

void TForm1::moveEvent(QMoveEvent* event) {
    m_placement.windowMoved();
    QWidget::moveEvent(event);
}

void TForm1::restoreFormPlacement() {
    FormStorage2.RestoreFormPlacement(m_placement);
}

void TForm1::saveFormPlacement(bool destroying) {
    if (destroying)
        FormStorage2.SaveAtDestruction(m_placement);
    else
        FormStorage2.SaveFormPlacement(m_placement);
}

} // namespace vycisti
