// The automation protocol end to end on a running loop: every command, tracked operations, malformed lines.
#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <thread>

#include "demo_root.h"
#include "vesk_ui/frame_loop.h"

namespace vesk_ui {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// Runs a FrameLoop over a headless 640×400 platform at scale 2 and a demo root on runner_; each
// automation answer arrives through the callback given to enable_automation, is queued in answers_
// under mutex_ and signalled on cv_, and ask() takes answers from the front, so each request is
// expected to yield exactly one answer, in order.
class AutomationTest : public testing::Test {
  protected:
    void SetUp() override {
        auto root = std::make_unique<demo::DemoRoot>();
        // The raw pointer is taken before the root is moved into the loop, so tests can still read
        // demo state such as clicks() directly.
        demo_ = root.get();
        loop_ = std::make_unique<FrameLoop>(platform_, std::move(root), app_, Theme::light());
        app_.set_window_title("Vesk demo");
        // The answer callback is set up before the loop thread exists.
        loop_->enable_automation([this](const std::string& line) {
            std::lock_guard lock(mutex_);
            answers_.push_back(line);
            cv_.notify_all();
        });
        runner_ = std::thread([this] { loop_->run(); });
    }
    void TearDown() override {
        // join waits for run() to return, which the quit request brings about.
        loop_->request_quit();
        runner_.join();
    }
    /// Sends one line and returns the next answer (parsed).
    json ask(const std::string& line) {
        loop_->post_automation_line(line);
        std::unique_lock lock(mutex_);
        // The predicate also covers answers that arrived before the wait began; after 10 s the
        // request itself comes back under "timeout", so the following checks fail instead of the
        // test hanging.
        if (!cv_.wait_for(lock, 10s, [this] { return !answers_.empty(); })) return json{{"timeout", line}};
        json answer = json::parse(answers_.front());
        answers_.pop_front();
        return answer;
    }
    json ask(const char* line) { return ask(std::string(line)); }
    json ask(const json& request) { return ask(request.dump()); }
    json tree() { return ask(json{{"cmd", "tree"}})["tree"]; }
    // Depth-first pre-order search for the first object whose key equals value; the result points
    // into node, so callers dereference it within the same full expression as a temporary tree()
    // or copy the hit first.
    static const json* find(const json& node, const std::string& key, const std::string& value) {
        if (node.is_object() && node.contains(key) && node[key] == value) return &node;
        if (!node.is_object() || !node.contains("children")) return nullptr;
        for (const auto& child : node["children"]) {
            if (const json* hit = find(child, key, value)) return hit;
        }
        return nullptr;
    }

    HeadlessPlatform platform_{Size{640, 400}, 2};  // scale 2: automation speaks logical pixels
    App app_;
    demo::DemoRoot* demo_ = nullptr;
    std::unique_ptr<FrameLoop> loop_;
    std::thread runner_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::string> answers_;
};

TEST_F(AutomationTest, TreeDescribesTheRootWithEveryFieldAndNullsForAbsentTexts) {
    const json answer = ask(R"({"id":7,"cmd":"tree"})");
    EXPECT_EQ(answer["id"], 7);
    EXPECT_EQ(answer["ok"], true);
    const json& root = answer["tree"];
    for (const char* key : {"role", "label", "description", "value", "id", "action_id", "focused", "selected",
                            "disabled", "busy", "checked", "expanded", "bounds", "children"}) {
        EXPECT_TRUE(root.contains(key)) << key;
    }
    EXPECT_EQ(root["role"], 0);
    EXPECT_EQ(root["label"], "Vesk demo");
    EXPECT_TRUE(root["value"].is_null());
    // Root bounds are the logical window size, not doubled by the scale.
    EXPECT_EQ(root["bounds"], json({0.0, 0.0, 640.0, 400.0}));
    ASSERT_NE(find(root, "action_id", "demo.click"), nullptr);
    EXPECT_EQ((*find(root, "action_id", "demo.sidebar"))["checked"], true);
}

TEST_F(AutomationTest, ActPerformsSemanticActionsAndReportsWhetherHandled) {
    // Without an "action" field, act performs the node's default action, which for demo.click adds
    // one click as the counter label shows.
    EXPECT_EQ(ask(R"({"id":1,"cmd":"act","target":"demo.click"})")["handled"], true);
    EXPECT_EQ((*find(tree(), "id", "demo.counter"))["label"], "Clicks: 1");
    EXPECT_EQ(ask(R"({"cmd":"act","target":"demo.name","action":"set_value","value":"Ada"})")["handled"],
              true);
    EXPECT_EQ((*find(tree(), "action_id", "demo.name"))["value"], "Ada");
    EXPECT_EQ(ask(R"({"cmd":"act","target":"demo.sidebar","action":"toggle"})")["handled"], true);
    EXPECT_EQ((*find(tree(), "action_id", "demo.sidebar"))["checked"], false);
    // A toggle on a plain button and an unknown target both come back with handled false; an
    // unknown action name or a missing value instead makes ok false, and the id is echoed even
    // when it is a string.
    EXPECT_EQ(ask(R"({"cmd":"act","target":"demo.click","action":"toggle"})")["handled"], false);
    EXPECT_EQ(ask(R"({"cmd":"act","target":"no.such.node"})")["handled"], false);
    const json bad = ask(R"({"id":"x","cmd":"act","target":"demo.click","action":"explode"})");
    EXPECT_EQ(bad["ok"], false);
    EXPECT_EQ(bad["id"], "x");
    EXPECT_EQ(bad["error"], "unknown action \"explode\"");
    EXPECT_EQ(ask(R"({"cmd":"act","target":"demo.name","action":"set_value"})")["ok"], false)
        << "value missing";
}

TEST_F(AutomationTest, PointerKeyTextAndWheelReachTheRootInLogicalPixels) {
    const json click = *find(tree(), "action_id", "demo.click");
    // Averages bounds[0] with bounds[2] and bounds[1] with bounds[3] to get a point in the middle
    // of the button, in logical pixels.
    const double x = (click["bounds"][0].get<double>() + click["bounds"][2].get<double>()) / 2;
    const double y = (click["bounds"][1].get<double>() + click["bounds"][3].get<double>()) / 2;
    EXPECT_EQ(ask(json{{"cmd", "pointer"}, {"x", x}, {"y", y}})["ok"], true);
    EXPECT_EQ(demo_->clicks(), 1) << "a click at the button's logical centre hits it at scale 2";
    EXPECT_EQ(ask(json{{"cmd", "pointer"}, {"x", x}, {"y", y}, {"button", "right"}})["ok"], true);
    EXPECT_EQ(demo_->clicks(), 1) << "the right button does not click";
    // An explicit "press" action with the default button also registers a click.
    EXPECT_EQ(ask(json{{"cmd", "pointer"}, {"x", x}, {"y", y}, {"action", "press"}})["ok"], true);
    EXPECT_EQ(demo_->clicks(), 2);
    EXPECT_EQ(ask(json{{"cmd", "pointer"}, {"x", 1}, {"y", 1}, {"action", "move"}})["ok"], true);

    // Enter with ctrl is the demo's click shortcut, so it adds a click.
    EXPECT_EQ(ask(R"({"cmd":"key","key":"Enter","mods":["ctrl"]})")["ok"], true);
    EXPECT_EQ(demo_->clicks(), 3);
    EXPECT_EQ(ask(R"({"cmd":"key","key":"Enter"})")["ok"], true);
    EXPECT_EQ(demo_->clicks(), 3) << "Enter without the primary modifier is not the shortcut";
    EXPECT_EQ(ask(R"({"cmd":"key","key":"NoSuchKey"})")["error"], "unknown key \"NoSuchKey\"");
    // An unknown modifier name makes the whole key command fail.
    EXPECT_EQ(ask(R"({"cmd":"key","key":"a","mods":["hyper"]})")["ok"], false);

    EXPECT_EQ(ask(R"({"cmd":"text","text":"Bob"})")["ok"], true);
    // The typed text is appended after the name field's existing value "nobody".
    EXPECT_EQ((*find(tree(), "action_id", "demo.name"))["value"], "nobodyBob");

    EXPECT_EQ(ask(R"({"cmd":"wheel","x":10,"y":10,"dy":3})")["ok"], true);
    EXPECT_EQ(ask(R"({"cmd":"wheel","x":10,"y":10,"dy":3,"unit":"pixels"})")["ok"], true);
    EXPECT_EQ(ask(R"({"cmd":"wheel","x":10,"y":10,"unit":"pages"})")["ok"], false);
    // Type errors name the offending field, and an unknown pointer action such as drag is refused.
    EXPECT_EQ(ask(R"({"cmd":"pointer","x":"left","y":1})")["error"], "field \"x\" must be a number");
    EXPECT_EQ(ask(R"({"cmd":"pointer","x":1,"y":1,"action":"drag"})")["ok"], false);
}

TEST_F(AutomationTest, ChildWidgetNodesJoinTheTreeAndTakeTheirActions) {
    // Opening the menu adds its node and items to the tree, so "demo.menu.add-ten" can be targeted
    // by act like any other action id; it adds ten to a count that starts at zero.
    EXPECT_EQ(ask(R"({"cmd":"act","target":"demo.open-menu"})")["handled"], true);
    const json t = tree();
    const json* menu = find(t, "id", "demo.menu");
    ASSERT_NE(menu, nullptr) << "the open menu's node is in the tree";
    EXPECT_EQ((*menu)["role"], 15);
    EXPECT_EQ(ask(R"({"cmd":"act","target":"demo.menu.add-ten"})")["handled"], true);
    EXPECT_EQ(demo_->clicks(), 10);
    EXPECT_EQ(find(tree(), "id", "demo.menu"), nullptr) << "choosing an item closed the menu";

    // Keyboard on the menu: open, move down, choose "Reset clicks".
    ask(R"({"cmd":"act","target":"demo.open-menu"})");
    // These answers go unchecked; only the final count of zero shows that Enter chose Reset
    // clicks.
    ask(R"({"cmd":"key","key":"ArrowDown"})");
    ask(R"({"cmd":"key","key":"Enter"})");
    EXPECT_EQ(demo_->clicks(), 0);
}

TEST_F(AutomationTest, ResizeAndScreenshot) {
    // Resize takes logical pixels and the root bounds follow; a zero width is refused.
    EXPECT_EQ(ask(R"({"cmd":"resize","width":500,"height":300})")["ok"], true);
    EXPECT_EQ(tree()["bounds"], json({0.0, 0.0, 500.0, 300.0}));
    EXPECT_EQ(ask(R"({"cmd":"resize","width":0,"height":300})")["ok"], false);
    const auto path = std::filesystem::temp_directory_path() / "vesk_ui_automation_shot.png";
    // Removing any old file first keeps a leftover shot from passing the read_png check.
    std::filesystem::remove(path);
    EXPECT_EQ(ask(json{{"cmd", "screenshot"}, {"path", path.string()}})["ok"], true);
    const auto image = render::read_png(path);
    ASSERT_TRUE(image.has_value());
    // The PNG is in device pixels: 500×300 logical at scale 2 gives 1000×600.
    EXPECT_EQ(image->width, 1000);
    EXPECT_EQ(image->height, 600);
    std::filesystem::remove(path);
    EXPECT_EQ(ask(R"({"cmd":"screenshot","path":"/no/such/dir/x.png"})")["ok"], false);
}

TEST_F(AutomationTest, IdleWaitsForAnimationsAndReportsATimeout) {
    EXPECT_EQ(ask(R"({"cmd":"idle"})")["idle"], true);
    ask(R"({"cmd":"key","key":"s"})");  // starts the sidebar animation
    ask(R"({"cmd":"key","key":"b"})");  // pokes the status bubble (1 s visible, then a fade)
    // After s and b start animations, a 20 ms timeout ends the wait with idle false; the 5000 ms
    // wait must outlast the bubble's 1 s display and fade, hence the 800 ms lower bound.
    EXPECT_EQ(ask(R"({"cmd":"idle","timeout_ms":20})")["idle"], false);
    const auto start = Clock::now();
    const json settled = ask(R"({"id":3,"cmd":"idle","timeout_ms":5000})");
    EXPECT_EQ(settled["id"], 3);
    EXPECT_EQ(settled["idle"], true);
    EXPECT_GT(Clock::now() - start, 800ms) << "waited for the bubble to fade";
    // The s key also turned the sidebar's checked state from true to false.
    EXPECT_EQ((*find(tree(), "action_id", "demo.sidebar"))["checked"], false);
    EXPECT_EQ(ask(R"({"cmd":"idle","timeout_ms":-1})")["ok"], false);
}

TEST_F(AutomationTest, OperationsImmediateAndTrackedWithProgress) {
    // Kind demo.operation with an Add payload is handled by the demo at once; without a kind the
    // default kind is declined, an unknown payload variant gets its own result text, and a missing
    // payload fails the command.
    EXPECT_EQ(ask(R"({"cmd":"operation","kind":"demo.operation","payload":{"Add":3}})")["result"], "done");
    EXPECT_EQ(demo_->clicks(), 3);
    EXPECT_EQ(ask(R"({"cmd":"operation","payload":{"Add":3}})")["result"], "declined")
        << "the default kind is not the demo's";
    EXPECT_EQ(ask(R"({"cmd":"operation","kind":"demo.operation","payload":{"Nope":1}})")["result"],
              "unknown demo operation");
    EXPECT_EQ(ask(R"({"cmd":"operation","kind":"demo.operation"})")["ok"], false) << "payload missing";

    const json started =
        ask(R"({"cmd":"operation","kind":"demo.operation","payload":{"Wait":300},"tracked":true})");
    EXPECT_EQ(started["result"], "done");
    ASSERT_TRUE(started["invocation"].is_string());
    const std::string id = started["invocation"];
    // A tracked request answers done with an invocation id straight away, while the 300 ms wait
    // keeps its progress pending and turns away a second tracked request.
    EXPECT_EQ(ask(json{{"cmd", "progress"}, {"invocation", id}})["progress"], "pending");
    EXPECT_EQ(
        ask(R"({"cmd":"operation","kind":"demo.operation","payload":{"Wait":1},"tracked":true})")["result"],
        "another demo operation is already running");
    // An unknown invocation id also reads as pending rather than as an error.
    EXPECT_EQ(ask(R"({"cmd":"progress","invocation":"unknown"})")["progress"], "pending");
    EXPECT_EQ(ask(json{{"cmd", "progress"}, {"invocation", id}, {"cancel", true}})["progress"],
              json({{"cancelled", "Cancelled by request"}}));

    const json quick =
        ask(R"({"cmd":"operation","kind":"demo.operation","payload":{"Wait":0},"tracked":true})");
    const std::string quick_id = quick["invocation"];
    EXPECT_NE(quick_id, id) << "every tracked request gets its own invocation id";
    // The zero wait has finished by now, so cancelling it fails with demo.cancel_not_active and
    // its progress still reads completed.
    EXPECT_EQ(
        ask(json{{"cmd", "progress"}, {"invocation", quick_id}, {"cancel", true}})["progress"],
        json({{"failed", {{"code", "demo.cancel_not_active"}, {"message", "The wait already finished"}}}}));
    EXPECT_EQ(ask(json{{"cmd", "progress"}, {"invocation", quick_id}})["progress"], "completed");
    EXPECT_EQ(ask(R"({"cmd":"progress"})")["ok"], false);
}

TEST_F(AutomationTest, MalformedLinesGetErrorAnswersAndTheSessionGoesOn) {
    struct Case {
        std::string line;
        json id;
        std::string error;
    };
    // A line that is not a JSON object has no id to echo, so id comes back null; a non-string cmd
    // is reported the same way as a missing one.
    const std::vector<Case> cases = {
        {"not json at all", nullptr, "malformed command: not a JSON object"},
        {"[1,2,3]", nullptr, "malformed command: not a JSON object"},
        {R"({"id":4})", 4, "missing text field \"cmd\""},
        {R"({"id":5,"cmd":42})", 5, "missing text field \"cmd\""},
        {R"({"id":6,"cmd":"dance"})", 6, "unknown command \"dance\""},
        {R"({"id":8,"cmd":"act"})", 8, "missing text field \"target\""},
        {R"({"id":9,"cmd":"key","key":"a","mods":"ctrl"})", 9, "field \"mods\" must be a list"},
        {R"({"id":10,"cmd":"progress","invocation":"a","cancel":"yes"})", 10,
         "field \"cancel\" must be true or false"},
    };
    for (const auto& c : cases) {
        const json answer = ask(c.line);
        EXPECT_EQ(answer["ok"], false) << c.line;
        EXPECT_EQ(answer["id"], c.id) << c.line;
        EXPECT_EQ(answer["error"], c.error) << c.line;
    }
    EXPECT_EQ(ask(R"({"id":11,"cmd":"tree"})")["ok"], true) << "still answering";
}

TEST_F(AutomationTest, QuitAnswersAndEndsTheLoop) {
    // The quit answer carries only the id and ok.
    EXPECT_EQ(ask(R"({"id":"bye","cmd":"quit"})"), json({{"id", "bye"}, {"ok", true}}));
    runner_.join();  // returns because the loop ended by itself
    // The loop has already ended, so runner_ gets a thread that finishes at once, giving
    // TearDown's request_quit and join something to act on.
    runner_ = std::thread([] {});
}

}  // namespace
}  // namespace vesk_ui
