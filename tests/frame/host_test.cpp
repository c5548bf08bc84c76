#include <functional>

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

// A program writes over a String's 8-byte descriptor (text address, length,
// in-use word) and then releases or reassigns the String. Whatever it wrote,
// no other String's text changes, no two Strings come to share a text or a
// descriptor, and every String made or freed is counted.
TEST_F(ReferenceHostTest, OverwrittenDescriptorsNeverReachOtherStrings) {
    using Overwrite = std::function<void(mem::AddressSpace&, FarPtr victim, FarPtr neighbours_text)>;
    struct Case {
        const char* what;
        std::size_t length;     // of the victim's and the neighbour's texts
        bool released_first;    // the descriptor is written over once its String is gone
        Overwrite overwrite;
    };
    const Case cases[] = {
        {"length grown over the next texts", 3, false,
         [](mem::AddressSpace& m, FarPtr d, FarPtr) { m.write_u16(d.plus(4), 200); }},
        {"length grown to the whole segment", 3, false,
         [](mem::AddressSpace& m, FarPtr d, FarPtr) { m.write_u16(d.plus(4), 0x7FFF); }},
        {"text moved onto a live String", 10, false,
         [](mem::AddressSpace& m, FarPtr d, FarPtr t) { m.write_u32(d, t.raw()); }},
        {"large text moved onto another large text", 40000, false,
         [](mem::AddressSpace& m, FarPtr d, FarPtr t) { m.write_u32(d, t.raw()); }},
        {"small length given to a large text", 40000, false,
         [](mem::AddressSpace& m, FarPtr d, FarPtr) { m.write_u16(d.plus(4), 16); }},
        {"in-use word cleared", 10, false, [](mem::AddressSpace& m, FarPtr d, FarPtr) { m.write_u16(d.plus(6), 0); }},
        {"released descriptor made live again", 10, true,
         [](mem::AddressSpace& m, FarPtr d, FarPtr t) {
             m.write_u32(d, t.raw());
             m.write_u16(d.plus(4), 10);
             m.write_u16(d.plus(6), 1);
         }},
    };
    for (const Case& c : cases) {
        const std::size_t live_before = host().live_strings();
        const std::string neighbours(c.length, 'n');
        const HostString victim = str(std::string(c.length, 'v'));
        const HostString neighbour = str(neighbours);
        const FarPtr descriptor = FarPtr::from_raw(victim.value);
        if (c.released_first) host().release(victim);
        c.overwrite(memory(), descriptor, host().deref(neighbour).address);
        host().release(victim);
        host().release(victim);  // a second release of the same String is a no-op

        // New Strings of every granule count the victim's length could name.
        std::vector<HostString> made;
        for (std::size_t n = 1; n <= 260; n += 7) made.push_back(str(std::string(n, static_cast<char>('a' + n % 26))));
        made.push_back(str(std::string(40000, 'L')));
        EXPECT_EQ(text(neighbour), neighbours) << c.what;
        for (std::size_t i = 0; i < made.size(); ++i) {
            const std::size_t n = i + 1 == made.size() ? 40000 : 1 + 7 * i;
            const char fill = i + 1 == made.size() ? 'L' : static_cast<char>('a' + n % 26);
            EXPECT_EQ(text(made[i]), std::string(n, fill)) << c.what << ", String " << i;
        }
        for (HostString h : made) host().release(h);
        host().release(neighbour);
        EXPECT_EQ(host().live_strings(), live_before) << c.what;
    }
}

// Freed descriptors and texts are reused last freed first, a text by its
// size in 16-byte granules: a released String's descriptor reads as zeros,
// the next String takes its handle, and its text place when it needs as
// many granules. Text passed from a freed place is copied whole.
TEST_F(ReferenceHostTest, ReleasedStringsAreReusedLastFreedFirst) {
    const auto address_of = [&](HostString s) { return host().deref(s).address; };
    const HostString a = str(std::string(10, 'a'));
    const HostString b = str(std::string(50, 'b'));
    const FarPtr a_text = address_of(a), b_text = address_of(b);
    host().release(a);
    EXPECT_EQ(memory().read_u32(FarPtr::from_raw(a.value)), 0u);
    EXPECT_EQ(memory().read_u32(FarPtr::from_raw(a.value).plus(4)), 0u);
    host().release(a);  // a second release changes nothing
    host().release(b);

    struct Step {
        const char* what;
        std::size_t length;
        HostString handle;  // the handle it gets
        FarPtr text;        // its text address; null: any new place
    };
    const Step steps[] = {
        {"one granule: b's descriptor (freed last), a's text", 16, b, a_text},
        {"four granules: a's descriptor, b's text", 49, a, b_text},
    };
    std::vector<HostString> made;
    for (const Step& step : steps) {
        const HostString s = str(std::string(step.length, 's'));
        made.push_back(s);
        EXPECT_EQ(s.value, step.handle.value) << step.what;
        EXPECT_EQ(address_of(s), step.text) << step.what;
        EXPECT_EQ(text(s), std::string(step.length, 's')) << step.what;
    }
    // Made and released in turn, one String keeps the same handle and place
    // whatever its length within the granule; another length moves it.
    const HostString line = str("first line");
    const FarPtr line_text = address_of(line);
    for (const std::string next : {"second line", "third line!!!!!", "", "fourth"}) {
        host().release(line);
        const HostString again = str(next);
        EXPECT_EQ(again.value, line.value) << next;
        EXPECT_EQ(address_of(again), next.empty() ? FarPtr{} : line_text) << next;
        EXPECT_EQ(text(again), next);
    }
    host().release(line);
    const HostString longer = str(std::string(17, 'x'));
    EXPECT_NE(address_of(longer), line_text) << "two granules come from elsewhere";

    // A program passing the bytes of a text that was just freed.
    const HostString source = str("a text read from the heap");
    const std::string copied = text(source);
    const FarPtr source_text = address_of(source);
    const auto freed = memory().span(source_text, static_cast<std::uint32_t>(copied.size()));
    host().release(source);
    const HostString from_freed = host().make_string(freed.subspan(2));
    EXPECT_EQ(text(from_freed), copied.substr(2));
    EXPECT_EQ(address_of(from_freed), source_text) << "the freed place, copied over itself";
}

// A String made from the bytes of the one just released, one byte on,
// takes that released place: the copy over itself comes out whole at every
// length the copy treats apart (short texts are moved without a call).
TEST_F(ReferenceHostTest, TextCopiedOverItselfComesOutWholeAtEveryLength) {
    for (const std::size_t length : {3u, 6u, 12u, 24u, 48u, 70u}) {
        std::string original;
        for (std::size_t i = 0; i < length; ++i) original.push_back(static_cast<char>('A' + i % 50));
        const HostString source = str(original);
        const FarPtr place = host().deref(source).address;
        const auto freed = memory().span(place, static_cast<std::uint32_t>(length));
        host().release(source);
        const HostString moved = host().make_string(freed.subspan(1));
        EXPECT_EQ(host().deref(moved).address, place) << length;
        EXPECT_EQ(text(moved), original.substr(1)) << length;
        host().release(moved);
    }
}

// A String whose descriptor a program wrote over in any of its words is
// refused, by the host and by an export that would change the text.
TEST_F(ReferenceHostTest, AnOverwrittenDescriptorWordIsRefused) {
    struct Case {
        const char* what;
        std::uint16_t at, value;
    };
    for (const Case c : {Case{"length", 4, 2}, Case{"in-use word cleared", 6, 0}, Case{"in-use word set to 2", 6, 2},
                         Case{"in-use word set to all ones", 6, 0xFFFF}, Case{"text offset", 0, 0x10}}) {
        const HostString victim = str("abc");
        const FarPtr descriptor = FarPtr::from_raw(victim.value);
        const std::uint16_t was = memory().read_u16(descriptor.plus(c.at));
        memory().write_u16(descriptor.plus(c.at), c.value);
        EXPECT_THROW(host().deref(victim), mem::MemoryFault) << c.what;
        const std::size_t faults = host().faults().size();
        QZUPPERCASE(lib(), victim);
        EXPECT_EQ(host().faults().size(), faults + 1) << c.what;
        memory().write_u16(descriptor.plus(c.at), was);
        EXPECT_EQ(text(victim), "abc") << c.what << ": the text is left as it was";
        host().release(victim);
    }
}

// The library reads and writes a String's text in place: through a
// descriptor that a program changed it does neither, and another String's
// text stays as it was.
TEST_F(ReferenceHostTest, InPlaceWritesNeverFollowAnOverwrittenDescriptor) {
    const HostString victim = str("abc");
    const HostString neighbour = str("xyz");
    const FarPtr descriptor = FarPtr::from_raw(victim.value);
    memory().write_u16(descriptor.plus(4), 40);  // now runs over the neighbour's text
    QZUPPERCASE(lib(), victim);
    EXPECT_EQ(text(neighbour), "xyz");
    EXPECT_EQ(host().faults().size(), 1u) << "the overwritten descriptor is a fault";
    memory().write_u16(descriptor.plus(4), 3);
    memory().write_u32(descriptor, host().deref(neighbour).address.raw());
    QZUPPERCASE(lib(), victim);
    EXPECT_EQ(text(neighbour), "xyz");
    EXPECT_EQ(host().faults().size(), 2u);
    // Assigning a new text makes the String whole again.
    host().assign(victim, bytes("fresh"));
    QZUPPERCASE(lib(), victim);
    EXPECT_EQ(text(victim), "FRESH");
    EXPECT_EQ(text(neighbour), "xyz");
}

}  // namespace
}  // namespace qz::testing
