# The reference of the exports (docs/reference/, read by tools/reference.py):
# the tool's help pages, the section 3 manual pages, and the tests that the
# pages match the export table, that the generated files in the tree are up
# to date and that every example prints what its page says.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
file(GLOB QZ_REFERENCE_PAGES CONFIGURE_DEPENDS ${QZ_ROOT}/docs/reference/*.md)
set(QZ_REFERENCE_INPUTS ${QZ_ROOT}/tools/reference.py ${QZ_ROOT}/include/qzutil/exports.def
  ${QZ_ROOT}/frame/error_text.cpp ${QZ_ROOT}/include/qzutil/records.def ${QZ_REFERENCE_PAGES})

set(QZ_REFERENCE_HELP ${CMAKE_CURRENT_BINARY_DIR}/generated/reference_pages.cpp)
add_custom_command(OUTPUT ${QZ_REFERENCE_HELP}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/generated
  COMMAND Python3::Interpreter ${QZ_ROOT}/tools/reference.py help-pages ${QZ_REFERENCE_HELP}
  DEPENDS ${QZ_REFERENCE_INPUTS} COMMENT "The tool's reference pages")
target_sources(qzutil_tool PRIVATE ${QZ_REFERENCE_HELP})

set(QZ_MAN3_DIR ${CMAKE_CURRENT_BINARY_DIR}/man/man3)
add_custom_command(OUTPUT ${QZ_MAN3_DIR}/qzutil.3
  COMMAND Python3::Interpreter ${QZ_ROOT}/tools/reference.py man ${QZ_MAN3_DIR}
  DEPENDS ${QZ_REFERENCE_INPUTS} ${QZ_ROOT}/CMakeLists.txt COMMENT "Manual pages, section 3")
add_custom_target(qzutil_man3 ALL DEPENDS ${QZ_MAN3_DIR}/qzutil.3)
if(QZ_INSTALL)
  install(DIRECTORY ${QZ_MAN3_DIR}/ DESTINATION ${CMAKE_INSTALL_MANDIR}/man3 FILES_MATCHING PATTERN "*.3")
endif()

# The HTML reference: an index by family with a search box, a page per
# export, the record layouts and the error codes.
set(QZ_HTML_DIR ${CMAKE_CURRENT_BINARY_DIR}/html)
add_custom_command(OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/html.stamp
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${QZ_HTML_DIR}
  COMMAND Python3::Interpreter ${QZ_ROOT}/tools/reference.py html ${QZ_HTML_DIR} ${CMAKE_CURRENT_BINARY_DIR}/html.stamp
  DEPENDS ${QZ_REFERENCE_INPUTS} ${QZ_ROOT}/CMakeLists.txt COMMENT "The HTML reference")
add_custom_target(qzutil_html ALL DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/html.stamp)
if(QZ_INSTALL)
  install(DIRECTORY ${QZ_HTML_DIR}/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/html)
endif()

if(QZ_BUILD_TESTS)
  # Fails, saying why, where chromium is missing (tools/ensure-deps.sh
  # installs it).
  add_test(NAME reference_html_browser
    COMMAND Python3::Interpreter ${QZ_ROOT}/tests/reference/html_browser_test.py ${QZ_HTML_DIR})
  set_tests_properties(reference_html_browser PROPERTIES TIMEOUT 300)
  add_test(NAME reference_pages COMMAND Python3::Interpreter ${QZ_ROOT}/tools/reference.py check)
  add_test(NAME reference_examples
    COMMAND Python3::Interpreter ${QZ_ROOT}/tools/reference.py examples $<TARGET_FILE:qzutil_tool>)
  add_test(NAME reference_help_manual
    COMMAND Python3::Interpreter ${QZ_ROOT}/tools/reference.py help-agrees $<TARGET_FILE:qzutil_tool>)
  set(QZ_DOC_EXAMPLE_FILES README.md docs/ARCHITECTURE.md docs/DOS.md)
  # (A sanitized library cannot be loaded into an interpreter that is not:
  # the Python examples are left out there.)
  if(QZ_SANITIZE)
    set(QZ_DOC_PYTHON none)
  else()
    set(QZ_DOC_PYTHON $<TARGET_FILE:qzutil_shared>)
  endif()
  add_test(NAME document_examples
    COMMAND Python3::Interpreter ${QZ_ROOT}/tools/reference.py doc-examples $<TARGET_FILE:qzutil_tool>
            ${QZ_DOC_PYTHON} ${QZ_DOC_EXAMPLE_FILES})
  set_tests_properties(reference_examples document_examples PROPERTIES TIMEOUT 300)
endif()
