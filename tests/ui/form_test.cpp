// The main window on its own: layout, keyboard, the program's life without a run.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include <QFontInfo>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include "app/qt/application.h"
#include "tests/ui/uitestsupport.h"
#include "ui/tform1.h"

namespace vycisti {
namespace {

using test::child;
using test::MessageBoxRecorder;

// Labels whose text the font at hand sets wider than designed grow, away from the edge their
// text is aligned to; everything else stands exactly as designed.
enum class Growth { None, Right, Left };

struct ControlRow {
    const char* name;
    const char* className;
    QRect geometry;
    const char* text;
    bool hiddenAtStart;
    Growth growth = Growth::None;
};

void PrintTo(const ControlRow& row, std::ostream* out) {
    *out << row.name;
}

class FormControl : public testing::TestWithParam<ControlRow> {};

TEST_P(FormControl, StandsWhereDesignedWithItsText) {
    const ControlRow& row = GetParam();
    TForm1 form;
    QWidget* control = child(form, row.name);
    ASSERT_NE(control, nullptr);
    // Compares the exact class name, so a subclass with a meta-object of its own would fail here.
    EXPECT_STREQ(control->metaObject()->className(), row.className);
    QRect expected = row.geometry;
    // Measured with the control's own font, so the expected width follows the font the machine
    // really gives it.
    const int textWidth = control->fontMetrics().horizontalAdvance(QString::fromUtf8(row.text));
    if (row.growth == Growth::Right && textWidth > expected.width())
        expected.setWidth(textWidth);
    // The right edge stays put. Label2 spans 143 to 216; with a text 80 pixels wide its left edge
    // becomes 216 + 1 - 80 = 137. QRect::right() is the last pixel inside, hence the 1.
    if (row.growth == Growth::Left && textWidth > expected.width())
        expected.setLeft(expected.right() + 1 - textWidth);
    EXPECT_EQ(control->geometry(), expected);
    EXPECT_EQ(control->property("text").toString(), QString::fromUtf8(row.text));
    // The form is not shown here, so isVisible() would be false for all of them; isHidden() tells
    // which ones were hidden on purpose.
    EXPECT_EQ(control->isHidden(), row.hiddenAtStart);
}

// The button and the edit box leave out the growth and so must match their rectangles exactly in
// any font.
INSTANTIATE_TEST_SUITE_P(
    Layout, FormControl,
    testing::Values(ControlRow{"Label1", "QLabel", {16, 24, 45, 13}, "Ponechat", false, Growth::Right},
                    ControlRow{"Label2", "QLabel", {143, 24, 74, 13}, "tabulka jídel OK", true, Growth::Left},
                    ControlRow{
                        "Label3", "QLabel", {249, 24, 88, 13}, "tabulka nápojů OK", true, Growth::Left},
                    ControlRow{"Label4", "QLabel", {111, 24, 18, 13}, "dnů", false, Growth::Right},
                    ControlRow{"Button1", "QPushButton", {104, 64, 177, 25}, "vycistit", false},
                    ControlRow{"Edit1", "QLineEdit", {72, 21, 33, 21}, "21", false}),
    [](const testing::TestParamInfo<ControlRow>& info) { return std::string(info.param.name); });

TEST(Form, ProgressLabelsAreRightAlignedAtTheirDesignedRightEdges) {
    TForm1 form;
    // The edges are the designed left plus width: 143 + 74 = 217 and 249 + 88 = 337. They hold
    // even where a label has grown to the left.
    for (auto [name, right] : {std::pair{"Label2", 217}, std::pair{"Label3", 337}}) {
        auto* label = child<QLabel>(form, name);
        EXPECT_TRUE(label->alignment() & Qt::AlignRight) << name;
        EXPECT_EQ(label->geometry().right() + 1, right) << name;
    }
}

TEST(Form, IsAFixedWindowWithACloseButtonOnly) {
    TForm1 form;
    EXPECT_EQ(form.objectName(), "Form1");
    EXPECT_EQ(form.windowTitle(), QString::fromUtf8("Údržba kasa"));
    EXPECT_TRUE(form.isWindow());
    EXPECT_EQ(form.size(), QSize(376, 112));
    // Equal minimum and maximum sizes are what keep the window from being resized.
    EXPECT_EQ(form.minimumSize(), QSize(376, 112));
    EXPECT_EQ(form.maximumSize(), QSize(376, 112));
    const Qt::WindowFlags flags = form.windowFlags();
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
    EXPECT_EQ(form.button1Tag(), 0);
}

TEST(Form, WritesInTahomaEightPoint) {
    TForm1 form;
    for (const char* name : {"Label1", "Label2", "Edit1", "Button1"}) {
        const QFont font = child(form, name)->font();
        EXPECT_EQ(font.family(), "Tahoma") << name;
        // Eight points at 96 dots per inch are 8 * 96 / 72 = 10.67 pixels, rounded to 11.
        EXPECT_EQ(font.pixelSize(), 11) << name;
    }
    // QFont::family() repeats the name asked for even if no such font is installed. QFontInfo
    // tells the font really used, so that is checked only where the file is present.
    if (std::filesystem::exists("/usr/share/wine/fonts/tahoma.ttf")) {
        EXPECT_EQ(QFontInfo(form.font()).family(), "Tahoma") << "the font is not really Tahoma";
    }
}

class FixedClock final : public Clock {
public:
    LocalDateTime reading;
    LocalDateTime now() const override { return reading; }
};

// The tooltip follows the text as it is typed, and the date when it is about to be shown.
TEST(Form, DayCountToolTipFollowsTheTextAndTheDate) {
    using namespace std::chrono;
    // Declared before the form and so destroyed after it. The test later changes the date in this
    // object and expects the form to see it.
    FixedClock clock;
    clock.reading.date = 2026y / December / 15;
    TForm1 form;
    form.setClock(clock);
    auto* edit = child<QLineEdit>(form, "Edit1");
    // The box starts with 21, and 21 days before 15 December is 24 November.
    EXPECT_EQ(edit->toolTip(), "Ponechá záznamy od 24. 11. 2026");

    edit->setText("-1");
    // A negative count puts the first kept day after today, here 15 + 1 = 16 December, which is
    // why the text adds that today's records go too.
    EXPECT_EQ(edit->toolTip(), "Ponechá záznamy od 16. 12. 2026, smaže i dnešní záznamy");
    edit->setText("21x");
    EXPECT_EQ(edit->toolTip(), "'21x' is not a valid integer value");
    // Back to the starting text, so that the next step differs in the date alone.
    edit->setText("21");

    // Moving the clock sends no signal, so the form can take up the new date only when the tooltip
    // is asked for; the event below does that. 21 days before 1 January 2027 is 11 December 2026.
    clock.reading.date = 2027y / January / 1;
    QHelpEvent toolTip(QEvent::ToolTip, QPoint(2, 2), edit->mapToGlobal(QPoint(2, 2)));
    QApplication::sendEvent(edit, &toolTip);
    EXPECT_EQ(edit->toolTip(), "Ponechá záznamy od 11. 12. 2026");
}

// Each test gets a form of its own, shown and active. Focus checks need the active window, and a
// failed ASSERT in SetUp keeps the test's body from running.
class ShownForm : public testing::Test {
protected:
    void SetUp() override {
        m_form.show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&m_form));
    }
    TForm1 m_form;
};

TEST_F(ShownForm, FocusStartsOnTheButtonAndTabsToTheEditBox) {
    auto* button = child(m_form, "Button1");
    auto* edit = child(m_form, "Edit1");
    EXPECT_EQ(QApplication::focusWidget(), button);
    // The key goes to whatever has the focus at that moment, as from a real keyboard. The second
    // Tab returning to the button shows that the two are the only stops.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), edit);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), button);
}

// The box itself refuses nothing; a text that is no number is reported in the tooltip and when a
// run starts.
TEST_F(ShownForm, EditBoxAcceptsAnyText) {
    auto* edit = child<QLineEdit>(m_form, "Edit1");
    edit->setFocus();
    edit->clear();
    QTest::keyClicks(edit, "dvacet jedna, -1.5e3 $$");
    EXPECT_EQ(edit->text(), "dvacet jedna, -1.5e3 $$");
}

struct KeyRow {
    const char* name;
    const char* focused;
    Qt::Key key;
    bool startsRun;
};

void PrintTo(const KeyRow& row, std::ostream* out) {
    *out << row.name;
}

// ShownForm is already a testing::Test, so only the parameter interface is added; TestWithParam
// would bring in a second Test base.
class KeyOnForm : public ShownForm, public testing::WithParamInterface<KeyRow> {};

// Without a settings file and with a day count that is no number, a run ends at once with
// the error of the day count: the box shows whether a run started.
TEST_P(KeyOnForm, StartsARunOnlyOnTheButton) {
    const KeyRow& row = GetParam();
    MessageBoxRecorder boxes;
    child<QLineEdit>(m_form, "Edit1")->setText("x");
    QWidget* target = child(m_form, row.focused);
    target->setFocus();
    // Without this check a key sent to a control that never took the focus could pass for one that
    // starts no run.
    ASSERT_EQ(QApplication::focusWidget(), target);

    QTest::keyClick(target, row.key);

    if (row.startsRun) {
        ASSERT_EQ(boxes.boxes.size(), 1u);
        EXPECT_EQ(boxes.boxes[0].text, "'x' is not a valid integer value.");
        // A run that fails must leave the button usable for the next try.
        EXPECT_TRUE(child(m_form, "Button1")->isEnabled());
    } else {
        EXPECT_TRUE(boxes.boxes.empty());
    }
}

// Return and Enter are separate key codes in Qt, the second being the one on the keypad, so both
// are tried on each control.
INSTANTIATE_TEST_SUITE_P(Keyboard, KeyOnForm,
                         testing::Values(KeyRow{"ReturnOnButton", "Button1", Qt::Key_Return, true},
                                         KeyRow{"EnterOnButton", "Button1", Qt::Key_Enter, true},
                                         KeyRow{"SpaceOnButton", "Button1", Qt::Key_Space, true},
                                         KeyRow{"ReturnInEditBox", "Edit1", Qt::Key_Return, false},
                                         KeyRow{"EnterInEditBox", "Edit1", Qt::Key_Enter, false}),
                         [](const testing::TestParamInfo<KeyRow>& info) {
                             return std::string(info.param.name);
                         });

// Started without an argument, the window opens centred and waits; closing it ends the
// program with 0.
TEST(ProgramLife, InteractiveStartShowsTheWindowCentredAndEndsWithZero) {
    test::TestFolder folder;
    MessageBoxRecorder boxes;
    // runApplication() returns only once the program has ended, so what concerns the open window
    // is checked in this callback, set up before the start.
    test::AtFirstTurn operatorCloses([](TForm1& form) {
        EXPECT_TRUE(form.isVisible());
        // The frame is centred, title bar included, in the part of the screen that panels leave
        // free.
        EXPECT_EQ(form.frameGeometry().center(),
                  QGuiApplication::primaryScreen()->availableGeometry().center());
        EXPECT_EQ(form.focusWidget(), child(form, "Button1"));
        EXPECT_FALSE(child(form, "Label2")->isVisible());
        EXPECT_EQ(form.button1Tag(), 0);
        // The application's icon follows the window's first paint.
        EXPECT_TRUE(QTest::qWaitFor([] { return !QApplication::windowIcon().isNull(); }, 5000));
        EXPECT_EQ(QApplication::windowIcon().availableSizes(),
                  (QList<QSize>{{16, 16}, {24, 24}, {32, 32}, {48, 48}, {256, 256}}));
        EXPECT_EQ(form.windowHandle()->icon().availableSizes(), QApplication::windowIcon().availableSizes());
    });

    WindowStart start;
    start.settingsFile = folder.path() / "vycisti.INI";
    // The icon belongs to the whole application; cleared here, it cannot be one left by an earlier
    // test that would satisfy the wait above at once.
    QApplication::setWindowIcon(QIcon());
    EXPECT_EQ(runApplication(start), 0);

    // Had the callback not run, none of its checks would have been made and the test would pass
    // without them.
    EXPECT_TRUE(operatorCloses.ran);
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_EQ(test::findForm1(), nullptr) << "the window outlived the program's end";
}

} // namespace
} // namespace vycisti
