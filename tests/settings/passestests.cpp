/*
 * Drives FormStorage through restore and save passes against a window double and a settings file
 * in a temporary folder, then checks what the window was told and what the file holds.
 * RestoreFormPlacement reads the file and calls the double's setters; a test then changes the
 * double's fields, as a user would change the window, and SaveFormPlacement or SaveAtDestruction
 * reads them back through the getters. The restore has to come first, since a storage without a
 * successful restore saves nothing. Tests of what persists open a second storage on the same path,
 * so that values can only travel through the file.
 */
#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "settings/formplacement.h"
#include "settings/formstorage.h"
#include "tests/settings/testfiles.h"

namespace vycisti {
namespace {

using test::PrintTo;

// A window as the form storage sees it, recording what it is told.
class FakeForm : public FormPlacement {
public:
    // The window as designed: 300 x 200, centred on a 1920 x 1080 screen, not shown yet.
    WindowPlacement current{0, ShowCmd::ShowNormal, {-1, -1}, {-1, -1}, {810, 440, 1110, 640}};
    // What the getters report, set by a test before a pass. The screen size also names the
    // suffixed position keys, such as NormPos(1920x1080).
    int screenW = 1920;
    int screenH = 1080;
    // Compared with the stored PixelsPerInch; when the two differ, the restore leaves the window's
    // position alone.
    int ppi = 96;
    // When false, a stored rectangle moves only the top left corner and the window keeps its own
    // width and height.
    bool sizeable = false;
    // While false, a restored placement is applied with ShowCmd::Hide, so that placing the window
    // does not show it.
    bool visible = false;
    bool appMinimized = false;
    // The same text that storedDayCount gives when no usable value is stored.
    std::string edit1 = "21";
    bool edit1Refuses = false;

    // What the window was told. Stays empty until setPlacement is called, so a test can tell
    // "nothing applied" from any real placement.
    std::optional<WindowPlacement> applied;
    // A list rather than the last value, so that a missing call and a repeated one both show.
    std::vector<WindowState> states;
    bool minimizeRequested = false;
    bool centringOff = false;

    WindowPlacement placement() const override { return current; }
    // Only records: current stays as it was, so a save after a restore writes the rectangle in
    // current, not the one just applied.
    void setPlacement(const WindowPlacement& placement) override { applied = placement; }
    int screenWidth() const override { return screenW; }
    int screenHeight() const override { return screenH; }
    int pixelsPerInch() const override { return ppi; }
    bool borderSizeable() const override { return sizeable; }
    bool isVisible() const override { return visible; }
    int left() const override { return current.normalPosition.left; }
    int top() const override { return current.normalPosition.top; }
    // Right and bottom are edges, not sizes: the designed window gives 1110 - 810 = 300 here and
    // 640 - 440 = 200 for the height.
    int width() const override { return current.normalPosition.right - current.normalPosition.left; }
    int height() const override { return current.normalPosition.bottom - current.normalPosition.top; }
    void setWindowState(WindowState state) override { states.push_back(state); }
    bool applicationMinimized() const override { return appMinimized; }
    void minimizeApplication() override { minimizeRequested = true; }
    void switchOffCentring() override { centringOff = true; }
    std::string edit1Text() const override { return edit1; }
    void setEdit1Text(const std::string& text) override {
        // Throws before the assignment, so a refused text leaves the old one in place.
        if (edit1Refuses)
            throw std::runtime_error("refused");
        edit1 = text;
    }
};

// GoogleTest builds a new fixture for each test, so every test starts with its own folder and no
// settings file in it.
class FormPasses : public testing::Test {
protected:
    std::filesystem::path file() const { return m_folder / "vycisti.INI"; }
    void writeFile(std::string_view content) const { test::writeBytes(file(), content); }
    std::string fileContent() const { return test::readBytes(file()); }

    // One restore pass with a new storage, as at the start of the program.
    FakeForm restored(FakeForm form = FakeForm{}) const {
        // The form is a copy, so the results are only in the returned object; a test that prepares
        // a form has to assign it back. No save is called here.
        FormStorage storage(file());
        storage.RestoreFormPlacement(form);
        return form;
    }

    test::TempFolder m_folder;
};

// Compares the whole file, so a change in the order, spelling or number of the keys fails here.
TEST_F(FormPasses, SaveWritesEveryKeyInOrder) {
    FormStorage storage(file());
    FakeForm form;
    storage.RestoreFormPlacement(form);
    form.visible = true;
    form.current = {2, ShowCmd::ShowMaximized, {-1, -1}, {-8, -8}, {100, 200, 400, 400}};
    form.edit1 = " \t30 ";
    storage.SaveFormPlacement(form);

    // Each position is written twice, under the screen size and under the plain key. The minimized
    // point comes before the maximized one: -1,-1 then -8,-8. Visible is 0 although the window is
    // visible, because it tells which kind of save ran. The blanks typed around 30 are trimmed
    // before the write.
    EXPECT_EQ(fileContent(), "[TForm1]\n"
                             "FormVersion=0\n"
                             "Flags=2\n"
                             "ShowCmd=3\n"
                             "PixelsPerInch=96\n"
                             "MinMaxPos(1920x1080)=-1,-1,-8,-8\n"
                             "MinMaxPos=-1,-1,-8,-8\n"
                             "NormPos(1920x1080)=100,200,400,400\n"
                             "NormPos=100,200,400,400\n"
                             "Visible=0\n"
                             "Edit1_Text=30\n");
    EXPECT_TRUE(storage.saved());
}

// Even with nothing stored, the window state is set once, to Normal. The restore alone must not
// create the file.
TEST_F(FormPasses, WithoutAFileTheWindowStaysAsDesigned) {
    const FakeForm form = restored();
    EXPECT_FALSE(form.applied);
    EXPECT_FALSE(form.centringOff);
    EXPECT_EQ(form.states, std::vector{WindowState::Normal});
    EXPECT_EQ(form.edit1, "21");
    EXPECT_FALSE(std::filesystem::exists(file()));
}

TEST_F(FormPasses, RoundTripPutsTheWindowBack) {
    FormStorage first(file());
    FakeForm before;
    first.RestoreFormPlacement(before);
    before.visible = true;
    before.current.normalPosition = {50, 60, 350, 260};
    before.edit1 = "14";
    first.SaveFormPlacement(before);

    const FakeForm after = restored();
    ASSERT_TRUE(after.applied);
    // Everything but the show command must come back as saved. That one differs because it follows
    // the window being restored, not the one that was saved.
    WindowPlacement expected = before.current;
    expected.showCmd = ShowCmd::Hide; // the window is not shown yet
    EXPECT_EQ(*after.applied, expected);
    EXPECT_TRUE(after.centringOff);
    EXPECT_EQ(after.states, std::vector{WindowState::Normal});
    EXPECT_EQ(after.edit1, "14");
}

TEST_F(FormPasses, UnknownPositionIsNeitherStoredNorApplied) {
    FormStorage first(file());
    FakeForm before;
    first.RestoreFormPlacement(before);
    before.current.positionKnown = false;
    // The show state does not depend on a known position: it is still stored, and restored below
    // as Maximized.
    before.current.showCmd = ShowCmd::ShowMaximized;
    before.edit1 = "9";
    first.SaveFormPlacement(before);
    // "Pos" occurs in all four position keys, suffixed and plain, so one search rules them all
    // out.
    EXPECT_EQ(fileContent().find("Pos"), std::string::npos) << fileContent();

    const FakeForm after = restored();
    EXPECT_FALSE(after.applied);
    EXPECT_FALSE(after.centringOff);
    EXPECT_EQ(after.states, std::vector{WindowState::Maximized});
    EXPECT_EQ(after.edit1, "9");
}

// A session that cannot tell positions (Wayland) keeps those that another session stored.
TEST_F(FormPasses, UnknownPositionKeepsTheStoredOnes) {
    const std::string positions = "MinMaxPos(1920x1080)=-1,-1,-1,-1\nMinMaxPos=-1,-1,-1,-1\n"
                                  "NormPos(1920x1080)=50,60,350,260\nNormPos=50,60,350,260\n";
    writeFile("[TForm1]\nFormVersion=0\nFlags=0\nShowCmd=1\nPixelsPerInch=96\n" + positions +
              "Visible=0\nEdit1_Text=21\n");
    FormStorage storage(file());
    FakeForm form;
    storage.RestoreFormPlacement(form);
    form.current.positionKnown = false;
    form.edit1 = "30";
    storage.SaveFormPlacement(form);
    // Searching for the lines as one run also proves that the position keys kept their place and
    // order, while Edit1_Text behind them went from 21 to 30.
    EXPECT_NE(fileContent().find("PixelsPerInch=96\n" + positions + "Visible=0\nEdit1_Text=30\n"),
              std::string::npos)
        << fileContent();
}

// The file has no ShowCmd, so the ShowNormal in the applied placement cannot come from it. A
// hidden window would get Hide instead.
TEST_F(FormPasses, VisibleWindowKeepsItsShowState) {
    writeFile("[TForm1]\nNormPos=50,60,350,260\n");
    FakeForm form;
    form.visible = true;
    form = restored(form);
    ASSERT_TRUE(form.applied);
    EXPECT_EQ(form.applied->showCmd, ShowCmd::ShowNormal);
}

TEST_F(FormPasses, HandWrittenSectionsSurviveEverySave) {
    const std::string handwritten = test::fixture("handwritten.ini");
    writeFile(handwritten);
    // Two runs, because a save must also cope with what the previous save left. The first stores
    // 40, the second replaces it by 41.
    for (int run = 0; run < 2; ++run) {
        FormStorage storage(file());
        FakeForm form;
        storage.RestoreFormPlacement(form);
        form.edit1 = std::to_string(40 + run);
        storage.SaveFormPlacement(form);
    }
    const std::string after = fileContent();
    const std::size_t mySqlEnd = handwritten.find("[tform1]");
    // Everything ahead of the form's section has to stay the same byte for byte.
    EXPECT_EQ(after.substr(0, mySqlEnd), handwritten.substr(0, mySqlEnd));
    // Section and key names match whatever their case, so formversion is reused, not added again.
    // Only the value of Edit1_Text changes, with the blanks around its equals sign kept. Keys the
    // section lacked, from Flags on, follow its last entry.
    EXPECT_NE(after.find("formversion = 0\nEdit1_Text =  41\nCustom = kept\t\nFlags=0\n"), std::string::npos)
        << after;
    EXPECT_NE(after.find("\n; anything below belongs to another program\n[Other]\nKey=Value\n"),
              std::string::npos);
}

// A stored version of -1 is below the 0 that a save writes, so nothing in the section is used. Not
// even the window state is set, unlike a restore without a file.
TEST_F(FormPasses, LowerFormVersionSkipsTheRestore) {
    writeFile(
        "[TForm1]\nFormVersion=-1\nShowCmd=3\nPixelsPerInch=96\nNormPos=50,60,350,260\nEdit1_Text=99\n");
    FormStorage storage(file());
    FakeForm form;
    storage.RestoreFormPlacement(form);
    EXPECT_FALSE(form.applied);
    EXPECT_TRUE(form.states.empty());
    EXPECT_EQ(form.edit1, "21");
    // Skipping old values still counts as a successful restore, which is what lets the save below
    // go ahead.
    EXPECT_TRUE(storage.restored());
    EXPECT_EQ(storedDayCount(storage), "21");

    storage.SaveFormPlacement(form);
    // The save brings the version up to 0. The default of -5 would give away a missing key.
    EXPECT_EQ(storage.ReadInteger("FormVersion", -5), 0);
}

// The stored suffix names 1920x1080 and the screen is 1280x1024, so the restore falls back to
// MinMaxPos and NormPos without a suffix.
TEST_F(FormPasses, ChangedScreenSizeUsesThePlainKeys) {
    writeFile("[TForm1]\nPixelsPerInch=96\n"
              "MinMaxPos(1920x1080)=1,2,3,4\nMinMaxPos=5,6,7,8\n"
              "NormPos(1920x1080)=10,20,310,220\nNormPos=30,40,330,240\n");
    FakeForm form;
    form.screenW = 1280;
    form.screenH = 1024;
    form = restored(form);
    ASSERT_TRUE(form.applied);
    EXPECT_EQ(form.applied->minPosition, (WindowPlacement::Point{5, 6}));
    EXPECT_EQ(form.applied->maxPosition, (WindowPlacement::Point{7, 8}));
    EXPECT_EQ(form.applied->normalPosition, (WindowPlacement::Rect{30, 40, 330, 240}));

    FormStorage storage(file());
    storage.RestoreFormPlacement(form);
    storage.SaveFormPlacement(form);
    const std::string after = fileContent();
    // The save adds keys for the present screen and renews the plain ones, but leaves those of the
    // other screen size alone, so returning to that screen finds its old position.
    EXPECT_NE(after.find("NormPos(1920x1080)=10,20,310,220\n"), std::string::npos) << after;
    // The designed rectangle, not the restored 30,40,330,240, since the double never moves.
    EXPECT_NE(after.find("NormPos(1280x1024)=810,440,1110,640\n"), std::string::npos) << after;
    EXPECT_NE(after.find("\nNormPos=810,440,1110,640\n"), std::string::npos) << after;
}

// The choice is made key by key: NormPos comes from its suffixed key, while MinMaxPos falls back
// to the plain one.
TEST_F(FormPasses, SameScreenSizePrefersTheSuffixedKeys) {
    writeFile("[TForm1]\nNormPos(1920x1080)=10,20,310,220\nNormPos=30,40,330,240\n"
              "MinMaxPos(1920x1080)=\nMinMaxPos=5,6,7,8\n");
    const FakeForm form = restored();
    ASSERT_TRUE(form.applied);
    EXPECT_EQ(form.applied->normalPosition, (WindowPlacement::Rect{10, 20, 310, 220}));
    EXPECT_EQ(form.applied->minPosition, (WindowPlacement::Point{5, 6}))
        << "an empty suffixed key counts as absent";
}

// Stored at 96, restored at 144: the pixel coordinates are dropped, while ShowCmd and Edit1_Text
// still apply.
TEST_F(FormPasses, ChangedPixelsPerInchRestoresStateAndDayCountOnly) {
    writeFile("[TForm1]\nShowCmd=3\nPixelsPerInch=96\nNormPos=10,20,310,220\nEdit1_Text=7\n");
    FakeForm form;
    form.ppi = 144;
    form = restored(form);
    EXPECT_FALSE(form.applied);
    EXPECT_FALSE(form.centringOff);
    EXPECT_EQ(form.states, std::vector{WindowState::Maximized});
    EXPECT_EQ(form.edit1, "7");
}

struct WordsCase {
    // Becomes part of the test's name, so it must be unique within its suite and hold only
    // letters, digits or underscores.
    const char* name;
    const char* normPos;
    bool sizeable;
    // Nothing here means that setPlacement must not be called at all.
    std::optional<WindowPlacement::Rect> applied;
};

class StoredRectangle : public testing::TestWithParam<WordsCase> {};

// The words are split at runs of blanks and commas and stand for left, top, right and bottom. A
// missing or non-numeric word takes the window's current value: "10,20" gives 10,20,1110,640.
// Hexadecimal is read with either prefix, so $A is 10 and 0x14 is 20.
TEST_P(StoredRectangle, IsReadWordByWord) {
    test::TempFolder folder;
    test::writeBytes(folder / "vycisti.INI", std::string("[TForm1]\nNormPos=") + GetParam().normPos + "\n");
    FakeForm form;
    // With a fixed border the right and bottom words are ignored: 10,20 plus 300 x 200 gives
    // 310,220. A left of 2147483647 plus 300 no longer fits a 32-bit int, and then nothing is
    // applied.
    form.sizeable = GetParam().sizeable;
    FormStorage(folder / "vycisti.INI").RestoreFormPlacement(form);
    EXPECT_EQ(form.applied ? std::optional(form.applied->normalPosition) : std::nullopt, GetParam().applied);
    // Centring is switched off exactly when a rectangle is applied. An empty or reversed one, such
    // as left 500 with right 100, leaves it on.
    EXPECT_EQ(form.centringOff, GetParam().applied.has_value());
}

// The designed window: left 810, top 440, 300 x 200.
INSTANTIATE_TEST_SUITE_P(
    Words, StoredRectangle,
    testing::Values(
        WordsCase{"Commas", "10,20,500,600", true, WindowPlacement::Rect{10, 20, 500, 600}},
        WordsCase{"RunsOfBlanksAndCommas", " 10 , 20,,500   600", true,
                  WindowPlacement::Rect{10, 20, 500, 600}},
        WordsCase{"Negative", "-1920,-5,-1000,400", true, WindowPlacement::Rect{-1920, -5, -1000, 400}},
        WordsCase{"Hexadecimal", "$A,0x14,500,600", true, WindowPlacement::Rect{10, 20, 500, 600}},
        WordsCase{"NonNumericWordTakesTheCurrentValue", "10,top,500,600", true,
                  WindowPlacement::Rect{10, 440, 500, 600}},
        WordsCase{"MissingWordsTakeTheCurrentValues", "10,20", true,
                  WindowPlacement::Rect{10, 20, 1110, 640}},
        WordsCase{"FixedBorderKeepsTheSize", "10,20,500,600", false, WindowPlacement::Rect{10, 20, 310, 220}},
        WordsCase{"FixedBorderAtTheEndOfTheRange", "2147483647,20,0,0", false, std::nullopt},
        WordsCase{"EmptyRectangleNotApplied", "500,20,500,600", true, std::nullopt},
        WordsCase{"ReversedRectangleNotApplied", "500,20,100,600", true, std::nullopt},
        WordsCase{"OnlySeparatorsIsData", " , ", true, WindowPlacement::Rect{810, 440, 1110, 640}}),
    [](const testing::TestParamInfo<WordsCase>& info) { return std::string(info.param.name); });

// Unlike NormPos, a missing or non-numeric word here is 0, not the current value. MinMaxPos alone
// is enough for a placement to be applied, and the rectangle then stays the window's own.
TEST_F(FormPasses, MinMaxWordsDefaultToZero) {
    writeFile("[TForm1]\nMinMaxPos=-1,x\n");
    const FakeForm form = restored();
    ASSERT_TRUE(form.applied);
    EXPECT_EQ(form.applied->minPosition, (WindowPlacement::Point{-1, 0}));
    EXPECT_EQ(form.applied->maxPosition, (WindowPlacement::Point{0, 0}));
    EXPECT_EQ(form.applied->normalPosition, (WindowPlacement::Rect{810, 440, 1110, 640}));
}

// The double starts with flags 0, so the 2 can only come from the file.
TEST_F(FormPasses, StoredFlagsReplaceTheCurrentOnes) {
    writeFile("[TForm1]\nFlags=2\nNormPos=10,20,310,220\n");
    const FakeForm form = restored();
    ASSERT_TRUE(form.applied);
    EXPECT_EQ(form.applied->flags, 2);
}

struct ShowCmdCase {
    const char* name;
    const char* stored; // nullptr: no key
    // Nothing for the codes that minimize: the application is minimized instead and setWindowState
    // is not called.
    std::optional<WindowState> state;
    bool applicationMinimized;
};

class StoredShowCmd : public testing::TestWithParam<ShowCmdCase> {};

TEST_P(StoredShowCmd, SetsTheWindowState) {
    test::TempFolder folder;
    std::string content = "[TForm1]\n";
    if (GetParam().stored)
        content += std::string("ShowCmd=") + GetParam().stored + "\n";
    test::writeBytes(folder / "vycisti.INI", content);
    FakeForm form;
    FormStorage(folder / "vycisti.INI").RestoreFormPlacement(form);
    // Comparing the whole list demands exactly one call, or none for a minimizing code.
    EXPECT_EQ(form.states, GetParam().state ? std::vector{*GetParam().state} : std::vector<WindowState>{});
    EXPECT_EQ(form.minimizeRequested, GetParam().applicationMinimized);
}

// 2, 6 and 7 minimize the application and 3 maximizes the window. The other codes listed, a
// missing key and a text that is no number all give Normal; 0x3 is read as 3.
INSTANTIATE_TEST_SUITE_P(Codes, StoredShowCmd,
                         testing::Values(ShowCmdCase{"Absent", nullptr, WindowState::Normal, false},
                                         ShowCmdCase{"Hidden", "0", WindowState::Normal, false},
                                         ShowCmdCase{"ShowNormal", "1", WindowState::Normal, false},
                                         ShowCmdCase{"ShowMinimized", "2", std::nullopt, true},
                                         ShowCmdCase{"ShowMaximized", "3", WindowState::Maximized, false},
                                         ShowCmdCase{"NoActivate", "4", WindowState::Normal, false},
                                         ShowCmdCase{"Show", "5", WindowState::Normal, false},
                                         ShowCmdCase{"Minimize", "6", std::nullopt, true},
                                         ShowCmdCase{"ShowMinNoActive", "7", std::nullopt, true},
                                         ShowCmdCase{"Restore", "9", WindowState::Normal, false},
                                         ShowCmdCase{"HexMaximized", "0x3", WindowState::Maximized, false},
                                         ShowCmdCase{"NotANumber", "max", WindowState::Normal, false}),
                         [](const testing::TestParamInfo<ShowCmdCase>& info) {
                             return std::string(info.param.name);
                         });

// The window's own show command is still ShowNormal, which would be stored as 1, so the 2 comes
// from the minimized application.
TEST_F(FormPasses, MinimisedApplicationSavedAsShowCmd2) {
    FormStorage storage(file());
    FakeForm form;
    storage.RestoreFormPlacement(form);
    form.appMinimized = true;
    storage.SaveFormPlacement(form);
    EXPECT_EQ(storage.ReadInteger("ShowCmd", -1), 2);
}

TEST_F(FormPasses, CloseRequestWritesVisible0AndDestructionDoesNotSaveAgain) {
    FormStorage storage(file());
    FakeForm form;
    storage.RestoreFormPlacement(form);
    form.edit1 = "30";
    storage.SaveFormPlacement(form);
    // A changed text makes a second write visible: the file would then hold 31, and Visible would
    // be 1.
    form.edit1 = "31";
    storage.SaveAtDestruction(form);
    EXPECT_EQ(storage.ReadString("Visible", ""), "0");
    EXPECT_EQ(storage.ReadString("Edit1_Text", ""), "30");
}

// Visible=1 marks a save made at destruction, where no close request had stored the values before.
TEST_F(FormPasses, DestructionWithoutACloseWritesVisible1) {
    FormStorage storage(file());
    FakeForm form;
    storage.RestoreFormPlacement(form);
    form.edit1 = "30";
    storage.SaveAtDestruction(form);
    EXPECT_EQ(storage.ReadString("Visible", ""), "1");
    EXPECT_EQ(storage.ReadString("Edit1_Text", ""), "30");
    EXPECT_TRUE(storage.saved());
    EXPECT_FALSE(storage.destroying());
}

// Both ways to save are tried without a restore, and neither may create the file or set the saved
// flag.
TEST_F(FormPasses, WindowNeverShownIsNeverSaved) {
    FormStorage storage(file());
    FakeForm form;
    storage.SaveFormPlacement(form);
    storage.SaveAtDestruction(form);
    EXPECT_FALSE(std::filesystem::exists(file()));
    EXPECT_FALSE(storage.saved());
}

// A file that is there but cannot be read is not taken for a file without values: the restore
// fails, naming it, and the window, left as designed, is never saved over the file, not even
// once the file could be written again.
TEST_F(FormPasses, UnreadableFileIsNeitherRestoredNorSavedOver) {
    // A folder in the file's place cannot be read as a file by any user, whereas root would pass
    // over missing read permission.
    std::filesystem::create_directory(file());
    FormStorage storage(file());
    FakeForm form;
    try {
        storage.RestoreFormPlacement(form);
        ADD_FAILURE() << "restored from a folder";
    } catch (const SettingsReadError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "The settings file " + file().string() + " cannot be read: it is not a regular file");
    }
    EXPECT_FALSE(form.applied);
    EXPECT_TRUE(form.states.empty());
    EXPECT_EQ(form.edit1, "21");
    // This sets a failed read apart from a skipped old version, which does count as restored and
    // may be saved.
    EXPECT_FALSE(storage.restored());

    // With a good file in place a write could succeed, so only the storage's memory of the failed
    // restore holds the saves back.
    std::filesystem::remove(file());
    const std::string stored = "[TForm1]\nEdit1_Text=90\n";
    writeFile(stored);
    form.visible = true;
    storage.SaveFormPlacement(form);
    storage.SaveAtDestruction(form);
    EXPECT_EQ(fileContent(), stored);
}

// A restore starts a new round: the earlier save no longer counts for the window as it is now.
TEST_F(FormPasses, RestoreClearsTheSavedFlag) {
    FormStorage storage(file());
    FakeForm form;
    storage.RestoreFormPlacement(form);
    storage.SaveFormPlacement(form);
    storage.RestoreFormPlacement(form);
    EXPECT_FALSE(storage.saved());
}

struct DayCountCase {
    const char* name;
    std::string typed;
};

class DayCountRoundTrip : public testing::TestWithParam<DayCountCase> {};

// Reading strips an outer pair of quotes, so a text that has such quotes itself must be written in
// a form that still yields them. An empty text has to come back empty, not as the default 21.
TEST_P(DayCountRoundTrip, ComesBackUnchanged) {
    test::TempFolder folder;
    FormStorage first(folder / "vycisti.INI");
    FakeForm form;
    first.RestoreFormPlacement(form);
    form.edit1 = GetParam().typed;
    first.SaveFormPlacement(form);

    FormStorage second(folder / "vycisti.INI");
    FakeForm next;
    second.RestoreFormPlacement(next);
    EXPECT_EQ(next.edit1, GetParam().typed);
    // Reading the count without a window must agree with what the restore put into one.
    EXPECT_EQ(storedDayCount(second), GetParam().typed);
}

INSTANTIATE_TEST_SUITE_P(Texts, DayCountRoundTrip,
                         testing::Values(DayCountCase{"Plain", "14"}, DayCountCase{"DoubleQuoted", "\"21\""},
                                         DayCountCase{"Apostrophes", "'21'"},
                                         DayCountCase{"LoneApostrophe", "'"}, DayCountCase{"Empty", ""},
                                         DayCountCase{"Czech", "tři týdny"}),
                         [](const testing::TestParamInfo<DayCountCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(FormPasses, DayCountTrimmedOnRestore) {
    // The quotes come off first and the blanks inside them are trimmed after, which leaves 14.
    writeFile("[TForm1]\nEdit1_Text=\" \t14 \"\n");
    EXPECT_EQ(restored().edit1, "14");
}

// The exception from the text field stays inside the restore: the window is still maximized, and
// the storage counts as restored, so later saves are not blocked.
TEST_F(FormPasses, DayCountErrorIgnored) {
    writeFile("[TForm1]\nShowCmd=3\nEdit1_Text=14\n");
    FormStorage storage(file());
    FakeForm form;
    form.edit1Refuses = true;
    storage.RestoreFormPlacement(form);
    EXPECT_EQ(form.edit1, "21");
    EXPECT_EQ(form.states, std::vector{WindowState::Maximized});
    EXPECT_TRUE(storage.restored());
}

TEST_F(FormPasses, RefusedSaveChangesNothingAndIsTriedAgainAtDestruction) {
    const std::string before = "[MySql]\nIP=x\n[TForm1]\nEdit1_Text=14\n";
    writeFile(before);
    // Read-only: mode 0444, on Windows the read-only attribute.
    std::filesystem::permissions(file(), std::filesystem::perms::owner_read |
                                             std::filesystem::perms::group_read |
                                             std::filesystem::perms::others_read);
    FormStorage storage(file());
    FakeForm form;
    storage.RestoreFormPlacement(form);
    form.edit1 = "30";

    const std::string message = "Unable to write to " + pathText(file());
    // The close request comes first, then the destruction. The second call throws only because the
    // refused first one did not count as saved; otherwise it would return quietly and reach the
    // failure below.
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            if (attempt == 0)
                storage.SaveFormPlacement(form);
            else
                storage.SaveAtDestruction(form);
            ADD_FAILURE() << "attempt " << attempt << " wrote";
        } catch (const ProfileWriteError& e) {
            EXPECT_EQ(e.what(), message);
        }
        // A refused save has to leave the storage as it was: not saved, no longer destroying, and
        // the file without a partial write.
        EXPECT_FALSE(storage.saved());
        EXPECT_FALSE(storage.destroying());
        EXPECT_EQ(fileContent(), before);
    }
}

struct StoredDayCountCase {
    const char* name;
    std::optional<std::string> content; // nothing: no file
    std::string expected;
};

class StoredDayCount : public testing::TestWithParam<StoredDayCountCase> {};

// No window and no restore are involved: storedDayCount applies the same version check, quote
// removal and trimming by itself.
TEST_P(StoredDayCount, IsWhatTheRestoreWouldShow) {
    test::TempFolder folder;
    if (GetParam().content)
        test::writeBytes(folder / "vycisti.INI", *GetParam().content);
    EXPECT_EQ(storedDayCount(FormStorage(folder / "vycisti.INI")), GetParam().expected);
}

// A key with an empty value gives an empty text; only a missing key, section or file gives 21. Of
// the versions, -1 is rejected while 3 is accepted, so a higher one does not stop the reading.
INSTANTIATE_TEST_SUITE_P(
    Files, StoredDayCount,
    testing::Values(StoredDayCountCase{"NoFile", std::nullopt, "21"},
                    StoredDayCountCase{"NoKey", "[TForm1]\nFormVersion=0\n", "21"},
                    StoredDayCountCase{"Stored", "[TForm1]\nEdit1_Text=30\n", "30"},
                    StoredDayCountCase{"Trimmed", "[TForm1]\nEdit1_Text=' 30\t'\n", "30"},
                    StoredDayCountCase{"Empty", "[TForm1]\nEdit1_Text=\n", ""},
                    StoredDayCountCase{"OtherSectionIgnored", "[MySql]\nEdit1_Text=5\n", "21"},
                    StoredDayCountCase{"LowerFormVersion", "[TForm1]\nFormVersion=-1\nEdit1_Text=30\n", "21"},
                    StoredDayCountCase{"HigherFormVersion", "[TForm1]\nFormVersion=3\nEdit1_Text=30\n",
                                       "30"}),
    [](const testing::TestParamInfo<StoredDayCountCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace vycisti
