// The real message boxes behind the seam, opened on the offscreen platform and answered
// from inside their own wait.

#include <gtest/gtest.h>

#include <functional>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <QWindow>

#include "ui/messagebox.h"
#include "ui/tform1.h"

namespace vycisti {
namespace {

struct BoxRow {
    const char* name;
    std::function<void()> show;
    QMessageBox::Icon icon;
    QMessageBox::StandardButton button;
    bool blocksOtherWindows;
};

void PrintTo(const BoxRow& row, std::ostream* out) {
    *out << row.name;
}

QMessageBox* openBox() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible())
            return box;
    return nullptr;
}

class RealBox : public testing::TestWithParam<BoxRow> {};

TEST_P(RealBox, WaitsForItsOneButton) {
    const BoxRow& row = GetParam();
    TForm1 form;
    form.show();
    bool answered = false;
    QTimer::singleShot(0, &form, [&] {
        QMessageBox* box = openBox();
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->icon(), row.icon);
        EXPECT_EQ(box->standardButtons(), QMessageBox::StandardButtons(row.button));
        // A modal box keeps the main window from taking input while it is open.
        EXPECT_EQ(QApplication::activeModalWidget() == box, row.blocksOtherWindows);
        answered = true;
        box->button(row.button)->click();
    });

    row.show();

    EXPECT_TRUE(answered) << "the box did not wait for its button";
    EXPECT_EQ(openBox(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Boxes, RealBox,
    testing::Values(BoxRow{"Completion", [] { ShowInfoMessage("Hotovo - uvolněno", "Údržba kasa"); },
                           QMessageBox::Information, QMessageBox::Ok, false},
                    BoxRow{"ErrorDisplay", [] { showErrorBox("SQL Error: gone.", "Vycisti"); },
                           QMessageBox::Critical, QMessageBox::Ok, true},
                    BoxRow{"StyleNotFound", [] { showStyleNotFoundBox("Auric"); }, QMessageBox::Critical,
                           QMessageBox::Close, true},
                    BoxRow{"LastChance",
                           [] { showApplicationErrorBox("Exception E in module m at 0.\nx.\n"); },
                           QMessageBox::Critical, QMessageBox::Ok, true}),
    [](const testing::TestParamInfo<BoxRow>& info) { return std::string(info.param.name); });

// While the main window is shown, a box stays above it (transient for it); before, it stands
// on its own.  Either way it is wide enough for its whole caption.
TEST(RealBoxOwner, IsTheMainWindowOnceShownAndTheCaptionFits) {
    const QString caption = QString::fromUtf8("Údržba kasa, a caption far longer than the text");
    for (const bool shown : {false, true}) {
        TForm1 form;
        if (shown)
            form.show();
        bool answered = false;
        QTimer::singleShot(0, &form, [&] {
            QMessageBox* box = openBox();
            ASSERT_NE(box, nullptr);
            EXPECT_EQ(box->parentWidget(), shown ? &form : nullptr);
            EXPECT_EQ(box->windowHandle()->transientParent(), shown ? form.windowHandle() : nullptr);
            EXPECT_GE(box->width(), captionWidth(caption, box->font()));
            answered = true;
            box->button(QMessageBox::Ok)->click();
        });
        ShowInfoMessage("OK", caption);
        EXPECT_TRUE(answered) << (shown ? "shown" : "hidden");
    }
}

} // namespace
} // namespace vycisti
