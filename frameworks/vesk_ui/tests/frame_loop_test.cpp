// The frame loop's scheduling: no frames when idle, prompt frames on wake(), paced frames while the root
// needs them, and no repaint of an unchanged scene.
#include <gtest/gtest.h>

#include <thread>

#include "demo_root.h"
#include "vesk_ui/frame_loop.h"
#include "vesk_ui/wake.h"

namespace vesk_ui {
namespace {

using namespace std::chrono_literals;

/// Runs a FrameLoop with the demo root on a thread of its own (that thread is the loop's UI thread).
class RunningLoop : public testing::Test {
  protected:
    // The loop takes ownership of the root; demo_ keeps a plain pointer to it for the tests,
    // usable for as long as loop_ lives.
    RunningLoop() {
        auto root = std::make_unique<demo::DemoRoot>();
        demo_ = root.get();
        loop_ = std::make_unique<FrameLoop>(platform_, std::move(root), app_, Theme::light());
    }
    void start() {
        // run() blocks, so it runs on runner_; the test thread only reads stats, posts events and
        // waits.
        runner_ = std::thread([this] { loop_->run(); });
        // Waits up to 2 s for the first frame, which the loop draws without being asked.
        ASSERT_TRUE(wait_for([this] { return loop_->stats().frames >= 1; }, 2s))
            << "the first frame comes at once";
    }
    void TearDown() override {
        // Asks run() to return and then joins; joinable() is false when start() was never called,
        // as in tests that fail before it.
        loop_->request_quit();
        if (runner_.joinable()) runner_.join();
    }
    template <typename Pred>
    static bool wait_for(Pred pred, Clock::duration timeout) {
        const auto end = Clock::now() + timeout;
        while (!pred()) {
            if (Clock::now() > end) return false;
            std::this_thread::sleep_for(1ms);
        }
        return true;
    }

    // Size 640 by 400 at scale 1; the 60 gives the display rate that the pacing test below relies
    // on.
    HeadlessPlatform platform_{Size{640, 400}, 1, 60};
    App app_;
    demo::DemoRoot* demo_ = nullptr;
    // platform_ and app_ are declared before loop_, so they are built before it and destroyed
    // after it.
    std::unique_ptr<FrameLoop> loop_;
    std::thread runner_;
};

TEST_F(RunningLoop, IdleLoopRunsNoFrameForASecond) {
    start();
    const auto settled = loop_->stats().frames;
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(loop_->stats().frames, settled) << "an idle window draws nothing";
    // Starting up may take one or two frames, no more.
    EXPECT_LE(settled, 2u);
}

TEST_F(RunningLoop, WakeFromAnotherThreadProducesAFramePromptly) {
    start();
    std::this_thread::sleep_for(50ms);
    const auto before = loop_->stats().frames;
    const auto woken_at = Clock::now();
    // The wake comes from a separate, already joined thread, so the loop has to notice it from
    // outside its own thread.
    std::thread([] { vesk_ui::wake(); }).join();
    ASSERT_TRUE(wait_for([&] { return loop_->stats().frames > before; }, 1s));
    EXPECT_LT(Clock::now() - woken_at, 200ms);
    std::this_thread::sleep_for(100ms);
    // After 100 ms more exactly one extra frame has run: the wake does not start a stream of
    // frames.
    EXPECT_EQ(loop_->stats().frames, before + 1) << "one wake, one frame";
}

TEST_F(RunningLoop, UnchangedSceneIsNotPresentedAgain) {
    start();
    std::this_thread::sleep_for(30ms);
    const auto presents = loop_->stats().presents;
    const auto frames = loop_->stats().frames;
    // Five wakes 25 ms apart; the wait below expects five frames from them.
    for (int i = 0; i < 5; ++i) {
        loop_->wake();
        std::this_thread::sleep_for(25ms);
    }
    ASSERT_TRUE(wait_for([&] { return loop_->stats().frames >= frames + 5; }, 1s));
    EXPECT_EQ(loop_->stats().presents, presents) << "the same scene is recorded but not shown again";
    // The platform's own count of presents agrees with the loop's stats.
    EXPECT_EQ(platform_.present_count(), presents);

    // A visible change is presented.
    platform_.post(Event{TextInputEvent{"!"}});
    ASSERT_TRUE(wait_for([&] { return loop_->stats().presents == presents + 1; }, 1s));
}

TEST_F(RunningLoop, FramesComeAtTheDisplayRateNeverFasterWhileNeeded) {
    start();
    std::this_thread::sleep_for(30ms);
    const auto busy_from = Clock::now();
    // The demo asks for frames until 500 ms from now; the 700 ms sleep covers that and the frame
    // that sees the work has ended.
    demo_->keep_busy_until(busy_from + 500ms);
    loop_->wake();
    std::this_thread::sleep_for(700ms);
    const auto times = demo_->frame_times();
    std::vector<Clock::time_point> busy;
    for (auto t : times) {
        if (t >= busy_from) busy.push_back(t);
    }
    // 500 ms at 60 Hz is 30 frames, plus the one that notices the work has ended.
    EXPECT_GE(busy.size(), 15u) << "frames keep coming (a loaded machine may drop a few)";
    // 30 paced frames plus the closing one leaves room for two more at most.
    EXPECT_LE(busy.size(), 33u);
    const auto period = loop_->frame_period();
    // Each gap must be at least one period less 1 ms; at 60 Hz that is about 15.7 ms.
    for (std::size_t i = 1; i < busy.size(); ++i) {
        EXPECT_GE(busy[i] - busy[i - 1], period - 1ms) << "frame " << i << " came too early";
    }
    const auto after = loop_->stats().frames;
    std::this_thread::sleep_for(200ms);
    // Once the demo stops asking, no further frames come.
    EXPECT_EQ(loop_->stats().frames, after) << "frames stop once nothing is needed";
}

TEST(FrameLoopSync, RelayoutAndResizeReachTheRootAndScreenshotMatchesTheScene) {
    // Scale 2, so the 500 by 300 window below renders to a 1000 by 600 image.
    HeadlessPlatform platform(Size{640, 400}, 2);
    App app;
    auto root = std::make_unique<demo::DemoRoot>(demo::DemoOptions{0, true});
    demo::DemoRoot* demo = root.get();
    FrameLoop loop(platform, std::move(root), app, Theme::light());
    EXPECT_TRUE(loop.run_until_idle(2s));
    EXPECT_NE(loop.last_scene().find_text("Nothing here yet"), nullptr) << "the placeholder draws itself";
    ASSERT_TRUE(loop.accessibility_tree().has_value()) << "the placeholder's node stands in for the root's";

    // Activating the placeholder's action (a child widget) asks for a relayout; the demo then shows its
    // content.
    EXPECT_TRUE(loop.perform_semantic_action("demo.start", SemanticAction::activate()));
    loop.run_frame();
    EXPECT_NE(loop.last_scene().find_text("Click me"), nullptr);
    EXPECT_EQ(loop.last_scene().find_text("Nothing here yet"), nullptr);

    loop.resize(Size{500, 300});
    loop.run_frame();
    const auto tree = loop.accessibility_tree();
    ASSERT_TRUE(tree && tree->bounds);
    // Accessibility bounds are in logical units, unlike the image's pixel size.
    EXPECT_EQ(*tree->bounds, (Rect{0, 0, 500, 300}));
    const auto image = loop.render_image();
    EXPECT_EQ(image.width, 1000) << "rendered at the platform's scale";
    EXPECT_EQ(image.height, 600);
    // Activating the placeholder and resizing do not count as clicks on the demo's button.
    EXPECT_EQ(demo->clicks(), 0);
}

/// A root whose control hands over one invocation and counts the frames it was asked.
class InvokingRoot final : public Widget {
  public:
    // Hands over its invocation on the first call only and nullopt after, so a loop asking every
    // frame receives it once.
    std::optional<vesk_actions::resource::ControlInvocation> take_control_invocation() override {
        if (handed_over_) return std::nullopt;
        handed_over_ = true;
        vesk_actions::resource::ControlInvocation invocation;
        invocation.id = 42;
        invocation.mode = vesk_actions::resource::ExecutionMode::Tracked;
        return invocation;
    }

  private:
    bool handed_over_ = false;
};

// Two frames run, yet the handler must see id 42 just once.
TEST(FrameLoopSync, ControlInvocationsReachTheInstalledHandlerOnce) {
    HeadlessPlatform platform(Size{100, 100});
    App app;
    FrameLoop loop(platform, std::make_unique<InvokingRoot>(), app, Theme::light());
    std::vector<std::uint64_t> seen;
    loop.set_control_invocation_handler(
        [&seen](const vesk_actions::resource::ControlInvocation& invocation, Widget& root, Context& cx) {
            EXPECT_EQ(root.type_name(), "Widget");
            // The handler receives a context whose text renderer is set.
            EXPECT_NE(cx.text, nullptr);
            seen.push_back(invocation.id);
        });
    loop.run_frame();
    loop.run_frame();
    EXPECT_EQ(seen, std::vector<std::uint64_t>{42});
}

}  // namespace
}  // namespace vesk_ui
