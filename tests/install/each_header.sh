#!/usr/bin/env bash
# Compiles every installed header on its own: C++ headers as C++20, the C
# header also as C99. Usage: each_header.sh PREFIX
set -eu
inc="$1/include"
cc -std=c99 -Wall -Wextra -Werror -pedantic -fsyntax-only -I"$inc" -x c - <<< '#include <qzutil/qzutil.h>'
find "$inc/qzutil" -name '*.h' | while read -r h; do
    rel=${h#"$inc/qzutil/"}
    c++ -std=c++20 -Wall -Wextra -Werror -fsyntax-only -I"$inc" -I"$inc/qzutil" -x c++ - <<< "#include \"$rel\"" \
        || { echo "not self-contained: $rel"; exit 1; }
done
