// The session strip on a real window: which events share a picture, which are pictured at
// once, and that a picture is the window as it was rendered then.

#include "examples/host/SessionStrip.h"

#include "../screens/QtTestSupport.h"

#include <QQuickItem>
#include <QQuickView>

#include <gtest/gtest.h>

namespace kestrovan::host {
namespace {

class SessionStripTest : public ::testing::Test {
protected:
    SessionStripTest() {
        view.setColor(Qt::red);
        view.resize(120, 200);
        view.show();
        EXPECT_TRUE(test::waitFor([&] { return view.isExposed(); }));
    }

    QColor middleOf(int picture) const {
        const QImage& image = strip.pictures().at(static_cast<std::size_t>(picture)).image;
        return image.pixelColor(image.width() / 2, image.height() / 2);
    }

    QQuickView view;
    // No settle timer fires in these tests: they never wait, and pictures are taken by flush().
    SessionStrip strip{view, SessionStrip::Options{.settleMs = 60000, .maxPictures = 3}};
};

TEST_F(SessionStripTest, EventsBeforeTheScreenSettlesShareOnePicture) {
    strip.note("phase", "position");
    strip.note("title", "Move closer");
    strip.note("hint", "Keep still", false);
    EXPECT_TRUE(strip.pictures().empty());
    strip.flush();
    ASSERT_EQ(strip.pictures().size(), 1u);
    EXPECT_TRUE(strip.pictures()[0].caption.contains("Move closer"));
    ASSERT_EQ(strip.entries().size(), 3u);
    EXPECT_EQ(strip.entries()[0].picture, 0);
    EXPECT_EQ(strip.entries()[1].picture, 0);
    EXPECT_FALSE(strip.entries()[2].picture);  // logged only
    strip.flush();  // nothing pending: no second picture
    EXPECT_EQ(strip.pictures().size(), 1u);
}

TEST_F(SessionStripTest, AnActionIsPicturedAtOnceOnTheWindowAsItIs) {
    strip.noteAction("tap", "Continue");
    view.setColor(Qt::blue);
    strip.noteAction("tap", "Try again");
    ASSERT_EQ(strip.pictures().size(), 2u);
    EXPECT_EQ(middleOf(0), QColor(Qt::red));
    EXPECT_EQ(middleOf(1), QColor(Qt::blue));
    EXPECT_EQ(strip.pictures()[1].image.size(), view.size() * view.devicePixelRatio());
}

TEST_F(SessionStripTest, PicturesStopAtTheLimitAndTheLogGoesOn) {
    for (int i = 0; i < 5; ++i) strip.noteAction("tap", "button " + std::to_string(i));
    EXPECT_EQ(strip.pictures().size(), 3u);
    const Value log = strip.log();
    ASSERT_EQ(log["events"].size(), 5u);
    EXPECT_EQ(log["pictures"].size(), 3u);
    EXPECT_EQ(log["events"][2]["picture"], 2);
    EXPECT_FALSE(log["events"][3].contains("picture"));
    EXPECT_EQ(log["events"][4]["text"], "button 4");
    EXPECT_LE(log["events"][0]["t"].get<double>(), log["events"][4]["t"].get<double>());
}

}  // namespace
}  // namespace kestrovan::host
