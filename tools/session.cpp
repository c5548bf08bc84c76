// A run's words: each call read, run and reported, or a `show` answered;
// a refused word undoes what its arguments made.
#include <sstream>

#include "platform/kernel/kernel.h"
#include "platform/memory/address_space.h"
#include "tools/call_changes.h"
#include "tools/call_syntax.h"
#include "tools/cursor.h"
#include "tools/show.h"

namespace qz::tool {

CallRecord Session::call(Cursor& c) {
    ArgumentParser parser(lib_, host_, variables_);
    CallRecord r;
    std::vector<std::uint32_t> args;
    const ExportInfo& e = parser.read_call(c, r, args);
    const std::vector<std::string> used = parser.passed();
    for (const std::string& v : used) snapshot(lib_.memory(), host_, variables_.at(v));
    // Every argument is read: what they made is the program's now.
    variables_.keep_made();
    const std::size_t faults_before = host_.faults().size();
    r.error_mode_before = lib_.machine().kernel().error_mode();
    r.dta_before = observed_dta(lib_.machine()).raw();
    const std::int64_t raw = e.invoke(lib_, args);
    r.error_mode_after = lib_.machine().kernel().error_mode();
    r.dta_after = observed_dta(lib_.machine()).raw();
    variables_.add_result({e.result, raw});
    r.number = static_cast<unsigned>(variables_.results().size());
    r.result_kind = e.result;
    r.result_raw = raw;
    r.result = result_value(lib_.memory(), host_, variables_.results().back());
    if (e.result == Kind::SGL) {
        std::ostringstream s;
        s << "area 0x" << std::hex << raw;
        r.result_note = s.str();
    }
    r.ecode = lib_.error_code();
    for (std::size_t i = faults_before; i < host_.faults().size(); ++i) r.faults.push_back(host_.faults()[i].message);
    if (!r.faults.empty()) faulted_ = true;
    for (const std::string& v : used) report_changes(lib_.memory(), host_, v, variables_.at(v), r.changes);
    return r;
}

// A refused word: the message on `err`; with --json, one object on `out`
// too, so that a script reading the objects sees where the run stopped.
void Session::refuse(const std::string& word, const std::string& message, std::string& out, std::string& err) {
    err += "qzutil: " + message + "\n";
    if (output_ == Output::Json) out += "{\"refused\":" + json_text(word) + ",\"error\":" + json_text(message) + "}\n";
}

bool Session::run(const std::string& word, std::string& out, std::string& err) {
    variables_.begin_word();
    try {
        Cursor c(word);
        if (c.peek_word() == "show") {
            out += ShowCommand(lib_, host_, variables_, output_ == Output::Json).run(c);
            return true;
        }
        const CallRecord r = call(c);
        out += output_ == Output::Json ? format_json(r) : format_text(r);
        return true;
    } catch (const SyntaxError& se) {
        refuse(word, se.what(), out, err);
    } catch (const mem::MemoryFault& f) {
        refuse(word, std::string("the argument itself faulted: ") + f.what(), out, err);
    } catch (const std::exception& ex) {
        refuse(word, ex.what(), out, err);
    }
    variables_.undo_made();
    return false;
}

}  // namespace qz::tool
