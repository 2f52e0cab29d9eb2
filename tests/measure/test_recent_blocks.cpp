#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "measure/RecentBlocks.h"
#include "platform/streams.h"

namespace kolebnik {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Keep 1 s at 100 bytes a second; blocks of 30 bytes on each side, each filled with its own
// number (the right one's 100 higher).
class RecentBlocksTest : public ::testing::Test {
  protected:
    void Append(std::uint8_t number, bool withRight = true, std::int64_t bytesPerSecond = 100) {
        const Bytes left(30, number);
        const Bytes right(30, static_cast<std::uint8_t>(number + 100));
        recent_.Append(left_, withRight ? &right_ : nullptr, left, right, bytesPerSecond);
    }

    // The last `count` bytes of the blocks numbered first, first + 1, ...
    static Bytes Tail(int first, int last, std::size_t count, int offset = 0) {
        Bytes all;
        for (int n = first; n <= last; ++n) {
            all.insert(all.end(), 30, static_cast<std::uint8_t>(n + offset));
        }
        return Bytes(all.end() - static_cast<std::ptrdiff_t>(count), all.end());
    }

    TRecentBlocks recent_{1};
    platform::TRingStream left_;
    platform::TRingStream right_;
};

TEST_F(RecentBlocksTest, KeepsTheMostRecentSecondOfBothChannels) {
    struct Case {
        int blocks;  // appended in all
        std::size_t kept;
    };
    const Case cases[] = {{1, 30}, {3, 90}, {4, 100}, {5, 100}, {40, 100}};
    int appended = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.blocks);
        for (; appended < c.blocks; ++appended) {
            Append(static_cast<std::uint8_t>(appended));
        }
        EXPECT_EQ(left_.Data(), Tail(0, c.blocks - 1, c.kept));
        EXPECT_EQ(right_.Data(), Tail(0, c.blocks - 1, c.kept, 100));
        EXPECT_EQ(left_.Capacity(), 100) << "sized once";
    }
}

TEST_F(RecentBlocksTest, WorksWithoutARightStream) {
    for (std::uint8_t n = 0; n < 5; ++n) {
        Append(n, false);
    }
    EXPECT_EQ(left_.Data(), Tail(0, 4, 100));
    EXPECT_TRUE(right_.Data().empty());
}

// Sound of another rate cannot be joined to what is kept; nor can the latest block that
// play-through left in streams sized for it alone.
TEST_F(RecentBlocksTest, StreamsSizedForAnotherRateStartAfresh) {
    for (std::uint8_t n = 0; n < 3; ++n) {
        Append(n);
    }
    Append(3, true, 50);
    EXPECT_EQ(left_.Data(), Tail(3, 3, 30));
    EXPECT_EQ(left_.Capacity(), 50);
    Append(4, true, 50);
    EXPECT_EQ(left_.Data(), Tail(3, 4, 50));
    EXPECT_EQ(right_.Data(), Tail(3, 4, 50, 100));

    left_.SetCapacity(30);
    left_.WriteBuffer(Bytes(30, 9).data(), 30);
    Append(5, true, 50);
    EXPECT_EQ(left_.Data(), Tail(5, 5, 30));
}

}  // namespace
}  // namespace kolebnik
