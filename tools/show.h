// `show TARGET`: the current value of a variable, a part of one, a result,
// or the machine state around the calls (error code, error mode, DTA,
// keyboard, printers, windows), without calling anything.
#pragma once

#include <string>

#include "frame/library.h"
#include "host/reference_host.h"
#include "tools/variables.h"

namespace qz::tool {

class Cursor;

class ShowCommand {
public:
    ShowCommand(Library& lib, host::ReferenceHost& host, const Variables& variables, bool json)
        : lib_(lib), host_(host), variables_(variables), json_(json) {}

    // The report of `show TARGET` at `c`: a text line or one JSON object.
    std::string run(Cursor& c);

private:
    std::string variable(const std::string& name, const Variable& v, Cursor& c);
    // +OFFSET[.view] of a record or fixed-length string.
    std::string part(const std::string& name, const Variable& v, Cursor& c);
    // (index) of an array.
    std::string element(const std::string& name, const Variable& v, Cursor& c);
    std::string whole(const std::string& name, const Variable& v);
    std::string whole_numbers(const std::string& name, const Variable& v);
    std::string result(Cursor& c);
    std::string state(const std::string& what, Cursor& c);
    std::string keyboard();
    std::string printers(Cursor& c);
    std::string windows(Cursor& c);

    Library& lib_;
    host::ReferenceHost& host_;
    const Variables& variables_;
    bool json_;
};

}  // namespace qz::tool
