// The window section of the settings file through the program's life: restored when the
// window is first shown, saved when it is closed or, failing that, destroyed.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>

#include "app/qt/application.h"
#include "cleanup/errortext.h"
#include "tests/support/mariadbserver.h"
#include "tests/ui/uitestsupport.h"
#include "ui/tform1.h"

namespace vycisti {
namespace {

using test::child;
using test::MessageBoxRecorder;

// Binary mode keeps \r\n as it stands in the file, so the tests can compare line ends too. A file
// that cannot be opened reads as an empty string.
std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The keys of a section's lines, in the order of the file.
std::vector<std::string> keysOf(const std::string& content, const std::string& section) {
    std::vector<std::string> keys;
    std::istringstream lines(content);
    std::string line;
    bool inside = false;
    while (std::getline(lines, line)) {
        // Every line starting with [ decides anew whether the wanted section is open, so keys of
        // other sections are left out. The header must match to the last character: in a file with
        // \r\n line ends the \r stays on the line and no section would match.
        if (line.starts_with('['))
            inside = line == "[" + section + "]";
        else if (inside && line.find('=') != std::string::npos)
            keys.push_back(line.substr(0, line.find('=')));
    }
    return keys;
}

QString screenSuffix() {
    // The key suffix is made of the whole screen, not the area left free by panels that
    // centredPosition uses: a 1920 by 1080 screen gives (1920x1080).
    const QSize size = QGuiApplication::primaryScreen()->geometry().size();
    return QStringLiteral("(%1x%2)").arg(size.width()).arg(size.height());
}

// Where the window, frame included, stands when centred.
QPoint centredPosition(const QWidget& window) {
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    return QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, window.frameGeometry().size(), area)
        .topLeft();
}

// A value of the window section as the program reads it back.
std::string stored(const std::filesystem::path& ini, const char* key) {
    // The fallback text tells a missing key from one stored with another value, and shows up
    // readably in a failed comparison.
    return FormStorage(ini).ReadString(key, "(absent)");
}

class WindowSection : public testing::Test {
protected:
    std::filesystem::path ini() const { return m_folder.path() / "vycisti.INI"; }
    // The temporary stream is closed at the end of the statement, so the content is on disk before
    // a following life() starts. Anything already in the file is replaced.
    void writeIni(const std::string& content) const { std::ofstream(ini(), std::ios::binary) << content; }

    // One interactive life of the program: checks and changes at the first turn of the event
    // loop, then the operator closes the window.
    int life(std::function<void(TForm1&)> atFirstTurn, int msec = 0) {
        // Has to exist before runApplication, which returns only when the program's life is over.
        test::AtFirstTurn operatorCloses(std::move(atFirstTurn), msec);
        WindowStart start;
        start.settingsFile = ini();
        const int status = runApplication(start);
        // Without this check a run that ended early would skip the expectations inside the
        // callback and still pass.
        EXPECT_TRUE(operatorCloses.ran);
        return status;
    }

    // The test framework builds a new fixture for each test, so each starts with a folder of its
    // own, while several lives within one test share the settings file.
    test::TestFolder m_folder;
};

TEST_F(WindowSection, WithoutAFileTheWindowIsCentredAndCloseWritesTheSectionAlone) {
    // Kept outside the callback because the form no longer exists once life() returns, when the
    // saved numbers are compared.
    QRect outer;
    EXPECT_EQ(life([&](TForm1& form) {
                  EXPECT_EQ(child<QLineEdit>(form, "Edit1")->text(), "21");
                  EXPECT_EQ(form.frameGeometry().topLeft(), centredPosition(form));
                  outer = form.frameGeometry();
              }),
              0);

    const std::string content = readFile(ini());
    const std::string suffix = screenSuffix().toStdString();
    // Both the set of keys and their order are fixed here: each position is written first under
    // the key for this screen size, then under the plain one.
    EXPECT_EQ(
        keysOf(content, "TForm1"),
        (std::vector<std::string>{"FormVersion", "Flags", "ShowCmd", "PixelsPerInch", "MinMaxPos" + suffix,
                                  "MinMaxPos", "NormPos" + suffix, "NormPos", "Visible", "Edit1_Text"}));
    EXPECT_TRUE(content.starts_with("[TForm1]\nFormVersion=0\nFlags=0\nShowCmd=1\nPixelsPerInch=96\n"))
        << content;
    // Right and bottom are stored as left plus width and top plus height. QRect::right() and
    // bottom() are one less, so they cannot be used: a frame at 100 that is 376 wide ends at 476,
    // not 475.
    EXPECT_NE(content.find(QStringLiteral("\nNormPos=%1,%2,%3,%4\nVisible=0\nEdit1_Text=21\n")
                               .arg(outer.left())
                               .arg(outer.top())
                               .arg(outer.left() + outer.width())
                               .arg(outer.top() + outer.height())
                               .toStdString()),
              std::string::npos)
        << content;
    EXPECT_NE(content.find("MinMaxPos=-1,-1,-1,-1\n"), std::string::npos) << content;
}

TEST_F(WindowSection, PlacementAndDayCountComeBackOnTheNextStart) {
    QSize outer;
    life([&](TForm1& form) {
        // QWidget::move places the frame's corner, the same point that NormPos stores and
        // frameGeometry() reports.
        form.move(120, 90);
        child<QLineEdit>(form, "Edit1")->setText(" 7\t");
        outer = form.frameGeometry().size();
    });
    EXPECT_EQ(stored(ini(), "NormPos"),
              QStringLiteral("120,90,%1,%2").arg(120 + outer.width()).arg(90 + outer.height()).toStdString());
    // The blank and the tab around the 7 are gone in the file, so the next start shows the bare
    // number.
    EXPECT_EQ(stored(ini(), "Edit1_Text"), "7");

    life([](TForm1& form) {
        EXPECT_EQ(form.frameGeometry().topLeft(), QPoint(120, 90));
        EXPECT_EQ(form.size(), QSize(376, 112)) << "a fixed window keeps its size";
        EXPECT_EQ(child<QLineEdit>(form, "Edit1")->text(), "7");
    });
}

TEST_F(WindowSection, HandWrittenPartsSurviveEverySave) {
    const std::string handWritten = "; kasa 2, bar\r\n"
                                    "[MySql]\r\n"
                                    "IP=10.0.0.5\r\n"
                                    "; the shop's own login\r\n"
                                    "User=kasa\r\n"
                                    "\r\n"
                                    "[TForm1]\r\n"
                                    "Edit1_Text=14\r\n"
                                    "Poznamka=keep me\r\n"
                                    "\r\n"
                                    "[Other]\r\n"
                                    "x=1\r\n";
    writeIni(handWritten);
    // The second round saves over a section that already holds all the keys, so a save that
    // appended them again or moved lines would show in the checks below.
    for (int i = 0; i < 2; ++i)
        life([](TForm1& form) { EXPECT_EQ(child<QLineEdit>(form, "Edit1")->text(), "14"); });

    const std::string content = readFile(ini());
    // Edit1_Text was there already and keeps its place; the keys the program adds come after the
    // last line the section had, here the unknown Poznamka.
    EXPECT_TRUE(content.starts_with("; kasa 2, bar\r\n[MySql]\r\nIP=10.0.0.5\r\n; the shop's own login\r\n"
                                    "User=kasa\r\n\r\n[TForm1]\r\nEdit1_Text=14\r\nPoznamka=keep me\r\n"))
        << content;
    // The added keys go before the blank line that separates the sections and take over the file's
    // \r\n. Visible is the last of them because Edit1_Text was not added anew, unlike in a fresh
    // file.
    EXPECT_TRUE(content.ends_with("Visible=0\r\n\r\n[Other]\r\nx=1\r\n")) << content;
}

TEST_F(WindowSection, AnotherScreenSizeFallsBackToThePlainKeys) {
    // Relies on the test screen not being 640x400, or the first key would apply. The rectangles
    // are left, top, right, bottom: 60 + 376 = 436 and 70 + 112 = 182.
    writeIni("[TForm1]\nNormPos(640x400)=5,5,381,117\nNormPos=60,70,436,182\nPixelsPerInch=96\n");
    life([](TForm1& form) { EXPECT_EQ(form.frameGeometry().topLeft(), QPoint(60, 70)); });

    EXPECT_EQ(stored(ini(), "NormPos(640x400)"), "5,5,381,117") << "the old size's keys stay";
    const std::string saved = stored(ini(), ("NormPos" + screenSuffix()).toStdString().c_str());
    // Only the corner is compared, since right and bottom are saved from the actual frame.
    EXPECT_TRUE(saved.starts_with("60,70,")) << saved;
    EXPECT_EQ(stored(ini(), "NormPos"), saved);
}

TEST_F(WindowSection, AnotherPixelDensityLeavesThePositionButRestoresStateAndDayCount) {
    // The saved 144 differs from the 96 the program writes in this environment, which rules out
    // the stored position but not the other two values.
    writeIni("[TForm1]\nPixelsPerInch=144\nNormPos=60,70,436,182\nShowCmd=3\nEdit1_Text=9\n");
    life([](TForm1& form) {
        EXPECT_EQ(form.frameGeometry().topLeft(), centredPosition(form));
        EXPECT_TRUE(form.windowState() & Qt::WindowMaximized);
        EXPECT_EQ(child<QLineEdit>(form, "Edit1")->text(), "9");
    });
}

TEST_F(WindowSection, OlderSectionVersionIsNotRestored) {
    // The program writes version 0, so -1 counts as older and none of the three values after it
    // may be used. The other tests leave FormVersion out and are still restored.
    writeIni("[TForm1]\nFormVersion=-1\nNormPos=60,70,436,182\nShowCmd=3\nEdit1_Text=9\n");
    life([](TForm1& form) {
        EXPECT_EQ(form.frameGeometry().topLeft(), centredPosition(form));
        EXPECT_FALSE(form.windowState() & Qt::WindowMaximized);
        EXPECT_EQ(child<QLineEdit>(form, "Edit1")->text(), "21");
    });
    // Closing stamps the section with the current version, although nothing was restored from it.
    EXPECT_NE(readFile(ini()).find("FormVersion=0\n"), std::string::npos);
}

// The stored text is a whole line with its newline, as it is put straight behind the section
// header. The name becomes part of the test's name, where only letters, digits and underscores may
// stand.
struct ShowCmdRow {
    const char* name;
    const char* stored;
    Qt::WindowStates expected;
};

class StoredShowCmd : public WindowSection, public testing::WithParamInterface<ShowCmdRow> {};

TEST_P(StoredShowCmd, IsAskedOfTheWindowSystem) {
    writeIni(std::string("[TForm1]\n") + GetParam().stored);
    // The application is minimised by a command posted before the event loop started, so the
    // window is looked at once the loop has handled what was posted.
    life(
        [](TForm1& form) {
            // The mask drops other state bits, such as the one for an active window, that have no
            // part in ShowCmd.
            EXPECT_EQ(form.windowState() & (Qt::WindowMinimized | Qt::WindowMaximized), GetParam().expected);
        },
        1);
}

INSTANTIATE_TEST_SUITE_P(States, StoredShowCmd,
                         testing::Values(ShowCmdRow{"Maximized", "ShowCmd=3\n", Qt::WindowMaximized},
                                         ShowCmdRow{"Minimized", "ShowCmd=2\n", Qt::WindowMinimized},
                                         ShowCmdRow{"Normal", "ShowCmd=1\n", Qt::WindowNoState},
                                         ShowCmdRow{"Zero", "ShowCmd=0\n", Qt::WindowNoState},
                                         ShowCmdRow{"Absent", "", Qt::WindowNoState}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(WindowSection, QuotedDayCountReadsBackUnchanged) {
    for (const QString& text : {QStringLiteral("\"5\""), QStringLiteral("'5'"), QStringLiteral("\"")}) {
        life([&](TForm1& form) { child<QLineEdit>(form, "Edit1")->setText(text); });
        // This second life reads the text back and, on closing, saves it once more, so the check
        // after the loop sees a value that has gone through two saves.
        life([&](TForm1& form) { EXPECT_EQ(child<QLineEdit>(form, "Edit1")->text(), text); });
    }
    // The last text of the loop is a single quote mark. It is stored within a pair of quotes,
    // hence three in a row; taking the outer pair off on reading leaves the one.
    EXPECT_NE(readFile(ini()).find("\nEdit1_Text=\"\"\"\n"), std::string::npos) << readFile(ini());
}

TEST_F(WindowSection, ReadOnlyFileIsReportedOnCloseAndAgainAtTheEndAndStaysAsItWas) {
    const std::string before = "[MySql]\nUser=kasa\n[TForm1]\nEdit1_Text=3\n";
    writeIni(before);
    ::chmod(ini().c_str(), 0444);
    // Must be in place before the program runs, to catch the boxes of its whole life. The missing
    // write permission has no effect for root, so the test needs an ordinary user.
    MessageBoxRecorder boxes;

    // A failed save does not change the exit status.
    EXPECT_EQ(life([](TForm1& form) { child<QLineEdit>(form, "Edit1")->setText("8"); }), 0);

    // One box comes from the save on close, the other from the renewed attempt when the window is
    // destroyed.
    ASSERT_EQ(boxes.boxes.size(), 2u);
    for (const auto& box : boxes.boxes) {
        EXPECT_EQ(box.text.toStdString(), "Unable to write to " + ini().string() + ".");
        EXPECT_EQ(box.caption.toStdString(), applicationTitle());
        EXPECT_EQ(box.icon, QMessageBox::Critical);
    }
    EXPECT_EQ(readFile(ini()), before);
}

// Batch runs against a real server: they end without a close request, so the section is
// saved when the window is destroyed.
class BatchWindowSection : public WindowSection {
protected:
    void SetUp() override {
        auto& server = test::MariaDbServer::instance();
        // Ends in a newline so that a test can append its [TForm1] section directly.
        m_mySql = "[MySql]\nIP=" + server.host() + "\nPort=" + std::to_string(server.port()) +
                  "\nUser=" + server.user() + "\nPassword=" + server.password() +
                  "\nDatabase=" + server.createSalesDatabase() + "\n";
    }
    // No first-turn callback is needed here, as a batch run ends by itself.
    int batchLife() const {
        WindowStart start;
        start.batch = true;
        start.settingsFile = ini();
        return runApplication(start);
    }
    std::string m_mySql;
};

TEST_F(BatchWindowSection, EndOfABatchRunWritesVisible1WithTheDayCountItUsed) {
    writeIni(m_mySql + "[TForm1]\nEdit1_Text= 30 \n");
    EXPECT_EQ(batchLife(), 0);
    const std::string content = readFile(ini());
    EXPECT_TRUE(content.starts_with(m_mySql)) << content;
    // The window was destroyed without being closed first; after an operator's close the same key
    // holds 0.
    EXPECT_EQ(stored(ini(), "Visible"), "1") << content;
    EXPECT_EQ(stored(ini(), "Edit1_Text"), "30") << content;
}

TEST_F(BatchWindowSection, ReadOnlyFileIsReportedOnceAtTheEnd) {
    const std::string before = m_mySql + "[TForm1]\nEdit1_Text=30\n";
    writeIni(before);
    ::chmod(ini().c_str(), 0444);
    MessageBoxRecorder boxes;
    EXPECT_EQ(batchLife(), 0);
    // With no close request there is only the save at destruction, so one box instead of two. The
    // assertion also guards the index on the next line.
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text.toStdString(), "Unable to write to " + ini().string() + ".");
    EXPECT_EQ(readFile(ini()), before);
}

} // namespace
} // namespace vycisti
