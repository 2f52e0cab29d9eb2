#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <future>
#include <mutex>
#include <vector>

#include "measure/SoundWorker.h"

namespace kolebnik {
namespace {

constexpr std::int32_t kRate = 1000;
// Long enough for any step that should take a moment; a hang fails here.
constexpr auto kPatience = std::chrono::seconds(30);

struct TPiece {
    int Id = 0;
    std::vector<std::int16_t> Samples;
};

TPiece Seconds(int Id, double Seconds) {
    return {Id, std::vector<std::int16_t>(static_cast<std::size_t>(Seconds * kRate))};
}

// A worker whose first piece waits until the test releases it, so that the rest wait in
// line meanwhile; it keeps the ids it worked through, and the pieces it let go, a call a line.
class HeldWorker {
  public:
    HeldWorker()
        : worker_(
              [this](TPiece& Piece) {
                  {
                      const std::lock_guard lock(mutex_);
                      ++started_;
                      changed_.notify_all();
                  }
                  held_.wait();
                  const std::lock_guard lock(mutex_);
                  worked_.push_back(Piece.Id);
                  changed_.notify_all();
              },
              [this](std::deque<TPiece>& Waiting, TPiece& Next) {
                  std::vector<int> ids;
                  for (const TPiece& waiting : Waiting) {
                      ids.push_back(waiting.Id);
                  }
                  ids.push_back(Next.Id);
                  letGo_.push_back(ids);
                  Waiting.clear();
                  Waiting.push_back({-Next.Id, {}});  // in their place: a mark
              }) {}
    ~HeldWorker() { Release(); }

    void Push(TPiece Piece) { worker_.Push(std::move(Piece), kRate); }
    void PushInstead(TPiece Piece) { worker_.PushInstead(std::move(Piece)); }
    void Release() {
        if (!released_) {
            released_ = true;
            release_.set_value();
        }
    }
    // Once the worker holds the first piece: the pieces pushed from then on wait in line.
    bool Holding() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, kPatience, [&] { return started_ > 0; });
    }
    // The ids worked through once Count have been; fails when they are not within a bound.
    std::vector<int> Worked(std::size_t Count) {
        std::unique_lock lock(mutex_);
        EXPECT_TRUE(changed_.wait_for(lock, kPatience, [&] { return worked_.size() >= Count; }))
            << worked_.size() << " of " << Count << " pieces worked";
        return worked_;
    }
    // With the hand-over's lock: read after the pushes, on the pushing thread.
    const std::vector<std::vector<int>>& LetGo() const { return letGo_; }

  private:
    std::promise<void> release_;
    std::shared_future<void> held_ = release_.get_future().share();
    bool released_ = false;
    std::mutex mutex_;
    std::condition_variable changed_;
    int started_ = 0;
    std::vector<int> worked_;
    std::vector<std::vector<int>> letGo_;
    TSoundWorker<TPiece> worker_;
};

// Sound waits until there is more than ten seconds of it: the next piece then finds it let go,
// and what was let go no longer counts as waiting.
TEST(SoundWorker, LetsGoOfMoreThanTenSecondsWaitingAndCountsAfreshAfter) {
    HeldWorker worker;
    worker.Push(Seconds(1, 1.0));
    ASSERT_TRUE(worker.Holding());
    for (int id = 2; id <= 12; ++id) {
        worker.Push(Seconds(id, 1.0));
    }
    EXPECT_TRUE(worker.LetGo().empty()) << "ten seconds wait";
    worker.Push(Seconds(13, 1.0));
    const std::vector<int> eleventhSecond = {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
    ASSERT_EQ(worker.LetGo().size(), 1u);
    EXPECT_EQ(worker.LetGo()[0], eleventhSecond) << "the next piece comes with what it finds";
    for (int id = 14; id <= 23; ++id) {
        worker.Push(Seconds(id, 1.0));
    }
    EXPECT_EQ(worker.LetGo().size(), 1u) << "ten seconds again, not more";
    worker.Release();
    const std::vector<int> worked = worker.Worked(13);
    ASSERT_EQ(worked.size(), 13u);
    EXPECT_EQ(worked[0], 1);
    EXPECT_EQ(worked[1], -13) << "the mark in place of what was let go";
    for (std::size_t k = 2; k < worked.size(); ++k) {
        EXPECT_EQ(worked[k], static_cast<int>(k) + 11) << "in the order pushed";
    }
}

TEST(SoundWorker, APieceInsteadDropsWhatWaits) {
    HeldWorker worker;
    worker.Push(Seconds(1, 0.5));
    ASSERT_TRUE(worker.Holding());
    worker.Push(Seconds(2, 0.5));
    worker.Push(Seconds(3, 0.5));
    worker.PushInstead(Seconds(4, 0.0));
    worker.Push(Seconds(5, 0.5));
    worker.Release();
    EXPECT_EQ(worker.Worked(3), (std::vector<int>{1, 4, 5}));
    EXPECT_TRUE(worker.LetGo().empty());
}

}  // namespace
}  // namespace kolebnik
