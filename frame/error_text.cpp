#include "frame/error_text.h"

namespace qz::frame {

const std::vector<ErrorTextEntry>& error_text_entries() {
    static const std::vector<ErrorTextEntry> entries = {
        {1, "Invalid drive or device number"},
        {2, "Drive or device not ready (no disk, door open, etc)"},
        {3, "Unknown command sent to device driver"},
        {4, "Drive or device data (CRC) error"},
        {5, "Invalid device drive request structure"},
        {6, "Seek error"},
        {7, "Unknown media type"},
        {8, "Sector not found"},
        {9, "Printer out of paper"},
        {10, "Drive or device write fault (or Disk Full)"},
        {11, "Drive or device read fault"},
        {12, "General drive or device failure"},
        {15, "Invalid disk change"},
        {255, "Attempt to write on write-protected disk"},
        {257, "Invalid DOS function number"},
        {258, "File not found"},
        {259, "Path not found"},
        {260, "Too many files - no handles left"},
        {261, "Access denied"},
        {262, "Invalid handle"},
        {263, "Memory control blocks destroyed"},
        {264, "Insufficient memory"},
        {265, "Invalid memory block address"},
        {266, "Invalid environment"},
        {267, "Invalid format"},
        {268, "Invalid access code"},
        {269, "Invalid data"},
        {271, "Invalid drive"},
        {272, "Attempt to remove current directory"},
        {273, "Not same device"},
        {274, "No (more) matching files"},
        {275, "Disk write protected"},
        {276, "Invalid drive or device number"},
        {277, "Drive or device not ready (no disk, door open, etc)"},
        {278, "Unknown command sent to device driver"},
        {279, "Drive or device data (CRC) error"},
        {280, "Invalid device drive request structure"},
        {281, "Seek error"},
        {282, "Unknown media type"},
        {283, "Sector not found"},
        {284, "Printer out of paper"},
        {285, "Drive or device write fault (or Disk Full)"},
        {286, "Drive or device read fault"},
        {287, "General drive or device failure"},
        {288, "Sharing violation"},
        {289, "Lock violation"},
        {290, "Invalid disk change"},
        {291, "FCB unavailable"},
        {292, "Sharing buffer overflow"},
        {306, "Network request not supported"},
        {307, "Remote computer not listening"},
        {308, "Duplicate name on network"},
        {309, "Network name not found"},
        {310, "Network busy"},
        {311, "Network device no longer exists"},
        {312, "Net BIOS command limit exceeded"},
        {313, "Network adapter hardware error"},
        {314, "Incorrect response from network"},
        {315, "Unexpected network error"},
        {316, "Incompatible remote adapter"},
        {317, "Print queue full"},
        {318, "Not enough space for print file"},
        {319, "Print file deleted"},
        {320, "Network name deleted"},
        {321, "Access denied"},
        {322, "Network device type incorrect"},
        {323, "Network name not found"},
        {324, "Network name limit exceeded"},
        {325, "Net BIOS session limit exceeded"},
        {326, "Temporarily paused"},
        {327, "Network request not accepted"},
        {328, "Print/disk redirection paused"},
        {336, "File already exists"},
        {338, "Cannot make directory entry"},
        {339, "Interrupt 24H failure"},
        {340, "Too many redirections"},
        {341, "Duplicate redirection"},
        {342, "Invalid password"},
        {343, "Invalid parameter"},
        {344, "Network device fault"},
        {0, "Unrecognized error number"},
    };
    return entries;
}

std::vector<std::uint8_t> error_text_resource() {
    std::vector<std::uint8_t> bytes;
    for (const ErrorTextEntry& e : error_text_entries()) {
        bytes.push_back(static_cast<std::uint8_t>(e.code));
        bytes.push_back(static_cast<std::uint8_t>(e.code >> 8));
        bytes.insert(bytes.end(), e.text.begin(), e.text.end());
        bytes.push_back(0);
    }
    return bytes;
}

}  // namespace qz::frame
