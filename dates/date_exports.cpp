// QZDATEDIFF: days between two date texts. It never touches the library
// error code; a text that is not a date gives 0.
#include "dates/date_time_text.h"
#include "frame/export_impl.h"

namespace qz::impl {

std::int32_t QZDATEDIFF(Library& lib, HostString date1, HostString date2) {
    const auto second = dates::parse_date_text(lib.text_of(date2));
    if (!second) return 0;
    const auto first = dates::parse_date_text(lib.text_of(date1));
    if (!first) return 0;
    return dates::day_number(*second) - dates::day_number(*first);
}

}  // namespace qz::impl
