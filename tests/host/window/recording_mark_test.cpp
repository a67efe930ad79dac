#include "host/window/recording_mark.h"

#include <gtest/gtest.h>

namespace retrace::host {
namespace {

// The mark lies inside the picture's top right corner, round, and grows with the picture, in a
// window and on a full screen with bars beside the picture.
TEST(RecordingMark, SitsInThePicturesTopRightCornerAtItsScale) {
    for (const PictureRect picture :
         {PictureRect{0, 0, 960, 720}, PictureRect{66, 0, 667, 500},
          PictureRect{240, 0, 1440, 1080}, PictureRect{0, 0, 320, 240}}) {
        const auto mark = RecordingMark(picture);
        ASSERT_FALSE(mark.empty());
        const MarkRows rows = RowsOf(mark);
        int left = picture.x + picture.w, right = 0;
        for (const MarkSpan& s : mark) {
            left = std::min(left, s.x);
            right = std::max(right, s.x + s.w);
        }
        const int width = right - left, height = rows.last - rows.first;
        SCOPED_TRACE(picture.w);
        EXPECT_EQ(width, height);
        EXPECT_GE(height, picture.h / 40);
        EXPECT_LE(height, picture.h / 15);
        EXPECT_GE(left, picture.x + picture.w * 3 / 4);
        EXPECT_LT(right, picture.x + picture.w);
        EXPECT_GT(rows.first, picture.y);
        EXPECT_LT(rows.last, picture.y + picture.h / 4);
    }
    EXPECT_TRUE(RecordingMark(PictureRect{}).empty());
}

}  // namespace
}  // namespace retrace::host
