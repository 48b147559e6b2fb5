# The program's version: the one at the top of packaging/changelog, as in
# Debian. The program's --version, the package and the manual page all take
# it from here.
file(STRINGS ${PROJECT_SOURCE_DIR}/packaging/changelog changelog_head LIMIT_COUNT 1)
if(NOT changelog_head MATCHES "^tallowmerrin \\(([0-9][0-9A-Za-z.+~]*)\\) ")
  message(FATAL_ERROR "packaging/changelog: the first line does not read \"tallowmerrin (VERSION) ...\"")
endif()
set(TALLOWMERRIN_VERSION ${CMAKE_MATCH_1})
