#!/usr/bin/env bash
# Compiles every installed header on its own: the public ones as
# <qzutil/NAME> with only the include folder on the path (the C header also
# as C99), the C++ API's tree under include/qzutil/cxx as C++20 with that
# folder added, as qzutil::qzutil_static puts it. Usage: each_header.sh PREFIX
set -eu
inc="$1/include"
cc -std=c99 -Wall -Wextra -Werror -pedantic -fsyntax-only -I"$inc" -x c - <<< '#include <qzutil/qzutil.h>'
c++ -Wall -Wextra -Werror -fsyntax-only -I"$inc" -x c++ - <<< '#include <qzutil/qzutil.h>'
cc -std=c99 -Wall -Wextra -Werror -pedantic -fsyntax-only -I"$inc" -x c - \
    <<< $'#define QZUTIL_NO_SHORT_NAMES\n#include <qzutil/qzutil.h>\nint MKI(int a);'
find "$inc/qzutil" -maxdepth 1 -name '*.h' | while read -r h; do
    rel=${h#"$inc/"}
    c++ -std=c++20 -Wall -Wextra -Werror -fsyntax-only -I"$inc" -x c++ - <<< "#include <$rel>" \
        || { echo "not self-contained: $rel"; exit 1; }
done
find "$inc/qzutil/cxx" -name '*.h' | while read -r h; do
    rel=${h#"$inc/qzutil/cxx/"}
    c++ -std=c++20 -Wall -Wextra -Werror -fsyntax-only -I"$inc" -I"$inc/qzutil/cxx" -x c++ - <<< "#include \"$rel\"" \
        || { echo "not self-contained: $rel"; exit 1; }
done
# Nothing but the public headers and the C++ tree's folder.
extra=$(find "$inc/qzutil" -mindepth 1 -maxdepth 1 -type d ! -name cxx)
[ -z "$extra" ] || { echo "folders beside cxx/ under include/qzutil: $extra"; exit 1; }
