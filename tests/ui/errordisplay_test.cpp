// The error display and the last-chance box.

#include <gtest/gtest.h>

#include <exception>
#include <optional>
#include <stdexcept>
#include <string>

#include <QCoreApplication>

#include "app/qt/lastchance.h"
#include "cleanup/errortext.h"
#include "db/databaseerror.h"
#include "tests/ui/uitestsupport.h"
#include "ui/errordisplay.h"

namespace vycisti {
namespace {

using test::MessageBoxRecorder;

// The outer error has to be thrown while the inner one is being handled, since throw_with_nested
// attaches the exception current at that moment. The result keeps both alive for the rows below,
// which are built before any test runs.
std::exception_ptr nested(const std::string& outer, const std::string& inner) {
    try {
        try {
            throw std::runtime_error(inner);
        } catch (...) {
            std::throw_with_nested(std::runtime_error(outer));
        }
    } catch (...) {
        return std::current_exception();
    }
}

struct DisplayRow {
    const char* name;
    std::exception_ptr error;
    std::optional<std::string> shown; // nothing: no box
};

void PrintTo(const DisplayRow& row, std::ostream* out) {
    *out << row.name;
}

class ErrorDisplay : public testing::TestWithParam<DisplayRow> {};

TEST_P(ErrorDisplay, ShowsTheMessageInAStopBoxCaptionedWithTheTitle) {
    const DisplayRow& row = GetParam();
    MessageBoxRecorder boxes;

    HandleException(row.error);

    // An error without a text to show must leave no box at all, so there is nothing further to
    // compare.
    if (!row.shown) {
        EXPECT_TRUE(boxes.boxes.empty());
        return;
    }
    // ASSERT, not EXPECT: the next line takes the first box, which must exist.
    ASSERT_EQ(boxes.boxes.size(), 1u);
    const MessageBoxRequest& box = boxes.boxes[0];
    EXPECT_EQ(box.text.toStdString(), *row.shown);
    EXPECT_EQ(box.caption.toStdString(), applicationTitle());
    EXPECT_EQ(box.icon, QMessageBox::Critical);
    EXPECT_EQ(box.button, QMessageBox::Ok);
    EXPECT_EQ(box.modality, Qt::ApplicationModal);
}

// A period is added only where the text does not end in one: "vycisti.INI" gets it despite the
// period inside, "SQL Query is empty." does not. Of nested errors the inner text is shown alone,
// unless it is empty; then the outer one is.
INSTANTIATE_TEST_SUITE_P(
    Messages, ErrorDisplay,
    testing::Values(DisplayRow{"EndsInLetter",
                               std::make_exception_ptr(DatabaseError("Cannot connect to SQL server")),
                               "Cannot connect to SQL server."},
                    DisplayRow{"EndsInPeriod",
                               std::make_exception_ptr(std::runtime_error("SQL Query is empty.")),
                               "SQL Query is empty."},
                    DisplayRow{"Nested", nested("Unable to save", "Unable to write to /srv/kasa/vycisti.INI"),
                               "Unable to write to /srv/kasa/vycisti.INI."},
                    DisplayRow{"NestedWithEmptyInner", nested("Unable to save", ""), "Unable to save."},
                    DisplayRow{"SilentAbort", std::make_exception_ptr(SilentAbort()), std::nullopt}),
    [](const testing::TestParamInfo<DisplayRow>& info) { return std::string(info.param.name); });

TEST(ErrorDisplayCaption, IsTheTitleTheApplicationHolds) {
    MessageBoxRecorder boxes;
    // The name belongs to the whole process and other tests compare captions with the title, so it
    // is kept here and put back before an ASSERT can leave the test.
    const QString title = QCoreApplication::applicationName();
    QCoreApplication::setApplicationName("Vycisti");
    ShowException("Hotovo");
    QCoreApplication::setApplicationName(title);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].caption, "Vycisti");
    // The text comes through as given, with no period added, unlike an error passed to
    // HandleException.
    EXPECT_EQ(boxes.boxes[0].text, "Hotovo");
}

TEST(LastChance, ShowsApplicationErrorWithTheErrorsClassAndThisModule) {
    MessageBoxRecorder boxes;
    // The text names the class with its namespace and ends the message with a period and a line
    // break. The module is the running test program, so its name is worked out rather than written
    // down, while the address is expected as sixteen zeros.
    showLastChance(std::make_exception_ptr(DatabaseError("SQL Error: gone away")));
    ASSERT_EQ(boxes.boxes.size(), 1u);
    const MessageBoxRequest& box = boxes.boxes[0];
    EXPECT_EQ(box.caption, "Application Error");
    EXPECT_EQ(box.icon, QMessageBox::Critical);
    EXPECT_EQ(box.button, QMessageBox::Ok);
    EXPECT_EQ(
        box.text.toStdString(),
        "Exception vycisti::DatabaseError in module " +
            std::filesystem::path(QCoreApplication::applicationFilePath().toStdString()).filename().string() +
            " at 0000000000000000.\nSQL Error: gone away.\n");
}

} // namespace
} // namespace vycisti
