#include "formexport/standard_tables.h"

#include <algorithm>
#include <array>

namespace qz::formexport {

namespace {

constexpr std::array<std::string_view, 13> kMousePointers = {
    "0 - Default", "1 - Arrow",        "2 - Cross",       "3 - I-Beam",      "4 - Icon",
    "5 - Size",    "6 - Size NE SW",   "7 - Size N S",    "8 - Size NW SE",  "9 - Size W E",
    "10 - Up Arrow", "11 - Hourglass", "12 - No Drop"};
constexpr std::array<std::string_view, 2> kDragModes = {"0 - Manual", "1 - Automatic"};
constexpr std::array<std::string_view, 2> kBorderStyles = {"0 - None", "1 - Fixed Single"};

constexpr std::array<StandardProperty, 29> kProperties = {{
    {"CtlName", 0x1, {}},
    {"Index", 0x2, {}},
    {"Hwnd", 0x802, {}},
    {"BackColor", 0x5, {}},
    {"ForeColor", 0x5, {}},
    {"Left", 0x8, {}},
    {"Top", 0xA, {}},
    {"Width", 0x9, {}},
    {"Height", 0xB, {}},
    {"Enabled", 0x4, {}},
    {"Visible", 0x4, {}},
    {"MousePointer", 0x6, kMousePointers},
    {"Caption", 0x1, {}},
    {"FontName", 0x1, {}},
    {"FontBold", 0x4, {}},
    {"FontItalic", 0x4, {}},
    {"FontStrikethru", 0x4, {}},
    {"FontUnderline", 0x4, {}},
    {"FontSize", 0x7, {}},
    {"TabIndex", 0x2, {}},
    {"Parent", 0x802, {}},
    {"DragMode", 0x6, kDragModes},
    {"DragIcon", 0x40002, {}},
    {"BorderStyle", 0x6, kBorderStyles},
    {"TabStop", 0x4, {}},
    {"Tag", 0x1, {}},
    {"FormName", 0x1, {}},
    {"Text", 0x1, {}},
    {"BorderStyle", 0x6, kBorderStyles},
}};

// Parameter type codes: 1 Integer, 3 Single, 8 Control.
constexpr std::array<std::uint16_t, 3> kDragDropTypes = {8, 3, 3};
constexpr std::array<std::uint16_t, 4> kDragOverTypes = {8, 3, 3, 1};
constexpr std::array<std::uint16_t, 2> kKeyTypes = {1, 1};
constexpr std::array<std::uint16_t, 1> kKeyPressTypes = {1};
constexpr std::array<std::uint16_t, 4> kMouseTypes = {1, 1, 3, 3};
constexpr std::string_view kKeyProfile = "KeyCode As Integer,Shift As Integer";
constexpr std::string_view kMouseProfile = "Button As Integer,Shift As Integer,X As Single,Y As Single";

constexpr std::array<StandardEvent, 12> kEvents = {{
    {"Click", {}, {}},
    {"DblClick", {}, {}},
    {"DragDrop", kDragDropTypes, "Source As Control,X As Single,Y As Single"},
    {"DragOver", kDragOverTypes, "Source As Control,X As Single,Y As Single,State As Integer"},
    {"GotFocus", {}, {}},
    {"KeyDown", kKeyTypes, kKeyProfile},
    {"KeyPress", kKeyPressTypes, "KeyAscii As Integer"},
    {"KeyUp", kKeyTypes, kKeyProfile},
    {"LostFocus", {}, {}},
    {"MouseDown", kMouseTypes, kMouseProfile},
    {"MouseMove", kMouseTypes, kMouseProfile},
    {"MouseUp", kMouseTypes, kMouseProfile},
}};

struct ClassCode {
    std::string_view name;
    std::uint16_t code;
};
constexpr std::array<ClassCode, 16> kClassCodes = {{
    {"PictureBox", 0}, {"Label", 1},         {"TextBox", 2},       {"Frame", 3},
    {"CommandButton", 4}, {"CheckBox", 5},   {"OptionButton", 6},  {"ComboBox", 7},
    {"ListBox", 8},    {"HScrollBar", 9},    {"VScrollBar", 10},   {"Timer", 11},
    {"DriveListBox", 16}, {"DirListBox", 17}, {"FileListBox", 18}, {"Menu", 19},
}};

}  // namespace

const StandardProperty* standard_property(std::uint16_t number) {
    return number < kProperties.size() ? &kProperties[number] : nullptr;
}

const StandardEvent* standard_event(std::uint16_t number) {
    return number < kEvents.size() ? &kEvents[number] : nullptr;
}

std::uint16_t class_code(std::span<const std::uint8_t> class_name) {
    const std::string_view name(reinterpret_cast<const char*>(class_name.data()), class_name.size());
    const auto* match = std::find_if(kClassCodes.begin(), kClassCodes.end(),
                                     [&](const ClassCode& c) { return c.name == name; });
    return match == kClassCodes.end() ? kCustomControl : match->code;
}

}  // namespace qz::formexport
