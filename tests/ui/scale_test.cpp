// The window on a screen of 144 dpi: this binary runs with a scale factor of 1.5.

#include <gtest/gtest.h>

#include <QPixmap>
#include <QPushButton>
#include <QTest>
#include <QWindow>

#include "tests/ui/uitestsupport.h"
#include "ui/tform1.h"

namespace vycisti {
namespace {

TEST(ScaledForm, ClientAreaIs564By168DevicePixels) {
    TForm1 form;
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    ASSERT_DOUBLE_EQ(form.windowHandle()->devicePixelRatio(), 1.5);

    const QPixmap client = form.grab();
    EXPECT_EQ(client.size(), QSize(564, 168));
    // Every control grows by the same factor, to the nearest pixel.
    for (const char* name : {"Label1", "Label4", "Edit1", "Button1"}) {
        QWidget* control = test::child(form, name);
        const QSize scaled = control->grab().size();
        EXPECT_NEAR(scaled.width(), control->width() * 1.5, 0.5) << name;
        EXPECT_NEAR(scaled.height(), control->height() * 1.5, 0.5) << name;
    }
}

} // namespace
} // namespace vycisti
