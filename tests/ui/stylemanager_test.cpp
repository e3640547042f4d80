// The style manager, and the program's start with a missing or broken style.

#include <gtest/gtest.h>

#include <QApplication>

#include "app/qt/application.h"
#include "tests/ui/uitestsupport.h"
#include "ui/stylemanager.h"

namespace vycisti {
namespace {

using test::MessageBoxRecorder;

// Checks how StyleManager lists, finds and applies styles and reads a sheet's header, then runs
// the whole program start through runApplication with style folders that fail. The application's
// style sheet is shared by all tests in the process, so a test that depends on the sheet's earlier
// state sets it first. Message boxes are caught by a MessageBoxRecorder, which has to be alive
// before the call that may open one.
class StyleByName : public testing::TestWithParam<const char*> {};

TEST_P(StyleByName, AppliesAuricWhateverTheLetterCase) {
    MessageBoxRecorder boxes;
    // Clears what an earlier test may have left, so the sheet checked below can only come from
    // this call.
    qApp->setStyleSheet({});
    StyleManager styles;
    EXPECT_TRUE(styles.TrySetStyle(GetParam(), true));
    EXPECT_EQ(styles.activeStyleName(), "Auric");
    EXPECT_TRUE(qApp->styleSheet().startsWith("/* vycisti style: Auric */"));
    EXPECT_TRUE(boxes.boxes.empty());
}

INSTANTIATE_TEST_SUITE_P(Names, StyleByName, testing::Values("Auric", "auric", "AURIC", "aUrIc"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             // The parameter becomes the test's name suffix, so each value must be
                             // unique and made of letters, digits or underscores. The four
                             // spellings differ in case alone, which is enough.
                             return std::string(info.param);
                         });

TEST(StyleManager, CarriesAuricAlone) {
    EXPECT_EQ(StyleManager().styleNames(), QStringList{"Auric"});
}

// Every colour the sheet names is one of the palette's, which the Windows window shares.
TEST(StyleManager, AuricTakesItsColoursFromThePalette) {
    qApp->setStyleSheet({});
    StyleManager styles;
    ASSERT_TRUE(styles.TrySetStyle("Auric", false));
    const QString sheet = qApp->styleSheet();
    EXPECT_FALSE(sheet.contains('@')) << sheet.toStdString();
    EXPECT_TRUE(sheet.contains("background-color: #f1ece1;"));
    // The match spans a line break and four spaces, so reformatting this rule in the sheet fails
    // the test even when the colour stays the same.
    EXPECT_TRUE(sheet.contains("QLabel#Label2, QLabel#Label3 {\n    color: #7b5a0e;"));
}

TEST(StyleManager, FindsEveryStyleOfItsFolderUnderItsOwnName) {
    StyleManager styles(":/test-styles/two");
    // The comparison is sensitive to order as well as content.
    EXPECT_EQ(styles.styleNames(), (QStringList{"Auric Test", "Quiet Slate"}));
    EXPECT_TRUE(styles.TrySetStyle("quiet slate", false));
    EXPECT_EQ(styles.activeStyleName(), "Quiet Slate");
    EXPECT_TRUE(qApp->styleSheet().contains("#d5dae0"));
}

TEST(StyleManager, MissingStyleShowsTheDialogAndChangesNothing) {
    MessageBoxRecorder boxes;
    // A marker sheet: a failed call that cleared or replaced it would show in the comparison
    // below.
    qApp->setStyleSheet("QWidget {}");
    // This folder holds "Auric Test" but no "Auric", so a lookup that accepted a mere prefix would
    // wrongly succeed.
    StyleManager styles(":/test-styles/two");

    EXPECT_FALSE(styles.TrySetStyle("Auric", true));

    // Stops the test here on an empty list, since reading boxes[0] would then be undefined
    // behaviour.
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, "Style 'Auric' not found");
    EXPECT_EQ(boxes.boxes[0].icon, QMessageBox::Critical);
    EXPECT_EQ(boxes.boxes[0].button, QMessageBox::Close);
    EXPECT_EQ(qApp->styleSheet(), "QWidget {}");
    EXPECT_TRUE(styles.activeStyleName().isEmpty());

    // The recorder still holds the first box, so an unchanged size of 1 proves that this call
    // opened none.
    EXPECT_FALSE(styles.TrySetStyle("Auric", false));
    EXPECT_EQ(boxes.boxes.size(), 1u) << "a box although none was asked for";
}

// A broken resource throws even when a dialog is asked for, unlike a missing style, which returns
// false. The manager is built outside both checks, so the error must come from the calls, and the
// second must still throw after the first has failed.
TEST(StyleManager, ResourceWithoutAStyleIsAnError) {
    StyleManager styles(":/test-styles/broken");
    EXPECT_THROW(styles.TrySetStyle("Auric", true), InvalidStyleError);
    EXPECT_THROW(styles.styleNames(), InvalidStyleError);
}

// The field name labels the test case; styleName is the expected result, empty where no header is
// recognised.
struct HeaderRow {
    const char* name;
    const char* sheet;
    const char* styleName;
};

// GoogleTest finds this overload through the namespace of HeaderRow; without it, a failure would
// print the raw bytes of the struct.
void PrintTo(const HeaderRow& row, std::ostream* out) {
    *out << row.name;
}

class StyleHeader : public testing::TestWithParam<HeaderRow> {};

TEST_P(StyleHeader, NamesTheStyleOnTheFirstLineOnly) {
    EXPECT_EQ(StyleManager::styleNameOf(GetParam().sheet), GetParam().styleName);
}

// In Blanks, the tabs and spaces around the name are dropped while the one inside "Auric Dark"
// stays. NotFirst begins with a newline, so its first line is empty and the header on the second
// does not count.
INSTANTIATE_TEST_SUITE_P(
    Sheets, StyleHeader,
    testing::Values(HeaderRow{"Plain", "/* vycisti style: Auric */\nQWidget {}", "Auric"},
                    HeaderRow{"Blanks", "/*\tvycisti style:  Auric Dark \t*/\r\n", "Auric Dark"},
                    HeaderRow{"NoName", "/* vycisti style: */\nQWidget {}", ""},
                    HeaderRow{"OtherComment", "/* colours */\n/* vycisti style: Auric */", ""},
                    HeaderRow{"NotFirst", "\n/* vycisti style: Auric */", ""},
                    HeaderRow{"NoComment", "QWidget { color: black; }", ""}),
    [](const testing::TestParamInfo<HeaderRow>& info) { return std::string(info.param.name); });

TEST(ProgramLife, BrokenStyleResourceEndsTheStartWithTheLastChanceBoxAndOne) {
    test::TestFolder folder;
    MessageBoxRecorder boxes;
    WindowStart start;
    start.settingsFile = folder.path() / "vycisti.INI";
    start.styleFolder = ":/test-styles/broken";

    EXPECT_EQ(runApplication(start), 1);

    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].caption, "Application Error");
    // The module name is taken from the running binary, so renaming the test program does not
    // break the expectation: a path ending in "/bin/tests" would give "tests".
    EXPECT_EQ(
        boxes.boxes[0].text.toStdString(),
        "Exception vycisti::InvalidStyleError in module " +
            QCoreApplication::applicationFilePath().section('/', -1).toStdString() +
            " at 0000000000000000.\nThe resource :/test-styles/broken/plain.qss holds no valid style.\n");
    EXPECT_EQ(test::findForm1(), nullptr);
}

TEST(ProgramLife, MissingStyleShowsTheDialogBeforeTheWindowAndGoesOn) {
    test::TestFolder folder;
    MessageBoxRecorder boxes;
    // Starts as true so that the last check also fails if the callback never runs.
    bool windowExistedAtDialog = true;
    boxes.onShow = [&](const MessageBoxRequest&) { windowExistedAtDialog = test::findForm1() != nullptr; };
    // Must be set up before runApplication, which blocks in the event loop until this helper
    // closes the window.
    test::AtFirstTurn operatorCloses([](TForm1& form) { EXPECT_TRUE(form.isVisible()); });
    WindowStart start;
    start.settingsFile = folder.path() / "vycisti.INI";
    start.styleFolder = ":/no-styles";

    EXPECT_EQ(runApplication(start), 0);

    EXPECT_TRUE(operatorCloses.ran);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, "Style 'Auric' not found");
    EXPECT_FALSE(windowExistedAtDialog);
}

} // namespace
} // namespace vycisti
