#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "measure/RecentBlocks.h"
#include "platform/streams.h"

namespace kolebnik {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Keep 1 s plus 0.5 s of slack at 100 bytes a second; blocks of 30 bytes (20 on the right),
// each filled with its own number.
class RecentBlocksTest : public ::testing::Test {
  protected:
    void Append(std::uint8_t number, bool withRight = true) {
        const Bytes left(30, number);
        const Bytes right(20, static_cast<std::uint8_t>(number + 100));
        recent_.Append(left_, withRight ? &right_ : nullptr, left, right, 100);
    }

    static Bytes Blocks(std::initializer_list<int> numbers, std::size_t size, int offset = 0) {
        Bytes all;
        for (int n : numbers) {
            all.insert(all.end(), size, static_cast<std::uint8_t>(n + offset));
        }
        return all;
    }

    TRecentBlocks recent_{1.0, 0.5};
    platform::TMemoryStream left_;
    platform::TMemoryStream right_;
};

TEST_F(RecentBlocksTest, AppendsBothChannelsUntilTheSlackIsUsedUp) {
    for (std::uint8_t n = 0; n < 5; ++n) {
        Append(n);
    }
    EXPECT_EQ(left_.Data(), Blocks({0, 1, 2, 3, 4}, 30)) << "150 bytes: exactly at the limit";
    EXPECT_EQ(right_.Data(), Blocks({0, 1, 2, 3, 4}, 20, 100));
}

TEST_F(RecentBlocksTest, DropsTheOldestWholeBlocksKeepingAtLeastTheRetention) {
    for (std::uint8_t n = 0; n < 6; ++n) {
        Append(n);
    }
    // 180 bytes: blocks 0 and 1 go, 120 bytes (at least 100) stay.
    EXPECT_EQ(left_.Data(), Blocks({2, 3, 4, 5}, 30));
    EXPECT_EQ(right_.Data(), Blocks({2, 3, 4, 5}, 20, 100));
    EXPECT_EQ(left_.Position(), left_.Size());
    for (std::uint8_t n = 6; n < 9; ++n) {
        Append(n);
    }
    // 150 bytes after block 6, 180 after block 7: 2 and 3 go; 150 after block 8.
    EXPECT_EQ(left_.Data(), Blocks({4, 5, 6, 7, 8}, 30));
    EXPECT_EQ(right_.Data(), Blocks({4, 5, 6, 7, 8}, 20, 100));
}

TEST_F(RecentBlocksTest, WorksWithoutARightStream) {
    for (std::uint8_t n = 0; n < 6; ++n) {
        Append(n, false);
    }
    EXPECT_EQ(left_.Data(), Blocks({2, 3, 4, 5}, 30));
    EXPECT_TRUE(right_.Data().empty());
}

TEST_F(RecentBlocksTest, StreamsChangedElsewhereCountAsOneBlock) {
    Append(0);
    left_.Clear();
    right_.Clear();
    left_.WriteBuffer(Bytes(50, 9).data(), 50);
    for (std::uint8_t n = 1; n < 5; ++n) {
        Append(n);
    }
    // 170 bytes: the foreign 50 go as a whole, and nothing else.
    EXPECT_EQ(left_.Data(), Blocks({1, 2, 3, 4}, 30));
    EXPECT_EQ(right_.Data(), Blocks({1, 2, 3, 4}, 20, 100));
}

TEST_F(RecentBlocksTest, ForgetStartsAfreshOnNewStreams) {
    for (std::uint8_t n = 0; n < 4; ++n) {
        Append(n);
    }
    recent_.Forget();
    left_.Clear();
    right_.Clear();
    for (std::uint8_t n = 10; n < 15; ++n) {
        Append(n);
    }
    EXPECT_EQ(left_.Data(), Blocks({10, 11, 12, 13, 14}, 30));
}

}  // namespace
}  // namespace kolebnik
