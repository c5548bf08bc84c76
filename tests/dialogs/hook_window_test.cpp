// The hook window: attaching and detaching callbacks, the window's life,
// message delivery in slot order before the default processing.
#include <vector>

#include "dialogs/hook_window.h"
#include "tests/dialogs/dialog_fixture.h"

namespace qz::testing {
namespace {

struct Heard {
    std::uint16_t routine;
    std::uint16_t message;
};
std::vector<Heard> heard;

template <std::uint16_t N>
void routine(Library&, user::Window, std::uint16_t message, std::uint16_t, std::int32_t) {
    heard.push_back({N, message});
}

std::int32_t user_proc(void*, user::Window, std::uint16_t, std::uint16_t, std::int32_t) { return 0; }

class HookWindowTest : public DialogTest {
protected:
    void SetUp() override {
        DialogTest::SetUp();
        heard.clear();
        dialogs::define_routine(lib(), 0x100, &routine<0x100>);
        dialogs::define_routine(lib(), 0x200, &routine<0x200>);
        dialogs::define_routine(lib(), 0x300, &routine<0x300>);
    }
    dialogs::HookState& hook() { return dialogs::hook_state(lib()); }
};

TEST_F(HookWindowTest, SameCallbackTwiceUsesOneSlotAndOneDetachRemovesTheWindow) {
    const std::int16_t first = dialogs::attach(lib(), 0x100);
    ASSERT_GT(first, 0);
    EXPECT_EQ(dialogs::attach(lib(), 0x100), first);
    EXPECT_EQ(lib().blocks_in_use(), 1u);
    const auto* w = windows().info(static_cast<user::Window>(first));
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->class_name, "QUARZELHOOK");
    EXPECT_EQ(w->title, "QuarzelHook");
    dialogs::detach(lib(), 0x100);
    EXPECT_EQ(windows().info(static_cast<user::Window>(first)), nullptr);
    EXPECT_EQ(hook().window, 0);
    EXPECT_EQ(hook().list, 0);
    EXPECT_EQ(lib().blocks_in_use(), 0u);
}

TEST_F(HookWindowTest, DetachingACallbackNotAttachedChangesNothing) {
    const std::int16_t window = dialogs::attach(lib(), 0x100);
    dialogs::detach(lib(), 0x200);
    dialogs::detach(lib(), 0);
    EXPECT_EQ(hook().window, window);
    windows().send_message(static_cast<user::Window>(window), 0x1234, 0, 0);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].routine, 0x100);
}

TEST_F(HookWindowTest, EveryMessageReachesEachCallbackOnceInSlotOrderThenTheDefault) {
    const auto window = static_cast<user::Window>(dialogs::attach(lib(), 0x300));
    dialogs::attach(lib(), 0x100);
    dialogs::attach(lib(), 0x200);
    dialogs::detach(lib(), 0x300);  // frees slot 0: the next attach takes it
    dialogs::attach(lib(), 0x300);
    const std::size_t defaults_before = windows().default_processed().size();
    windows().send_message(window, 0x0400, 7, 9);
    ASSERT_EQ(heard.size(), 3u);
    EXPECT_EQ(heard[0].routine, 0x300);
    EXPECT_EQ(heard[1].routine, 0x100);
    EXPECT_EQ(heard[2].routine, 0x200);
    ASSERT_EQ(windows().default_processed().size(), defaults_before + 1);
    EXPECT_EQ(windows().default_processed().back().message, 0x0400);
}

TEST_F(HookWindowTest, AfterTheLastDetachANewAttachMakesANewWindowAndClass) {
    const std::int16_t first = dialogs::attach(lib(), 0x100);
    dialogs::detach(lib(), 0x100);
    const std::int16_t second = dialogs::attach(lib(), 0x100);
    ASSERT_GT(second, 0);
    EXPECT_NE(second, first);
    // The class was registered again: the window runs the hook procedure.
    windows().send_message(static_cast<user::Window>(second), 0x0401, 0, 0);
    EXPECT_EQ(heard.size(), 1u);
}

TEST_F(HookWindowTest, AllSlotsInUseGives104) {
    ASSERT_GT(dialogs::attach(lib(), 1), 0);
    for (std::uint16_t c = 2; c <= dialogs::kCallbackSlots; ++c) ASSERT_GT(dialogs::attach(lib(), c), 0);
    EXPECT_EQ(dialogs::attach(lib(), 0x7777), dialogs::kHookListFull);
    EXPECT_GT(dialogs::attach(lib(), 5), 0);  // one already held is still found
}

TEST_F(HookWindowTest, NoMemoryForTheListGives101) {
    for (std::size_t i = 0; i < Library::kBlockSlots; ++i) ASSERT_TRUE(lib().alloc_block(1));
    EXPECT_EQ(dialogs::attach(lib(), 0x100), dialogs::kHookNoMemory);
    EXPECT_EQ(hook().list, 0);
}

// A failed registration or creation keeps nothing: the next attach starts
// again and gets a real window, never the handle 0.
TEST_F(HookWindowTest, FailedClassOrWindowLeavesNothingBehind) {
    ASSERT_TRUE(windows().register_class("QuarzelHook", 0x7770, &user_proc, nullptr));
    EXPECT_EQ(dialogs::attach(lib(), 0x100), dialogs::kHookNoClass);
    EXPECT_EQ(lib().blocks_in_use(), 0u);
    ASSERT_TRUE(windows().unregister_class("QuarzelHook", 0x7770));

    windows().set_create_window_fails(true);
    EXPECT_EQ(dialogs::attach(lib(), 0x100), dialogs::kHookNoWindow);
    EXPECT_EQ(lib().blocks_in_use(), 0u);
    windows().set_create_window_fails(false);
    const std::int16_t window = dialogs::attach(lib(), 0x100);
    EXPECT_GT(window, 0);
}

}  // namespace
}  // namespace qz::testing
