#include "tests/support/fixture.h"

namespace qz::testing {
namespace {

class ReferenceHostTest : public LibraryTest {
protected:
    std::span<const std::uint8_t> bytes(std::string_view s) {
        return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
    }
};

TEST_F(ReferenceHostTest, StringTextsLiveInTheAddressSpace) {
    const HostString s = str(std::string("a\0b", 3));
    const host::TextRef t = host().deref(s);
    EXPECT_EQ(t.length, 3);
    EXPECT_EQ(memory().read_u8(t.address.plus(1)), 0) << "any byte, NUL included";
    EXPECT_NE(t.address.selector(), FarPtr::from_raw(s.value).selector()) << "text and handle differ";
    EXPECT_EQ(lib().text_of(s).size(), 3u);
}

TEST_F(ReferenceHostTest, AssignReplacesTextAndEmptyIsShared) {
    const HostString s = str("old text");
    host().assign(s, bytes("new"));
    EXPECT_EQ(text(s), "new");
    host().assign(s, {});
    EXPECT_EQ(host().deref(s).length, 0);
    EXPECT_TRUE(host().deref(s).address.is_null()) << "the shared empty string";
    host().assign(HostString{}, bytes("skipped"));
    // Assigning a piece of the string's own text works.
    host().assign(s, bytes("abcdef"));
    host().assign(s, lib().text_of(s).subspan(2, 3));
    EXPECT_EQ(text(s), "cde");
}

TEST_F(ReferenceHostTest, ResultsAreOwnedUntilReleased) {
    const std::size_t before = host().live_strings();
    const HostString r = lib().string_result(std::string_view("result"));
    EXPECT_EQ(host().live_strings(), before + 1);
    EXPECT_EQ(take(r), "result");
    EXPECT_EQ(host().live_strings(), before);
    EXPECT_THROW(host().deref(r), mem::MemoryFault) << "a released handle names nothing";
}

TEST_F(ReferenceHostTest, StringArraysAreHandlesInCallerMemory) {
    const FarPtr first = host().new_string_array({"b", "", "a"});
    EXPECT_EQ(host().string_array(first, 3), (std::vector<std::string>{"b", "", "a"}));
    lib().assign_at(first.plus(4), bytes("middle"));
    EXPECT_EQ(host().string_array(first, 3)[1], "middle");
    // Exchanging two handles exchanges the strings.
    const std::uint32_t h0 = memory().read_u32(first), h2 = memory().read_u32(first.plus(8));
    memory().write_u32(first, h2);
    memory().write_u32(first.plus(8), h0);
    EXPECT_EQ(host().string_array(first, 3), (std::vector<std::string>{"a", "middle", "b"}));
}

TEST_F(ReferenceHostTest, ManyStringsReuseTheHeap) {
    for (int round = 0; round < 3; ++round) {
        std::vector<HostString> made;
        for (int i = 0; i < 5000; ++i) made.push_back(str(std::string(static_cast<std::size_t>(i % 97), 'x')));
        for (HostString h : made) host().release(h);
    }
    const HostString big = str(std::string(60000, 'y'));
    EXPECT_EQ(text(big).size(), 60000u);
}

TEST_F(ReferenceHostTest, ByValStringsAreReadToTheirTerminator) {
    EXPECT_EQ(lib().text_of(bstr("hello")).size(), 5u);
    EXPECT_TRUE(lib().text_of(FarPtr{}).empty()) << "null is the empty string";
}

TEST_F(ReferenceHostTest, AnOverwrittenDescriptorNeverHandsOutOtherMemory) {
    // A program overwrites a String's descriptor so that its text pointer
    // names its own data; releasing that String must not make the data the
    // next String's text.
    const FarPtr data = host().alloc_data(32);
    memory().write(data, {reinterpret_cast<const std::uint8_t*>("keep these bytes"), 16});
    const HostString s = str("sixteen bytes!!!");
    memory().write_u32(FarPtr::from_raw(s.value), data.raw());
    host().release(s);
    const HostString next = str("SIXTEEN BYTES!!!");
    EXPECT_NE(host().deref(next).address, data);
    std::array<std::uint8_t, 16> kept{};
    memory().read(data, kept);
    EXPECT_EQ(std::string(kept.begin(), kept.end()), "keep these bytes");
}

}  // namespace
}  // namespace qz::testing
