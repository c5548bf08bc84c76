// qzutil form: a form description file as JSON, and its toolbox bitmaps
// as PNG files.
#pragma once

namespace qz::tool {

extern const char* const kFormHelp;  // qzutil help form

// argv[0] is "form"; the rest are the command's own arguments. The exit
// status: 0 done, 1 a file that cannot be read or is damaged (or a bitmap
// that could not be written), 2 a malformed command line.
int run_form_command(int argc, char** argv);

}  // namespace qz::tool
