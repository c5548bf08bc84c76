# The ABI of libqzutil.so.1: exactly the C interface, every symbol under the
# version node QZUTIL_1. Its names come from two places: the export table
# (include/qzutil/exports.def, every export under its own name and under
# qzutil_NAME, the same function for programs that have a NAME of their own) and the
# services that include/qzutil/qzutil.h declares (qzutil_*).
#
# Included by CMakeLists.txt for qz_abi_symbols(); also a script:
#   cmake -DQZ_ROOT=<tree> -DQZ_ABI_ACTION=check -DQZ_LIBRARY=<libqzutil.so.1>
#         -DQZ_NM=<nm> -DQZ_TMP=<folder> -P cmake/AbiSymbols.cmake
#     checks that the library's defined dynamic symbols and the Debian
#     symbols file (debian/libqzutil1.symbols) both list exactly these names,
#     and runs dpkg-gensymbols -c4 on the library where it is installed;
#   cmake -DQZ_ROOT=<tree> -DQZ_ABI_ACTION=write-debian -DQZ_VERSION=<x.y.z> -P ...
#     rewrites the symbols file: symbols listed keep their version, new ones
#     get QZ_VERSION.
set(QZ_ABI_NODE QZUTIL_1)

# The C symbols of the ABI, sorted.
function(qz_abi_symbols out root)
  file(STRINGS ${root}/include/qzutil/exports.def rows REGEX "^QZ_EXPORT\\(")
  set(names)
  foreach(row ${rows})
    string(REGEX REPLACE "^QZ_EXPORT\\(([A-Z0-9_]+),.*" "\\1" name "${row}")
    list(APPEND names ${name} qzutil_${name})
  endforeach()
  file(STRINGS ${root}/include/qzutil/qzutil.h declarations REGEX "^QZUTIL_API [^(]*[ *]qzutil_[a-z0-9_]+\\(")
  foreach(declaration ${declarations})
    string(REGEX REPLACE "^QZUTIL_API [^(]*[ *](qzutil_[a-z0-9_]+)\\(.*" "\\1" name "${declaration}")
    list(APPEND names ${name})
  endforeach()
  list(SORT names)
  set(${out} ${names} PARENT_SCOPE)
endfunction()

# The version script of the shared library.
function(qz_write_version_script file root)
  qz_abi_symbols(names ${root})
  string(CONCAT text "/* The dynamic symbols of libqzutil.so.1: the C interface only (made by\n"
           "   cmake/AbiSymbols.cmake from the export table and qzutil.h). */\n"
           "${QZ_ABI_NODE} {\n  global:\n")
  foreach(name ${names})
    string(APPEND text "    ${name};\n")
  endforeach()
  string(APPEND text "  local:\n    *;\n};\n")
  file(CONFIGURE OUTPUT ${file} CONTENT "${text}" @ONLY)
endfunction()

set(QZ_DEBIAN_SYMBOLS_HEADER "libqzutil.so.1 libqzutil1 #MINVER#\n* Build-Depends-Package: libqzutil-dev\n")

# name -> version of the Debian symbols file's lines, as two lists.
function(qz_read_debian_symbols file names_out versions_out)
  set(names)
  set(versions)
  if(EXISTS ${file})
    file(STRINGS ${file} lines REGEX "^ [^ ]+@${QZ_ABI_NODE} ")
    foreach(line ${lines})
      string(REGEX REPLACE "^ ([^ @]+)@${QZ_ABI_NODE} ([^ ]+).*" "\\1;\\2" pair "${line}")
      list(GET pair 0 name)
      list(GET pair 1 version)
      list(APPEND names ${name})
      list(APPEND versions ${version})
    endforeach()
  endif()
  set(${names_out} ${names} PARENT_SCOPE)
  set(${versions_out} ${versions} PARENT_SCOPE)
endfunction()

function(qz_report_difference what expected actual)
  set(missing ${expected})
  list(REMOVE_ITEM missing ${actual} "")
  set(extra ${actual})
  list(REMOVE_ITEM extra ${expected} "")
  if(missing OR extra)
    string(REPLACE ";" " " missing "${missing}")
    string(REPLACE ";" " " extra "${extra}")
    message(SEND_ERROR "${what} differ from the C interface.\n  missing: ${missing}\n  extra: ${extra}")
  endif()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE AND QZ_ABI_ACTION)
  if(NOT QZ_ROOT)
    message(FATAL_ERROR "QZ_ROOT is not set")
  endif()
  qz_abi_symbols(abi ${QZ_ROOT})
  set(symbols_file ${QZ_ROOT}/debian/libqzutil1.symbols)
  # Every symbol with its version node, and the node itself (nm shows it bare).
  set(expected_dynamic ${QZ_ABI_NODE})
  foreach(name ${abi})
    list(APPEND expected_dynamic ${name}@@${QZ_ABI_NODE})
  endforeach()
  list(SORT expected_dynamic)

  if(QZ_ABI_ACTION STREQUAL "write-debian")
    if(NOT QZ_VERSION)
      message(FATAL_ERROR "QZ_VERSION is not set")
    endif()
    qz_read_debian_symbols(${symbols_file} listed listed_versions)
    set(text "${QZ_DEBIAN_SYMBOLS_HEADER}")
    set(all ${QZ_ABI_NODE} ${abi})
    list(SORT all)
    foreach(name ${all})
      list(FIND listed ${name} at)
      if(at EQUAL -1)
        set(version ${QZ_VERSION})
      else()
        list(GET listed_versions ${at} version)
      endif()
      string(APPEND text " ${name}@${QZ_ABI_NODE} ${version}\n")
    endforeach()
    file(WRITE ${symbols_file} "${text}")
    list(LENGTH abi count)
    message(STATUS "${symbols_file}: ${count} symbols")
  elseif(QZ_ABI_ACTION STREQUAL "check")
    if(NOT QZ_LIBRARY OR NOT QZ_NM)
      message(FATAL_ERROR "QZ_LIBRARY and QZ_NM are needed")
    endif()
    # The defined dynamic symbols, as "value type name@@version".
    execute_process(COMMAND ${QZ_NM} -D --defined-only ${QZ_LIBRARY} OUTPUT_VARIABLE listing RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "${QZ_NM} failed on ${QZ_LIBRARY}")
    endif()
    string(REGEX REPLACE "\n$" "" listing "${listing}")
    string(REPLACE "\n" ";" listing "${listing}")
    set(dynamic)
    foreach(line ${listing})
      string(REGEX REPLACE "^[0-9a-fA-F]* *[A-Za-z] " "" name "${line}")
      list(APPEND dynamic ${name})
    endforeach()
    list(SORT dynamic)
    qz_report_difference("The dynamic symbols of ${QZ_LIBRARY}" "${expected_dynamic}" "${dynamic}")

    qz_read_debian_symbols(${symbols_file} listed listed_versions)
    file(READ ${symbols_file} symbols_text)
    string(FIND "${symbols_text}" "${QZ_DEBIAN_SYMBOLS_HEADER}" header_at)
    if(NOT header_at EQUAL 0)
      message(SEND_ERROR "${symbols_file} does not start with its two header lines")
    endif()
    qz_report_difference("The symbols of ${symbols_file} (cmake -DQZ_ABI_ACTION=write-debian ... rewrites it)"
                         "${QZ_ABI_NODE};${abi}" "${listed}")

    # Debian's own check, where dpkg-dev is installed: no symbol new or lost.
    find_program(QZ_DPKG_GENSYMBOLS dpkg-gensymbols)
    if(QZ_DPKG_GENSYMBOLS AND QZ_TMP)
      # (An output file already there would be taken as the reference.)
      file(REMOVE_RECURSE ${QZ_TMP})
      file(MAKE_DIRECTORY ${QZ_TMP})
      execute_process(COMMAND ${QZ_DPKG_GENSYMBOLS} -plibqzutil1 -v${QZ_VERSION} -e${QZ_LIBRARY} -c4
                              -O${QZ_TMP}/libqzutil1.symbols
                      WORKING_DIRECTORY ${QZ_ROOT} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
      if(NOT status EQUAL 0)
        message(SEND_ERROR "dpkg-gensymbols -c4 refuses the library:\n${out}")
      else()
        message(STATUS "dpkg-gensymbols -c4: the library matches ${symbols_file}")
      endif()
    endif()
  else()
    message(FATAL_ERROR "unknown QZ_ABI_ACTION ${QZ_ABI_ACTION}")
  endif()
endif()
